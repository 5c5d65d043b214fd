#include "tests/support/harness_client.h"

#include <future>

namespace ostramere::testing {

namespace {

CallResult send(const App& app, CommandRequest request) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  request.reply = [promise](Reply r) { promise->set_value(std::move(r)); };
  std::string name = request.name;
  if (!dispatch_command(app, std::move(request))) return {false, false, command_not_found(name)};
  Reply r = future.get();
  return {true, r.ok, r.body};
}

}  // namespace

CallResult call(const App& app, const std::string& name, const std::string& args_json) {
  CommandRequest request;
  request.name = name;
  request.body = args_json;
  return send(app, std::move(request));
}

CallResult call_raw(const App& app, const std::string& name, const std::string& bytes,
                    const std::map<std::string, std::string>& headers) {
  CommandRequest request;
  request.name = name;
  request.raw = true;
  request.body = bytes;
  request.headers = headers;
  return send(app, std::move(request));
}

App make_app() { return std::make_shared<AppHandle>(); }

App make_app(std::shared_ptr<EventSink> events) {
  App app = make_app();
  app->events = std::move(events);
  return app;
}

}  // namespace ostramere::testing
