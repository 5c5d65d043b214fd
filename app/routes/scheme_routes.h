// The routes of the custom scheme: one request in, exactly one answer out.
// Platform-neutral: the window's scheme handler and the test host call
// answer_protocol_request on a blocking-pool thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services/state.h"
#include "core/serve/protocol.h"

namespace ostramere {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Parses the path, lets an unknown id win over a malformed path, takes the
// Range header and serves the request. Never fails: every problem is an
// answer.
ProtocolResponse answer_protocol_request(AppState& state, std::string_view path_with_query,
                                         const HeaderList& headers);

// Hands a parsed request to its route; only the media route reads `range`.
ProtocolResponse serve_protocol_request(AppState& state, const ProtocolRequest& request,
                                        std::optional<std::string> range);

}  // namespace ostramere
