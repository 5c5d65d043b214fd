/*
 * Turns one path into one answer. A route error answers the registry's not-open 404 when its id is
 * not open, and its own status otherwise. A parsed request is sent by its variant type to the
 * matching route, with the Range header. Media goes to a vector session's media folder when the id
 * is an open session, otherwise to the archive's files.
 */
#include "app/routes/scheme_routes.h"

#include "app/routes/backup_routes.h"
#include "app/routes/vector_routes.h"
#include "app/routes/raster_routes.h"
#include "app/routes/web_routes.h"
#include "core/geom/tile_math.h"

namespace ostramere {

namespace {

bool is_open(const AppState& state, RegistryKind registry, const std::string& id) {
  switch (registry) {
    case RegistryKind::Backups: return get_backup(state, id) != nullptr;
    case RegistryKind::Rasters: return get_raster_view(state, id) != nullptr;
    case RegistryKind::Vectors: return get_vector_session(state, id) != nullptr;
    case RegistryKind::WebLayers: return get_web_layer(state, id) != nullptr;
  }
  // Reached only for a value outside the enumerators; it counts as not open.
  return false;
}

}  // namespace

ProtocolResponse serve_protocol_request(AppState& state, const ProtocolRequest& request,
                                        std::optional<std::string> range) {
  return std::visit(
      [&](const auto& r) -> ProtocolResponse {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, TileRequest>) return serve_tileset_tile(state, r);
        else if constexpr (std::is_same_v<T, VtileRequest>) return serve_survey_vector_tile(state, r);
        else if constexpr (std::is_same_v<T, MediaRequest>)
          return get_vector_session(state, r.id) ? serve_session_media(state, r, range)
                                                 : serve_archive_file(state, r, range);
        else if constexpr (std::is_same_v<T, RtileRequest>) return serve_raster_tile(state, r);
        else if constexpr (std::is_same_v<T, VlayerRequest>)
          return serve_session_vector_tile(state, r);
        else
          return serve_web_tile(state, r);
      },
      request);
}

ProtocolResponse answer_protocol_request(AppState& state, std::string_view path_with_query,
                                         const HeaderList& headers) {
  auto parsed = parse_protocol_path(path_with_query);
  if (auto* error = std::get_if<RouteError>(&parsed)) {
    // An unknown id wins over a malformed path.
    if (!is_open(state, error->registry, error->id)) return text_response(404, not_open_text(error->registry));
    return text_response(error->status, error->text);
  }
  return serve_protocol_request(state, std::get<ProtocolRequest>(parsed), range_header(headers));
}

}  // namespace ostramere
