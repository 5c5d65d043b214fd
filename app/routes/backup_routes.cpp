/*
 * Serves an open archive's tiles and files. Each route looks the archive up by id and answers 404
 * when it is not open, then resolves paths inside the archive's folders. MBTiles tiles are read
 * from their file; survey vector tiles come from the archive's recent-tile map or are built on a
 * warm worker and stored back. An absent tile answers 204, a failed read or build 500.
 */
#include "app/routes/backup_routes.h"

#include <chrono>

#include <fmt/format.h>

#include "app/services/paths.h"
#include "core/archive/backup.h"
#include "core/base/log.h"
#include "core/base/warm_workers.h"
#include "core/serve/media_response.h"
#include "core/mbtiles/mbtiles_read.h"
#include "core/geom/tile_math.h"
#include "core/gpkg/vector_tile.h"
#include "core/zip/zip_safe.h"

namespace ostramere {

namespace {

constexpr std::string_view kMvtType = "application/vnd.mapbox-vector-tile";

// Under one second as milliseconds with one decimal (12.34 ms gives "12.3ms"), otherwise as
// seconds with two (1500 ms gives "1.50s").
std::string elapsed_since(std::chrono::steady_clock::time_point start) {
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ms < 1000.0 ? fmt::format("{:.1f}ms", ms) : fmt::format("{:.2f}s", ms / 1000.0);
}

// The two gzip magic bytes; a body shorter than two bytes is not gzip.
bool is_gzip(const std::string& bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

ProtocolResponse backup_not_open() { return text_response(404, "backup not open"); }

}  // namespace

ProtocolResponse serve_tileset_tile(AppState& state, const TileRequest& request) {
  auto backup = get_backup(state, request.id);
  if (!backup) return backup_not_open();
  if (request.index >= backup->tilesets.size()) return text_response(404, "no such tileset");
  const TilesetInfo& tileset = backup->tilesets[request.index];
  // An unresolved file, whatever the reason, answers the same 404 as a bad index.
  auto file = resolve_existing_within(backup->work_dir->path(), tileset.file);
  if (!file) return text_response(404, "no such tileset");
  // No tileset has tiles outside the grid or above zoom 30; the check comes
  // before the row is flipped with 2^z.
  if (!tile::tile_address_in_grid(request.z, request.x, request.y)) return text_response(204, "");
  // Used only for raster tilesets, to choose the MIME type.
  const std::string format = tileset.info.format.value_or("png");

  const auto start = std::chrono::steady_clock::now();
  auto tile = read_mbtiles_tile(*file, request.z, request.x, request.y);
  if (!tile) return text_response(500, tile.error().text());
  // A read that succeeds with no tile means the tile is absent.
  if (!*tile) return text_response(204, "");
  log::get("ostramere_core::protocol")
      ->debug("tile[{}] {} z{}/{}/{}: {} bytes, {}", request.index, tileset.file, request.z, request.x, request.y,
              (*tile)->size(), elapsed_since(start));
  std::string bytes = std::move(**tile);
  if (tileset.is_vector) {
    const bool gzip = is_gzip(bytes);
    // Only a gzipped vector tile is checked, and it must inflate within kMaxServedTileBytes; a
    // plain one is sent as it is.
    if (gzip && !gzip_inflates_within(bytes, kMaxServedTileBytes)) {
      return text_response(500, "The tile is damaged or inflates beyond 16 MB");
    }
    return tile_response(std::move(bytes), kMvtType, gzip ? std::optional<std::string_view>("gzip") : std::nullopt);
  }
  return tile_response(std::move(bytes), mime_for_extension(format));
}

ProtocolResponse serve_survey_vector_tile(AppState& state, const VtileRequest& request) {
  auto backup = get_backup(state, request.id);
  if (!backup) return backup_not_open();
  VectorTileKey key{request.source, request.table, request.z, request.x, request.y};
  // The map's lock is held for this one lookup, never while a tile is built.
  auto cached = backup->vector_tiles.with([&](VectorTileCache& tiles) { return tiles.get(key); });
  // The lookup gives an optional holding a pointer; both must be set for a hit.
  if (cached && *cached) return tile_response(**cached, kMvtType);

  auto built = [&]() -> Result<std::optional<BuiltTile>> {
    auto gpkg = find_backup_gpkg(*backup, request.source);
    if (!gpkg) return fail(CoreError::not_found("Unknown GeoPackage source"));
    const LayerInfo* layer = find_source_layer(backup->layers, request.source, request.table);
    if (!layer) return fail(CoreError::not_found("Unknown table " + request.table));
    return build_vector_tile(*gpkg, *layer, request.z, request.x, request.y, std::nullopt);
  };
  const auto start = std::chrono::steady_clock::now();
  // Built on a warm worker: the request's own thread only waits, so a burst
  // of requests starts no thread and touches no fresh stack or arena.
  Result<std::optional<BuiltTile>> tile = fail(CoreError::message("tile not built"));
  tile_workers().run([&] { tile = built(); });
  if (!tile) {
    // An unknown source or table is NotFound and answers 404; any other failure answers 500.
    const bool missing = tile.error().kind() == CoreError::Kind::NotFound;
    return text_response(missing ? 404 : 500, tile.error().text());
  }
  // An empty tile answers 204 and is not put in the map.
  if (!*tile) return text_response(204, "");
  // Looked up once per process.
  static const auto logger = log::get("ostramere_core::backup");
  logger->debug("vtile {}/{} z{}/{}/{}: {} features, {} bytes, {}", request.source, request.table, request.z,
              request.x, request.y, (*tile)->feature_count, (*tile)->byte_count, elapsed_since(start));
  // One shared copy goes into the map and into the answer; the map's lock is taken again only for
  // the put.
  auto shared = std::make_shared<const std::string>(std::move((*tile)->bytes));
  backup->vector_tiles.with([&](VectorTileCache& tiles) { tiles.put(std::move(key), shared); });
  return tile_response(*shared, kMvtType);
}

ProtocolResponse serve_archive_file(AppState& state, const MediaRequest& request,
                                    const std::optional<std::string>& range) {
  auto backup = get_backup(state, request.id);
  if (!backup) return backup_not_open();
  auto file = resolve_existing_within(backup->work_dir->path(), request.path);
  // A merged survey's photos: "<qv_source>/photos/<name>" in its media folder.
  if (!file && backup->merge_media) file = resolve_existing_within(*backup->merge_media, request.path);
  if (!file) return text_response(404, "no such file");
  // The view points into `range`, which outlives the call.
  return media_file_response(*file, range ? std::optional<std::string_view>(*range) : std::nullopt);
}

}  // namespace ostramere
