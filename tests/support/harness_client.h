// Sends commands through the dispatcher in-process and waits for the reply.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/ipc/dispatcher.h"
#include "core/json/json_write.h"

namespace ostramere::testing {

struct CallResult {
  bool found = true;  // false: the dispatcher did not know the name
  bool ok = false;
  std::string body;  // the reply JSON, or the error text
};

// Dispatches one call and blocks until its reply (asynchronous commands
// included). An unknown name answers found=false with "Command {} not found".
CallResult call(const App& app, const std::string& name, const std::string& args_json = "{}");
// The same without holding the reply to its declared shape: for benchmarks,
// which time the command and not the test's check of a large reply.
CallResult call_unchecked(const App& app, const std::string& name, const std::string& args_json = "{}");
CallResult call_raw(const App& app, const std::string& name, const std::string& bytes,
                    const std::map<std::string, std::string>& headers);

App make_app();
// An app whose events go to `events`.
App make_app(std::shared_ptr<EventSink> events);

// Keeps every event the app emits as "<event> <payload>", for commands that
// report progress.
struct RecordedEvents : EventSink {
  std::mutex mutex;
  std::vector<std::string> payloads;
  bool emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mutex);
    payloads.push_back(event + " " + payload);
    return true;
  }
};

// Keeps the (phase, percent) of every job progress event.
struct RecordedProgress : EventSink {
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> events;
  bool emit(const std::string& event, const std::string& payload) override {
    if (event != "convert:progress") return true;
    Json p = Json::parse(payload);
    std::lock_guard lock(mutex);
    events.emplace_back(p["phase"].get<std::string>(), p["percent"].get<int>());
    return true;
  }
};

}  // namespace ostramere::testing
