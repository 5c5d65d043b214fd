// "/web/<id>/<z>/<x>/<y>": one tile of a registered web map service, fetched
// from the service for every request (the web view's own cache is the only
// cache) and passed on when it is an image.
#pragma once

#include "app/services/state.h"
#include "core/serve/protocol.h"
#include "core/web/http_fetch.h"

namespace ostramere {

// A proxied tile is refused past 16 MiB.
inline constexpr std::uint64_t kWebTileBound = 16 * 1024 * 1024;

ProtocolResponse serve_web_tile(AppState& state, const WebRequest& request, const HttpClientConfig& config = {});

}  // namespace ostramere
