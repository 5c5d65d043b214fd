/*
 * Serves the web view's two URI schemes. The app scheme answers on the main thread from built-in
 * assets, or passes /ipc/ paths to the command handler; the custom scheme hands each request to
 * the blocking pool, which runs the protocol handler and adds a CORS header. Both end in
 * finish_request, which posts the response back to the main thread and builds the WebKit response
 * there. Every step that crosses threads takes its own reference on the request and drops it when
 * done.
 */
#include "platform/linux/schemes.h"

#include <libsoup/soup.h>

#include "app/shell/assets.h"
#include "app/routes/scheme.h"
#include "core/base/blocking_pool.h"
#include "core/base/log.h"
#include "platform/linux/main_thread.h"

namespace ostramere::gtk {

namespace {

// The address after the origin ("/a/b?q"), from "<scheme>://localhost/a/b?q".
std::string path_of(const char* uri) {
  // A null URI is treated as empty and so yields "/".
  std::string_view u(uri ? uri : "");
  auto start = u.find("://");
  if (start == std::string_view::npos) return "/";
  auto slash = u.find('/', start + 3);
  return slash == std::string_view::npos ? "/" : std::string(u.substr(slash));
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& setup = *static_cast<SchemeSetup*>(data);
  std::string path = path_of(webkit_uri_scheme_request_get_uri(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Command paths are matched before the method check, so they accept any method.
  if (path.starts_with("/ipc/")) {
    handle_command_request(setup, request, path);
    return;
  }
  // A missing method passes as if it were GET.
  if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
    finish_request(request, 405, {{"Content-Type", "text/plain"}}, "method not allowed");
    return;
  }
  auto answer = answer_asset(path);
  if (!answer) {
    finish_request(request, 404, {{"Content-Type", "text/plain"}}, "no page in this build");
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", answer->content_type}};
  // The content security policy is sent only with pages, not with other assets.
  if (answer->is_page) headers.emplace_back("Content-Security-Policy", setup.context->content_security_policy);
  finish_request(request, 200, std::move(headers), std::move(answer->body));
}

void on_custom_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& setup = *static_cast<SchemeSetup*>(data);
  SchemeRequest req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  req.path = path_of(webkit_uri_scheme_request_get_uri(request));
  req.headers = request_headers(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // Keeps the request alive after this callback returns while the pool task runs; the task drops
  // it at the end.
  g_object_ref(request);
  // One blocking task per request; they run in parallel in no set order.
  BlockingPool::global().spawn([app = setup.app, request, body, req = std::move(req)]() mutable {
    // The body is read inside the task, so the blocking reads stay off the main thread; read_body
    // also releases the stream.
    req.body = read_body(body);
    SchemeResponse response;
    auto failure = run_catching([&] { response = run_protocol_request(*app, req); });
    // Let go before the answer goes out, as every task does: whoever waits
    // for the answer may end the program.
    app.reset();
    // An exception from the handler becomes a 500 answer whose body is its message.
    if (failure) response = SchemeResponse{500, {{"Content-Type", "text/plain"}}, *failure};
    bool has_acao = false;
    // Names are compared without case, so a handler's own header in any spelling is not doubled.
    for (const auto& [name, value] : response.headers) {
      if (g_ascii_strcasecmp(name.c_str(), "Access-Control-Allow-Origin") == 0) has_acao = true;
    }
    // The page's own origin may read the answers (the map fetches tiles).
    if (!has_acao) response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    finish_request(request, response.status, std::move(response.headers), std::move(response.body));
    g_object_unref(request);
  });
}

}  // namespace

// Names are lower-cased so callers look them up in lower case; a header sent twice keeps its last
// value.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        std::string key(name);
        for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
        (*static_cast<std::map<std::string, std::string>*>(data))[key] = value;
      },
      &out);
  return out;
}

std::string read_body(GInputStream* stream) {
  std::string out;
  if (!stream) return out;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    // Both the end (0) and a read error (negative) stop the loop, so an error yields the bytes
    // read so far.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return out;
}

void finish_request(WebKitURISchemeRequest* request, int status,
                    std::vector<std::pair<std::string, std::string>> headers, std::string body) {
  // Keeps the request alive until the posted closure finishes it; the closure releases it last.
  g_object_ref(request);
  post_to_main([request, status, headers = std::move(headers), body = std::move(body)]() mutable {
    std::string content_type = "application/octet-stream";
    SoupMessageHeaders* extra = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
      // Content-Type goes through the response's own setter, not the extra headers; without one
      // the body is sent as application/octet-stream.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        content_type = value;
      } else {
        soup_message_headers_append(extra, name.c_str(), value.c_str());
      }
    }
    // The body moves to the heap so GBytes can point at its buffer without a copy; the free
    // function deletes it when the last reference to the bytes goes.
    auto* held = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, extra);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Each object built here drops its own reference once WebKit has the response.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(request);
  });
}

void register_schemes(WebKitWebContext* context, SchemeSetup* setup) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both schemes are registered as secure and CORS-enabled before their handlers.
  for (std::string_view scheme : {kAppScheme, kScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  // No destroy function is given, so setup must stay alive for as long as the context can call
  // these handlers.
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_app_scheme, setup, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_custom_scheme, setup, nullptr);
}

}  // namespace ostramere::gtk
