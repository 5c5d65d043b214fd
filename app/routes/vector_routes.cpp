#include "app/routes/vector_routes.h"

#include <chrono>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/geom/tile_math.h"
#include "core/gpkg/vector_tile.h"
#include "core/serve/media_response.h"
#include "core/vector/vector_session.h"
#include "core/zip/zip_safe.h"

namespace ostramere {

namespace {

constexpr std::string_view kMvtType = "application/vnd.mapbox-vector-tile";

std::string elapsed_since(std::chrono::steady_clock::time_point start) {
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ms < 1000.0 ? fmt::format("{:.1f}ms", ms) : fmt::format("{:.2f}s", ms / 1000.0);
}

// A name as one part of a layer key; plain names, as stored by earlier runs,
// stay as they are.
std::string key_part(std::string_view name) {
  std::string out;
  for (char c : name) {
    switch (c) {
      case '%': out += "%25"; break;
      case '?': out += "%3F"; break;
      case ',': out += "%2C"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string session_layer_key(const VlayerRequest& request) {
  std::string key = key_part(request.table);
  if (!request.fields) return key;
  key += '?';
  for (std::size_t i = 0; i < request.fields->size(); ++i) {
    if (i) key += ',';
    key += key_part((*request.fields)[i]);
  }
  return key;
}

ProtocolResponse serve_session_vector_tile(AppState& state, const VlayerRequest& request) {
  auto session = get_vector_session(state, request.id);
  if (!session) return text_response(404, "vector layers not open");
  // Like every tile route, nothing is served (or stored in the tile cache)
  // for an address above zoom 30 or outside the grid.
  if (!tile::tile_address_in_grid(request.z, request.x, request.y)) return text_response(204, "");
  SessionTileKey key{session_layer_key(request), request.z, request.x, request.y};

  // Each cache lock is held for one lookup or one put, never while a tile is built.
  auto recent = session->recent_tiles.with([&](SessionTiles& tiles) { return tiles.get(key); });
  if (recent && *recent) return tile_response(**recent, kMvtType);

  // An unknown table is a missing resource, as on every other tile route.
  const LayerInfo* layer = find_layer(session->info.layers, request.table);
  if (!layer) return text_response(404, "Unknown table " + request.table);

  auto stored = session->tile_cache.with([&](std::unique_ptr<TileCache>& cache) -> std::optional<std::string> {
    if (!cache) return std::nullopt;
    return cache->get(key.layer, key.z, key.x, key.y);
  });
  if (stored) {
    if (stored->empty()) return text_response(204, "");
    auto shared = std::make_shared<const std::string>(std::move(*stored));
    session->recent_tiles.with([&](SessionTiles& tiles) { tiles.put(key, shared); });
    return tile_response(*shared, kMvtType);
  }

  // The session's own catalogue entry: the copy in the answer carries the
  // display names, the GeoPackage reads by table.
  const LayerInfo* own = find_layer(session->gpkg->layers(), request.table);
  if (!own) return text_response(404, "Unknown table " + request.table);
  const auto start = std::chrono::steady_clock::now();
  auto tile = build_vector_tile(*session->gpkg, *own, request.z, request.x, request.y, request.fields);
  if (!tile) return text_response(500, tile.error().text());

  std::string_view data = *tile ? std::string_view((*tile)->bytes) : std::string_view();
  session->tile_cache.with([&](std::unique_ptr<TileCache>& cache) {
    if (cache) cache->put(key.layer, key.z, key.x, key.y, data);
  });
  if (!*tile) return text_response(204, "");
  log::get("ostramere_core::vector_view")
      ->debug("vlayer {}/{} z{}/{}/{}: {} features, {} bytes, {}", session->id, request.table, request.z, request.x,
              request.y, (*tile)->feature_count, (*tile)->byte_count, elapsed_since(start));
  auto shared = std::make_shared<const std::string>(std::move((*tile)->bytes));
  session->recent_tiles.with([&](SessionTiles& tiles) { tiles.put(std::move(key), shared); });
  return tile_response(*shared, kMvtType);
}

ProtocolResponse serve_session_media(AppState& state, const MediaRequest& request,
                                     const std::optional<std::string>& range) {
  auto session = get_vector_session(state, request.id);
  if (!session) return text_response(404, "vector layers not open");
  if (!session->media_folder) return text_response(404, "no such file");
  auto file = resolve_existing_within(*session->media_folder, request.path);
  if (!file) return text_response(404, "no such file");
  return media_file_response(*file, range ? std::optional<std::string_view>(*range) : std::nullopt);
}

}  // namespace ostramere
