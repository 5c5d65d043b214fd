/*
 * Serves raster view tiles. An MBTiles view answers stored tiles straight from its file. A warped
 * view first filters the address by zoom range, readiness and bounds, then answers from its tile
 * cache or renders with a pooled reader and caches the result. Absent or unservable tiles answer
 * 204.
 */
#include "app/routes/raster_routes.h"

#include <chrono>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/geom/tile_math.h"
#include "core/geom/web_mercator.h"
#include "core/mbtiles/mbtiles_read.h"
#include "core/raster/raster_tile.h"
#include "core/raster/raster_view.h"

namespace ostramere {

namespace {

ProtocolResponse no_tile() { return text_response(204, ""); }

ProtocolResponse serve_mbtiles_view(const RasterView& view, const RtileRequest& r) {
  auto tile = read_mbtiles_tile(view.source, r.z, r.x, r.y);
  if (!tile) return text_response(500, tile.error().text());
  if (!*tile) return no_tile();
  // Without a stored tile format, tiles are sent as png.
  const auto format = raster_info_snapshot(view).tile_format.value_or("png");
  return tile_response(std::move(**tile), mime_for_extension(format));
}

// The tests that need no read: zoom range, readiness and the source's bounds.
bool servable(const RasterView& view, const RasterInfo& info, const RtileRequest& r,
              const std::array<double, 4>& tile) {
  if (r.z > info.max_zoom || r.z < info.min_zoom) return false;
  // Without a pyramid only the native zoom and the next coarser one are read.
  if (!view.ready.load() && r.z + 1 < info.native_zoom) return false;
  const auto& b = view.mercator_bounds;
  // Strict overlap of [minx, miny, maxx, maxy] boxes: a tile that only touches the bounds along an
  // edge is not servable.
  return !(b[0] >= tile[2] || tile[0] >= b[2] || b[1] >= tile[3] || tile[1] >= b[3]);
}

ProtocolResponse render_tile(RasterView& view, const RtileRequest& r, const std::array<double, 4>& bounds) {
  const auto start = std::chrono::steady_clock::now();
  if (!view.warped_vrt) return text_response(500, "no warped VRT");
  // The reader goes back to the pool right after rendering, before the result is checked, so a
  // failed render still returns it.
  auto reader = take_reader(view.readers, *view.warped_vrt);
  if (!reader) return text_response(500, reader.error().text());
  auto tile = render_raster_tile(handle(reader->dataset), view.warp_extent[0], view.warp_extent[3],
                                 view.warp_resolution, bounds, view.view_vrt.string());
  return_reader(view.readers, std::move(*reader));
  if (!tile) return text_response(500, tile.error().text());
  if (!*tile) return no_tile();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  log::get("ostramere_core::raster_view")
      ->debug("rtile {} z{}/{}/{}: {} bytes, {:.1f}ms", view.id, r.z, r.x, r.y, (*tile)->size(), ms);
  auto shared = std::make_shared<const std::string>(std::move(**tile));
  // Only a successful, non-empty render is cached; the cache lock is held just for the put.
  view.tile_cache.lock()->put(TileKey{r.z, r.x, r.y}, shared);
  return tile_response(*shared, "image/png");
}

}  // namespace

ProtocolResponse serve_raster_tile(AppState& state, const RtileRequest& r) {
  auto view = get_raster_view(state, r.id);
  if (!view) return text_response(404, not_open_text(RegistryKind::Rasters));
  // No view has tiles above zoom 30 or outside the grid; this comes before
  // any 2^z is formed.
  if (!tile::tile_address_in_grid(r.z, r.x, r.y)) return no_tile();
  if (view->is_mbtiles) return serve_mbtiles_view(*view, r);

  const RasterInfo info = raster_info_snapshot(*view);
  // Computed once and shared by the bounds test and the render.
  const auto bounds = tile_bounds_mercator(r.z, r.x, r.y);
  if (!servable(*view, info, r, bounds)) return no_tile();
  // Checked only after servable, so an unservable address never takes the cache lock.
  if (auto hit = view->tile_cache.lock()->get(TileKey{r.z, r.x, r.y})) return tile_response(**hit, "image/png");
  return render_tile(*view, r, bounds);
}

}  // namespace ostramere
