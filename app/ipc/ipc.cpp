/*
 * Routes one call either to a shell request, answered at once on the calling thread, or to the
 * command dispatcher, whose reply becomes the answer later. Either way `done` gets a 200 with the
 * JSON value or a 400 from error_answer.
 */
#include "app/ipc/ipc.h"

#include "app/ipc/dispatcher.h"
#include "app/services/opener.h"

namespace ostramere {

namespace {

// The text is written as a JSON string, so a 400 body is itself valid JSON.
IpcAnswer error_answer(const std::string& text) {
  std::string body;
  json::write_string(body, text);
  return {400, std::move(body)};
}

}  // namespace

BlockingPool& dispatcher_pool() {
  static BlockingPool* pool = new BlockingPool(256, std::chrono::seconds(10));
  return *pool;
}

bool is_raw_body(const std::map<std::string, std::string>& headers) {
  auto it = headers.find("content-type");
  return it != headers.end() && it->second.starts_with("application/octet-stream");
}

void handle_ipc(App app, IpcCall call, std::function<void(IpcAnswer)> done) {
  if (is_shell_request(call.name)) {
    // A raw body is never handed to a shell request; it sees an empty JSON object instead.
    auto r = run_shell_request(*app, call.name, call.raw ? std::string_view("{}") : std::string_view(call.body));
    // Let go before `done` runs, as the header promises.
    app.reset();
    done(r ? IpcAnswer{200, json::write(*r)} : error_answer(r.error().text()));
    return;
  }
  // Kept aside because `request`, which holds the other copy, is moved into dispatch_command.
  std::string name = call.name;
  CommandRequest request;
  request.name = call.name;
  request.raw = call.raw;
  request.body = std::move(call.body);
  request.headers = std::move(call.headers);
  request.reply = [done](Reply reply) {
    done(reply.ok ? IpcAnswer{200, std::move(reply.body)} : error_answer(reply.body));
  };
  if (!dispatch_command(std::move(app), std::move(request))) done(error_answer(command_not_found(name)));
}

}  // namespace ostramere
