// "/vlayer": vector tiles of a vector session, looked for in the session's
// recent tiles, then in its on-disk tile cache, before one is built; a
// built tile and the fact that a tile is empty go back into both.
#pragma once

#include <string>

#include "app/services/state.h"
#include "core/serve/protocol.h"

namespace ostramere {

// "{table}" without a field list, else "{table}?{f1,f2,...}".
std::string session_layer_key(const VlayerRequest& request);

// "/vlayer/<id>/<table>/<z>/<x>/<y>[?f=a,b]"
ProtocolResponse serve_session_vector_tile(AppState& state, const VlayerRequest& request);

}  // namespace ostramere
