// The routes of an open survey archive: tiles of its MBTiles tilesets,
// vector tiles built from its GeoPackage layers (kept in the archive's
// recent-tile map) and its files, whole or by byte range.
#pragma once

#include <optional>
#include <string>

#include "app/services/state.h"
#include "core/serve/protocol.h"

namespace ostramere {

// "/tile/<id>/<index>/<z>/<x>/<y>"
ProtocolResponse serve_tileset_tile(AppState& state, const TileRequest& request);
// "/vtile/<id>/<source>/<table>/<z>/<x>/<y>"
ProtocolResponse serve_survey_vector_tile(AppState& state, const VtileRequest& request);
// "/photo/<id>/<path>" and "/file/<id>/<path>"
ProtocolResponse serve_archive_file(AppState& state, const MediaRequest& request,
                                    const std::optional<std::string>& range);

}  // namespace ostramere
