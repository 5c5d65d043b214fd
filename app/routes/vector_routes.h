// "/vlayer": vector tiles of a vector session, looked for in the session's
// recent tiles, then in its on-disk tile cache, before one is built; a
// built tile and the fact that a tile is empty go back into both.
#pragma once

#include <optional>
#include <string>

#include "app/services/state.h"
#include "core/serve/protocol.h"

namespace ostramere {

// "{table}" without a field list, else "{table}?{f1,f2,...}", each name with
// "%", "?" and "," written as "%25", "%3F" and "%2C": the table "a?b" and the
// table "a" with the field "b" are two keys.
std::string session_layer_key(const VlayerRequest& request);

// "/vlayer/<id>/<table>/<z>/<x>/<y>[?f=a,b]"
ProtocolResponse serve_session_vector_tile(AppState& state, const VlayerRequest& request);

// "/photo/<id>/<path>" and "/file/<id>/<path>" of a session that has a media
// folder (a merged survey GeoPackage): the file at <path> inside that folder
// ("<qv_source>/photos/<name>"), whole or by byte range; nothing outside it.
ProtocolResponse serve_session_media(AppState& state, const MediaRequest& request,
                                     const std::optional<std::string>& range);

}  // namespace ostramere
