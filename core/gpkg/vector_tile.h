// Building one Mapbox Vector Tile from the features of one layer: project
// into the tile's grid, simplify and clip until every polygon part is small
// enough, write the commands and the property tables, encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/mvt/mvt_encode.h"
#include "core/geom/tile_geometry.h"

namespace ostramere {

// The bytes of a built tile (not compressed) with what the routes log.
struct BuiltTile {
  std::string bytes;
  std::size_t feature_count = 0;
  std::size_t byte_count = 0;
};

// No tile is built above this zoom, whatever the layer holds.
inline constexpr std::uint32_t kMaxVectorTileZoom = 18;

namespace tile {

// Simplifies the projected geometry (always the projected one) at tolerance
// 1, clips it to the buffered tile, and doubles the tolerance while a
// polygon part still has 65,536 points or more. None when it simplifies or
// clips away, has a coordinate that is not finite, or is still too large
// after 64 doublings (so no geometry can keep a worker busy for ever).
std::optional<Geometry> fit_tile_geometry(const Geometry& projected);

// The features of one tile layer, added one by one in tile space.
class TileLayerBuilder {
 public:
  // `fields`: none carries every property, a list only those named.
  TileLayerBuilder(std::string layer_name, const std::optional<std::vector<std::string>>& fields);

  // Fits, writes and adds one feature; false when it was left out.
  bool add(const Geometry& projected, std::int64_t fid, const mvt::PropertyMap& properties);

  // The two halves of `add` for properties read straight into tile values:
  // the commands of a feature that would be added (none when it is left
  // out), then the feature with its properties (ascending names, filtered).
  static std::optional<mvt::TileCommands> commands_for(const Geometry& projected);
  void add(mvt::TileCommands commands, std::int64_t fid, std::span<const mvt::TileProperty> properties);

  std::size_t feature_count() const { return tables_.features.size(); }
  // The encoded tile; none when no feature was added.
  std::optional<BuiltTile> finish() const;

 private:
  std::string name_;
  mvt::PropertyFilter filter_;
  mvt::TileLayerTables tables_;
};

}  // namespace tile

// The tile (x, y) at zoom z of one layer, with every property (`fields`
// none), only the named ones, or none (an empty list). No tile above zoom
// 18, below the layer's minimum zoom, outside the grid, or when nothing in
// the tile survives; the errors of the box read and of the move to WGS 84
// come back unchanged. Features that cannot be read, moved, fitted or
// written are left out silently.
Result<std::optional<BuiltTile>> build_vector_tile(const Gpkg& gpkg, const LayerInfo& layer, std::uint32_t z,
                                                   std::uint32_t x, std::uint32_t y,
                                                   const std::optional<std::vector<std::string>>& fields);

}  // namespace ostramere
