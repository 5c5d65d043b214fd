// The command channel of the window: the page POSTs "/ipc/<command>" on its
// own origin. Calls are delivered on dispatcher threads, never on the main
// thread, and answered there when the command replies.
#include "app/ipc/ipc.h"
#include "app/services/navigation.h"
#include "core/base/log.h"
#include "platform/linux/schemes.h"

namespace ostramere::gtk {

namespace {

// Only our own page, shown in our own window, may call commands.
bool from_own_page(const SchemeSetup& setup, WebKitURISchemeRequest* request,
                   const std::map<std::string, std::string>& headers) {
  // The request must come from the view recorded in the setup. main_view is null until the window
  // creates its view and again after the window is destroyed, so calls made in either period are
  // refused.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr || view != setup.main_view) return false;
  const char* shown = webkit_web_view_get_uri(view);
  // The view must be showing a page of the application scheme right now, so a page loaded
  // elsewhere in the same view cannot call commands.
  if (shown == nullptr || url_scheme(shown) != kAppScheme) return false;
  auto origin = headers.find("origin");
  // A request without an Origin header passes. When the header is present, it must equal
  // kAppOrigin exactly.
  return origin == headers.end() || origin->second == kAppOrigin;
}

}  // namespace

void handle_command_request(SchemeSetup& setup, WebKitURISchemeRequest* request, const std::string& path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A missing method or any method other than POST gets 405 before any header is read.
  if (method == nullptr || std::string_view(method) != "POST") {
    finish_request(request, 405, {{"Content-Type", "text/plain"}}, "commands are sent with POST");
    return;
  }
  auto headers = request_headers(request);
  if (!from_own_page(setup, request, headers)) {
    auto origin = headers.find("origin");
    log::get("ostramere_lib::transport")
        ->warn("refused a command call from {}", origin == headers.end() ? "another page" : origin->second);
    finish_request(request, 403, {{"Content-Type", "application/json"}},
                   "\"commands are accepted only from the program's own page\"");
    return;
  }
  IpcCall call;
  // The path is taken to start with "/ipc/", and those five characters are dropped. For example,
  // "/ipc/open_backup?x=1" becomes "open_backup?x=1", and the next line cuts it at the first ? or
  // # to "open_backup".
  call.name = path.substr(std::string_view("/ipc/").size());
  if (auto cut = call.name.find_first_of("?#"); cut != std::string::npos) call.name.resize(cut);
  // is_raw_body reads the headers before they are moved into the call, so this order matters.
  call.raw = is_raw_body(headers);
  call.headers = std::move(headers);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // This extra reference keeps the request alive while the dispatcher thread works. The answer
  // callback releases it right after finish_request.
  g_object_ref(request);
  dispatcher_pool().spawn([app = setup.app, request, body, call = std::move(call)]() mutable {
    call.body = read_body(body);
    // The name is copied before the call is moved into handle_ipc, so the answer callback can
    // still log it.
    std::string name = call.name;
    handle_ipc(std::move(app), std::move(call), [request, name](IpcAnswer answer) {
      log::get("ostramere_lib::transport")->debug("command {} answered with status {}", name, answer.status);
      finish_request(request, answer.status, {{"Content-Type", "application/json"}}, std::move(answer.body));
      g_object_unref(request);
    });
  });
}

}  // namespace ostramere::gtk
