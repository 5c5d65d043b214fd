// Writing one Mapbox Vector Tile layer: the command encoding of tile-space
// geometries, the feature, key and value tables of a layer, and the
// protobuf bytes of a tile holding that one layer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/json/json_write.h"
#include "core/mvt/mvt_decode.h"
#include "core/geom/tile_geometry.h"

namespace ostramere::mvt {

// The command integers of one feature and the geometry type they draw.
struct TileCommands {
  std::vector<std::uint32_t> geometry;
  GeomType type = GeomType::Unknown;
};

// Command encoding (MoveTo, LineTo, ClosePath with zigzag deltas from a
// cursor that starts at 0,0 and carries over between parts). x is floored,
// y rounded upwards; both saturate to 32 bits. Rings are written in the
// direction they come in, without their closing point. None for a line of
// fewer than 2 points or a ring of fewer than 3. A collection writes only
// its members of one geometry type (the type of its last member that draws
// anything), so the feature stays readable for every decoder. An empty
// geometry gives an empty command list.
std::optional<TileCommands> write_tile_geometry(const tile::Geometry& g);

// A property value as kept in a tile: text, 64-bit float, signed integer or
// boolean. Equal only when of one kind and equal content (1 and 1.0 differ).
using TileValue = std::variant<std::string, double, std::int64_t, bool>;

struct TileValueHash {
  std::size_t operator()(const TileValue& v) const;
};

// Properties of a feature, ordered by name.
using PropertyMap = std::map<std::string, json::Json>;

// Hashes texts and views alike, so a name is looked up without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Which properties a tile carries: none means every one; otherwise only the
// named ones (an empty set carries none).
using PropertyFilter = std::optional<std::unordered_set<std::string>>;

// One property already in its tile form.
struct TileProperty {
  std::string_view name;
  TileValue value;
};

struct TileFeature {
  std::uint64_t id = 0;
  std::vector<std::uint32_t> tags;
  GeomType type = GeomType::Unknown;
  std::vector<std::uint32_t> geometry;
};

// The tables of one layer being built: features in order of addition, keys
// and values in order of first use, each found again through a hash map.
struct TileLayerTables {
  std::vector<TileFeature> features;
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> key_index;
  std::vector<TileValue> values;
  std::unordered_map<TileValue, std::uint32_t, TileValueHash> value_index;
};

// The value a JSON property becomes; none for null, arrays and objects.
// Integers above the signed 64-bit range become floats.
std::optional<TileValue> tile_value_of(const json::Json& value);

// Adds one feature unless its command list is empty. The fid is written as
// its 64-bit two's complement. Properties the filter leaves out, and those
// without a tile value, add no tag and no key. True when it was added.
bool encode_tile_feature(TileLayerTables& tables, const PropertyFilter& filter, TileCommands commands,
                         std::int64_t fid, const PropertyMap& properties);

// The same for properties already converted and filtered: `properties` in
// ascending name order, each name once. Gives the tables the JSON form gives.
bool encode_tile_feature(TileLayerTables& tables, TileCommands commands, std::int64_t fid,
                         std::span<const TileProperty> properties);

// The protobuf bytes of a tile holding one layer with these tables, the
// given name, extent 4096 and version 2.
std::string encode_tile(const TileLayerTables& tables, const std::string& layer_name);

}  // namespace ostramere::mvt
