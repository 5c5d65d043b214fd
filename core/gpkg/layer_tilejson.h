// What the map asks of a layer before it draws it as vector tiles: the area
// to fit, the zoom range, the geometry type and the text fields that may
// label features; and the numeric flag of each column for styling and
// statistics.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/json/typed_write.h"

namespace ostramere {

class Gpkg;
struct LayerInfo;

// West, south, east, north: the area a layer without usable bounds reports.
inline constexpr std::array<double, 4> kWorldBounds = {-180.0, -85.0, 180.0, 85.0};
inline constexpr std::uint8_t kLayerMaxZoom = 18;

struct LayerTileJson {
  std::string source;
  std::string table;
  std::array<double, 4> bounds = kWorldBounds;
  std::uint8_t minzoom = 0;
  std::uint8_t maxzoom = kLayerMaxZoom;
  std::optional<std::string> geometry_type;
  std::vector<std::string> fields;
};

// Bounds from the catalogue, else from the R*Tree's extent moved to WGS 84,
// else the world; a failure to work them out is no error.
Result<LayerTileJson> build_layer_tilejson(const Gpkg& gpkg, const LayerInfo& layer);

// The table's columns in declared order, without the fid and geometry
// columns, each with whether its declared type names a number ("INT",
// "REAL", "FLOA", "DOUB", "NUM", "DEC" or "BOOL" anywhere, in any case).
Result<std::vector<std::pair<std::string, bool>>> numeric_columns(const Gpkg& gpkg, std::string_view table);

// The declared-type test of numeric_columns.
bool is_numeric_declared_type(std::string_view declared_type);

}  // namespace ostramere

// Bounds are [west, south, east, north]; a number that is not finite is
// written as null.
template <>
struct ostramere::json::RecordSpec<ostramere::LayerTileJson> {
  using R = ostramere::LayerTileJson;
  static constexpr std::string_view name = "TileJson";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::source>("source"),
      field<&R::table>("table"),
      field<&R::bounds>("bounds"),
      field<&R::minzoom>("minzoom"),
      field<&R::maxzoom>("maxzoom"),
      field<&R::geometry_type>("geometry_type"),
      field<&R::fields>("fields"),
  });
};
