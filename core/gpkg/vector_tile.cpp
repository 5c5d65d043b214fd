#include "core/gpkg/vector_tile.h"

#include "core/geom/geometry.h"
#include "core/gpkg/identify.h"
#include "core/geom/simplify.h"
#include "core/gpkg/srs.h"
#include "core/geom/tile_clip.h"
#include "core/geom/tile_math.h"

namespace ostramere {

namespace tile {

namespace {
// Tolerance 1, 2, 4, ... 2^63: far past the point where every removable
// vertex is gone.
constexpr int kMaxFitPasses = 64;
}  // namespace

std::optional<Geometry> fit_tile_geometry(const Geometry& projected) {
  if (!all_finite(projected)) return std::nullopt;
  double tolerance = 1.0;
  for (int pass = 0; pass < kMaxFitPasses; ++pass, tolerance *= 2.0) {
    auto simplified = simplify_geometry(projected, tolerance);
    if (!simplified) return std::nullopt;
    auto clipped = clip_geometry_to_rect(*simplified, {kClipMin, kClipMin}, {kClipMax, kClipMax});
    if (!clipped) return std::nullopt;
    if (largest_part_vertex_count(*clipped) <= kMaxPartPoints) return clipped;
  }
  return std::nullopt;
}

TileLayerBuilder::TileLayerBuilder(std::string layer_name, const std::optional<std::vector<std::string>>& fields)
    : name_(std::move(layer_name)) {
  if (fields) filter_.emplace(fields->begin(), fields->end());
}

bool TileLayerBuilder::add(const Geometry& projected, std::int64_t fid, const mvt::PropertyMap& properties) {
  auto fitted = fit_tile_geometry(projected);
  if (!fitted) return false;
  auto commands = mvt::write_tile_geometry(*fitted);
  if (!commands) return false;
  return mvt::encode_tile_feature(tables_, filter_, std::move(*commands), fid, properties);
}

std::optional<BuiltTile> TileLayerBuilder::finish() const {
  if (tables_.features.empty()) return std::nullopt;
  BuiltTile built;
  built.bytes = mvt::encode_tile(tables_, name_);
  built.feature_count = tables_.features.size();
  built.byte_count = built.bytes.size();
  return built;
}

}  // namespace tile

Result<std::optional<BuiltTile>> build_vector_tile(const Gpkg& gpkg, const LayerInfo& layer, std::uint32_t z,
                                                   std::uint32_t x, std::uint32_t y,
                                                   const std::optional<std::vector<std::string>>& fields) {
  if (z > kMaxVectorTileZoom || z < layer.min_zoom) return std::nullopt;
  // Columns and rows outside the grid hold nothing; checked before any
  // power of two is taken.
  if (!tile::tile_address_in_grid(z, x, y)) return std::nullopt;
  const auto ctx = tile::tile_context(z, x, y);
  const auto box = tile::grown_tile_box_degrees(ctx);
  OST_TRY(auto rows, features_in_bbox(gpkg, layer.table, box[0], box[1], box[2], box[3], false));
  if (rows.empty()) return std::nullopt;

  tile::TileLayerBuilder builder(layer.table, fields);
  if (layer.wgs84 || !layer.mappable) {
    for (const auto& row : rows) {
      auto geometry = geom::read_gpkg_geometry(row.geometry);
      if (!geometry) continue;
      builder.add(tile::project_geometry_to_tile(*geometry, ctx), row.fid, row.properties);
    }
    return builder.finish();
  }
  // One transformation call for the whole tile.
  std::vector<geom::Geometry> geometries;
  std::vector<const BboxFeature*> owners;
  geometries.reserve(rows.size());
  owners.reserve(rows.size());
  for (const auto& row : rows) {
    auto geometry = geom::read_gpkg_geometry(row.geometry);
    if (!geometry) continue;
    geometries.push_back(std::move(*geometry));
    owners.push_back(&row);
  }
  OST_TRY(auto usable, transform_geometries_to_wgs84(gpkg.crs_table, layer, geometries));
  for (std::size_t i = 0; i < geometries.size(); ++i) {
    if (i >= usable.size() || !usable[i]) continue;
    builder.add(tile::project_geometry_to_tile(geometries[i], ctx), owners[i]->fid, owners[i]->properties);
  }
  return builder.finish();
}

}  // namespace ostramere
