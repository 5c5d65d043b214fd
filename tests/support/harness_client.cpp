/*
 * Wraps the dispatcher for tests. Each call builds a CommandRequest and hands it to
 * dispatch_command with a reply callback that fulfils a promise, then blocks on the future until
 * the reply comes, whether the command answers at once or later. Ok replies are checked against
 * the shape their command declares, and so is every event when the app was made with a sink. Each
 * problem becomes a non-fatal gtest failure, so the test goes on and reports them all.
 */
#include "tests/support/harness_client.h"

#include <future>

#include <gtest/gtest.h>

#include "tests/support/reply_shapes.h"

namespace ostramere::testing {

namespace {

// Every payload is held to its event's declared shape on the way through.
struct ShapeCheckedEvents : EventSink {
  std::shared_ptr<EventSink> inner;
  explicit ShapeCheckedEvents(std::shared_ptr<EventSink> sink) : inner(std::move(sink)) {}
  // Problems are reported but the event is still forwarded, and the inner sink's answer is
  // returned, so a badly shaped payload does not change what the app sees.
  bool emit(const std::string& event, const std::string& payload) override {
    for (const auto& problem : event_problems(event, payload)) ADD_FAILURE() << event << " " << problem;
    return inner->emit(event, payload);
  }
};

CallResult send(const App& app, CommandRequest request, bool check_shape = true) {
  // The promise is shared so the reply callback, which may be kept and called after dispatch
  // returns, keeps it alive.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  request.reply = [promise](Reply r) { promise->set_value(std::move(r)); };
  std::string name = request.name;
  // When the dispatcher refuses the name the future is never awaited; the result carries
  // found=false and the not-found text.
  if (!dispatch_command(app, std::move(request))) return {false, false, command_not_found(name)};
  Reply r = future.get();
  // Every reply is held to the shape its command declares.
  if (r.ok && check_shape) {
    for (const auto& problem : reply_problems(name, r.body)) ADD_FAILURE() << name << " " << problem;
  }
  // Error replies skip the shape check, and their error text comes back in body.
  return {true, r.ok, r.body};
}

}  // namespace

CallResult call(const App& app, const std::string& name, const std::string& args_json) {
  CommandRequest request;
  request.name = name;
  request.body = args_json;
  return send(app, std::move(request));
}

CallResult call_unchecked(const App& app, const std::string& name, const std::string& args_json) {
  CommandRequest request;
  request.name = name;
  request.body = args_json;
  return send(app, std::move(request), false);
}

CallResult call_raw(const App& app, const std::string& name, const std::string& bytes,
                    const std::map<std::string, std::string>& headers) {
  CommandRequest request;
  request.name = name;
  // Unlike call, this sets raw and the headers; an ok reply is still shape-checked.
  request.raw = true;
  request.body = bytes;
  request.headers = headers;
  return send(app, std::move(request));
}

App make_app() { return std::make_shared<AppHandle>(); }

App make_app(std::shared_ptr<EventSink> events) {
  App app = make_app();
  // A null sink leaves the app's default events in place; otherwise shape checks run before the
  // sink sees each event.
  if (events) app->events = std::make_shared<ShapeCheckedEvents>(std::move(events));
  return app;
}

}  // namespace ostramere::testing
