/*
 * Turns one projected feature geometry into a form that fits a tile, and collects such features
 * into one encoded vector-tile layer. `fit_tile_geometry` simplifies and clips until no part has
 * too many vertices. `TileLayerBuilder::add` passes each fitted geometry through the MVT command
 * writer and feature encoder into shared tables, and `finish` encodes those tables under the layer
 * name.
 */
#include "core/vector_tile.h"

#include "core/simplify.h"
#include "core/tile_clip.h"

namespace ostramere {

namespace tile {

namespace {
// Tolerance 1, 2, 4, ... 2^63: far past the point where every removable
// vertex is gone.
constexpr int kMaxFitPasses = 64;
}  // namespace

// Each pass simplifies the original geometry, not the previous pass's result, and clips
// afterwards. The first pass whose largest clipped part has at most kMaxPartPoints vertices wins.
// A non-finite coordinate, a failed step or running out of passes gives none.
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
  // Without a field list the filter stays none; a given list, even an empty one, becomes a set of
  // its names.
  if (fields) filter_.emplace(fields->begin(), fields->end());
}

bool TileLayerBuilder::add(const Geometry& projected, std::int64_t fid, const mvt::PropertyMap& properties) {
  auto fitted = fit_tile_geometry(projected);
  if (!fitted) return false;
  auto commands = mvt::write_tile_geometry(*fitted);
  if (!commands) return false;
  return mvt::encode_tile_feature(tables_, filter_, std::move(*commands), fid, properties);
}

// None when no feature was added, so an empty layer produces no tile bytes.
std::optional<BuiltTile> TileLayerBuilder::finish() const {
  if (tables_.features.empty()) return std::nullopt;
  BuiltTile built;
  built.bytes = mvt::encode_tile(tables_, name_);
  built.feature_count = tables_.features.size();
  built.byte_count = built.bytes.size();
  return built;
}

}  // namespace tile

}  // namespace ostramere
