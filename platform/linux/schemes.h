// The two schemes of the web view: "ostramere-app" serves the page from the
// asset table and carries the command channel (POST /ipc/<command>);
// "ostramere" serves tiles, media and files through run_protocol_request.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "app/services/context.h"
#include "app/services/state.h"

namespace ostramere::gtk {

struct SchemeSetup {
  App app;
  const AppContext* context;
  WebKitWebView* main_view = nullptr;  // set once the view exists
};

// Registers both schemes (secure and CORS-enabled) on the context. The setup
// lives as long as the context.
void register_schemes(WebKitWebContext* context, SchemeSetup* setup);

// Answers a request from any thread: the answer is finished on the main thread.
void finish_request(WebKitURISchemeRequest* request, int status,
                    std::vector<std::pair<std::string, std::string>> headers, std::string body);

// The request's headers with lower-case names (main thread).
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request);
// Reads the whole request body (any thread; the stream is taken over).
std::string read_body(GInputStream* stream);

// The command channel (transport.cpp).
void handle_command_request(SchemeSetup& setup, WebKitURISchemeRequest* request, const std::string& path);

}  // namespace ostramere::gtk
