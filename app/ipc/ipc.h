// The command channel as every transport sees it: one call in (name, body,
// headers), one answer out (HTTP status and body). The window's transport
// and the test host both deliver calls here, on dispatcher threads.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/services/state.h"
#include "core/base/blocking_pool.h"

namespace ostramere {

struct IpcCall {
  std::string name;  // the address after "/ipc/"
  bool raw = false;  // the body is bytes (save_file), not JSON
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

// 200 with the JSON value, or 400 with the error text as a JSON string.
struct IpcAnswer {
  int status = 200;
  std::string body;
};

// Runs one call; `done` is called exactly once, possibly later and on
// another thread, after the call let go of `app`. Unknown names answer
// "Command {} not found".
void handle_ipc(App app, IpcCall call, std::function<void(IpcAnswer)> done);

// The threads that deliver commands: never the window's main thread, so a
// slow synchronous command cannot freeze the window. Never destroyed: the
// program's end waits for it to be quiet instead.
BlockingPool& dispatcher_pool();

// A body is raw bytes when its content type says so.
bool is_raw_body(const std::map<std::string, std::string>& headers);

}  // namespace ostramere
