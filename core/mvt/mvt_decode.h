// The four messages of a Mapbox Vector Tile (version 2.1 schema) and the
// reader of a tile's protobuf bytes into them. The encoder writes the same
// field numbers; the MBTiles reader decodes one tile to learn its layers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace ostramere::mvt {

enum class GeomType : std::int32_t { Unknown = 0, Point = 1, LineString = 2, Polygon = 3 };

// Field numbers of the schema.
namespace field {
inline constexpr std::uint32_t tile_layers = 3;
inline constexpr std::uint32_t layer_name = 1;
inline constexpr std::uint32_t layer_features = 2;
inline constexpr std::uint32_t layer_keys = 3;
inline constexpr std::uint32_t layer_values = 4;
inline constexpr std::uint32_t layer_extent = 5;
inline constexpr std::uint32_t layer_version = 15;
inline constexpr std::uint32_t feature_id = 1;
inline constexpr std::uint32_t feature_tags = 2;
inline constexpr std::uint32_t feature_type = 3;
inline constexpr std::uint32_t feature_geometry = 4;
inline constexpr std::uint32_t value_string = 1;
inline constexpr std::uint32_t value_float = 2;
inline constexpr std::uint32_t value_double = 3;
inline constexpr std::uint32_t value_int = 4;
inline constexpr std::uint32_t value_uint = 5;
inline constexpr std::uint32_t value_sint = 6;
inline constexpr std::uint32_t value_bool = 7;
}  // namespace field

// Every field is optional on the wire; a Value may set several.
struct Value {
  std::optional<std::string> string_value;
  std::optional<float> float_value;
  std::optional<double> double_value;
  std::optional<std::int64_t> int_value;
  std::optional<std::uint64_t> uint_value;
  std::optional<std::int64_t> sint_value;
  std::optional<bool> bool_value;
  bool operator==(const Value&) const = default;
};

struct Feature {
  std::optional<std::uint64_t> id;
  std::vector<std::uint32_t> tags;
  // Any number read is kept, known or not.
  std::optional<std::int32_t> type;
  std::vector<std::uint32_t> geometry;
};

struct Layer {
  std::string name;
  std::vector<Feature> features;
  std::vector<std::string> keys;
  std::vector<Value> values;
  // No default is put in when the tile leaves it out.
  std::optional<std::uint32_t> extent;
  std::uint32_t version = 1;
};

struct Tile {
  std::vector<Layer> layers;
};

// Uncompressed tile bytes to their layers, or the first malformed byte's
// complaint (nothing decoded so far is kept). Empty input is a tile with no
// layers; unknown fields are skipped by their wire type.
Result<std::vector<Layer>> decode_mvt_tile(std::string_view bytes);

}  // namespace ostramere::mvt
