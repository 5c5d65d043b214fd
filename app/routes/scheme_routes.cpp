#include "app/routes/scheme_routes.h"

#include "app/routes/backup_routes.h"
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
  return false;
}

// Raster views and vector sessions are served by their own
// routes once those objects exist; until then an id that is not open gets
// its usual answer and an open one is told the route is missing. Like every
// tile route, none serves an address above zoom 30 or outside the grid.
ProtocolResponse not_yet_served(const AppState& state, RegistryKind registry, const std::string& id,
                                std::uint32_t z, std::uint32_t x, std::uint32_t y, std::string_view route) {
  if (!is_open(state, registry, id)) return text_response(404, not_open_text(registry));
  if (!tile::tile_address_in_grid(z, x, y)) return text_response(204, "");
  return text_response(500, std::string(route) + " is not available in this build");
}

}  // namespace

ProtocolResponse serve_protocol_request(AppState& state, const ProtocolRequest& request,
                                        std::optional<std::string> range) {
  return std::visit(
      [&](const auto& r) -> ProtocolResponse {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, TileRequest>) return serve_tileset_tile(state, r);
        else if constexpr (std::is_same_v<T, VtileRequest>) return serve_survey_vector_tile(state, r);
        else if constexpr (std::is_same_v<T, MediaRequest>) return serve_archive_file(state, r, range);
        else if constexpr (std::is_same_v<T, RtileRequest>)
          return not_yet_served(state, RegistryKind::Rasters, r.id, r.z, r.x, r.y, "/rtile");
        else if constexpr (std::is_same_v<T, VlayerRequest>)
          return not_yet_served(state, RegistryKind::Vectors, r.id, r.z, r.x, r.y, "/vlayer");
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
