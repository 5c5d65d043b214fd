// The route of raster views: stored tiles of an MBTiles view, PNG tiles of a
// warped view rendered on demand (recent ones kept in memory).
#pragma once

#include "app/services/state.h"
#include "core/serve/protocol.h"

namespace ostramere {

// "/rtile/<id>/<z>/<x>/<y>"
ProtocolResponse serve_raster_tile(AppState& state, const RtileRequest& request);

}  // namespace ostramere
