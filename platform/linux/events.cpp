/*
 * Delivers events to the page: emit takes its own reference on the view and posts a closure that
 * calls the page's event function on the main thread, then drops that reference. A shared open
 * flag, copied into each closure, lets close() stop new emits and also closures already queued.
 * The reference taken in the constructor is released by a closure posted from the destructor, so
 * the view is unreferenced on the main thread.
 */
#include "platform/linux/events.h"

#include <memory>

#include "core/base/log.h"
#include "platform/linux/main_thread.h"

namespace ostramere::gtk {

namespace {

// The name and the payload text travel as arguments; the payload is parsed
// by the page's own JSON reader, so no event text ever becomes script.
constexpr const char* kCallEvent =
    "const f = window.__ostramereEvent;\n"
    "if (typeof f === 'function') f(name, JSON.parse(payload));";

}  // namespace

WebViewEventSink::WebViewEventSink(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}

WebViewEventSink::~WebViewEventSink() {
  WebKitWebView* view = view_;
  post_to_main([view] { g_object_unref(view); });
}

void WebViewEventSink::close() { *open_ = false; }

bool WebViewEventSink::emit(const std::string& event, const std::string& payload_json) {
  // After close() nothing is posted and the caller learns the event was dropped.
  if (!*open_) return false;
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref(view_));
  post_to_main([open = open_, view, event, payload_json] {
    // Closures queued before close() check again here, so none runs against a departed window.
    if (!*open) {
      g_object_unref(view);
      return;
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(
        view, kCallEvent, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          // Delivery failures are only logged; emit has already returned true.
          if (error) {
            log::get("ostramere_lib::events")->debug("event not delivered: {}", error->message);
            g_error_free(error);
          }
        },
        nullptr);
    g_object_unref(view);
  });
  return true;
}

}  // namespace ostramere::gtk
