// Window events on Linux: each event calls the page function
// window.__ostramereEvent(name, payload) in the web view, on the main thread.
#pragma once

#include <atomic>
#include <memory>

#include <webkit2/webkit2.h>

#include "app/services/state.h"

namespace ostramere::gtk {

class WebViewEventSink : public EventSink {
 public:
  explicit WebViewEventSink(WebKitWebView* view);
  ~WebViewEventSink() override;
  bool emit(const std::string& event, const std::string& payload_json) override;
  // Called on the main thread when the window goes; later events are dropped.
  void close();

 private:
  WebKitWebView* view_;  // a reference of ours, released on the main thread
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace ostramere::gtk
