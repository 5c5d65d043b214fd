// The custom scheme "ostramere" as every window layer sees it: a request in,
// one answer out. The window's scheme handler and the test host both call
// run_protocol_request on a blocking-pool thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/services/state.h"

namespace ostramere {

struct SchemeRequest {
  std::string method;
  std::string path;  // after the origin, with the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers one request of the custom scheme. Blocking: call it from a
// blocking-pool task, never from the window's main thread.
SchemeResponse run_protocol_request(AppHandle& app, const SchemeRequest& request);

}  // namespace ostramere
