/*
 * Encodes tile-space geometries and their properties as a one-layer vector tile.
 * write_tile_geometry turns a geometry into a type and a stream of commands and zigzag deltas. An
 * encode_tile_feature overload then moves those commands into a feature and adds its tags,
 * interning each key and value into the shared TileLayerTables. Once the features are added,
 * encode_tile writes the tables as a layer and wraps it as the tile's only layers field.
 * Coordinates saturate to 32 bits rather than overflowing.
 */
#include "core/mvt/mvt_encode.h"

#include <cmath>
#include <functional>
#include <limits>

#include <protozero/pbf_writer.hpp>

namespace ostramere::mvt {

namespace {

constexpr std::uint32_t kMoveTo = 1;
constexpr std::uint32_t kLineTo = 2;
constexpr std::uint32_t kClosePath = 7;
// A command's count has 29 bits.
constexpr std::size_t kMaxCount = (std::size_t{1} << 29) - 1;

// NaN becomes 0 and out-of-range values clamp to the int32 limits; callers pass floored values, so
// the final cast drops no fraction.
std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::int32_t saturating_sub(std::int32_t a, std::int32_t b) {
  // Subtracting in 64 bits keeps the true difference: INT32_MAX minus -1 is 2^31, which clamps to
  // INT32_MAX instead of overflowing.
  std::int64_t d = static_cast<std::int64_t>(a) - b;
  if (d > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (d < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

std::uint32_t zigzag(std::int32_t d) {
  // Small magnitudes stay small varints: 0, -1, 1, -2 map to 0, 1, 2, 3, because d >> 31 is all
  // ones for a negative d.
  return (static_cast<std::uint32_t>(d) << 1) ^ static_cast<std::uint32_t>(d >> 31);
}

std::uint32_t command(std::uint32_t id, std::size_t count) {
  // The count fills the upper 29 bits: MoveTo with count 1 is 9, and LineTo with count 3 is 26.
  return (static_cast<std::uint32_t>(count) << 3) | id;
}

// The cursor starts at the origin and is shared by every part written through one writer, so each
// point is a delta from the last point written, across lines and rings alike.
class CommandWriter {
 public:
  explicit CommandWriter(std::vector<std::uint32_t>& out) : out_(out) {}

  void point(const tile::Point& p) {
    // x is floored while y rounds up, so 10.3 gives x 10 and y 11.
    const std::int32_t x = saturate(std::floor(p.x));
    // Rounded upwards: 4096 - floor(4096 - y).
    const std::int32_t y = saturate(tile::kExtent - std::floor(tile::kExtent - p.y));
    out_.push_back(zigzag(saturating_sub(x, cx_)));
    out_.push_back(zigzag(saturating_sub(y, cy_)));
    cx_ = x;
    cy_ = y;
  }
  void op(std::uint32_t id, std::size_t count) { out_.push_back(command(id, count)); }

 private:
  std::vector<std::uint32_t>& out_;
  std::int32_t cx_ = 0;
  std::int32_t cy_ = 0;
};

GeomType type_of(tile::Kind kind) {
  switch (kind) {
    case tile::Kind::Point:
    case tile::Kind::MultiPoint: return GeomType::Point;
    case tile::Kind::LineString:
    case tile::Kind::MultiLineString: return GeomType::LineString;
    case tile::Kind::Polygon:
    case tile::Kind::MultiPolygon: return GeomType::Polygon;
    case tile::Kind::Collection: return GeomType::Unknown;
  }
  return GeomType::Unknown;
}

// The non-collection members of a geometry, nested collections flattened.
void flatten(const tile::Geometry& g, std::vector<const tile::Geometry*>& out) {
  if (g.kind != tile::Kind::Collection) {
    out.push_back(&g);
    return;
  }
  for (const auto& part : g.parts) flatten(part, out);
}

// Multi-lines, multi-polygons and collections fall to the default and draw when any part does; a
// polygon draws when it has any ring, whatever the ring's size.
bool draws_something(const tile::Geometry& g) {
  switch (g.kind) {
    case tile::Kind::Point:
    case tile::Kind::MultiPoint:
    case tile::Kind::LineString: return !g.points.empty();
    case tile::Kind::Polygon: return !g.rings.empty();
    default: {
      for (const auto& part : g.parts)
        if (draws_something(part)) return true;
      return false;
    }
  }
}

bool write_line(CommandWriter& w, const std::vector<tile::Point>& points) {
  // A line needs two points, and its LineTo count is size - 1. Four points write MoveTo(1), one
  // pair, LineTo(3) and three pairs, which is 10 integers.
  if (points.size() < 2 || points.size() - 1 > kMaxCount) return false;
  w.op(kMoveTo, 1);
  w.point(points[0]);
  w.op(kLineTo, points.size() - 1);
  for (std::size_t i = 1; i < points.size(); ++i) w.point(points[i]);
  return true;
}

bool write_polygon(CommandWriter& w, const tile::Geometry& polygon) {
  for (const auto& ring : polygon.rings) {
    // The ring's last point is not written, because ClosePath ends the ring at its start: a
    // 5-point closed square writes MoveTo(1), LineTo(3), ClosePath(1).
    if (ring.size() < 3 || ring.size() > kMaxCount) return false;
    w.op(kMoveTo, 1);
    w.point(ring[0]);
    w.op(kLineTo, ring.size() - 2);
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) w.point(ring[i]);
    w.op(kClosePath, 1);
  }
  return true;
}

bool write_simple(CommandWriter& w, const tile::Geometry& g) {
  switch (g.kind) {
    case tile::Kind::Point:
    case tile::Kind::MultiPoint: {
      // Empty points are a success with nothing written; write_tile_geometry then reports the type
      // as Unknown.
      if (g.points.empty()) return true;
      if (g.points.size() > kMaxCount) return false;
      w.op(kMoveTo, g.points.size());
      for (const auto& p : g.points) w.point(p);
      return true;
    }
    case tile::Kind::LineString: return g.points.empty() || write_line(w, g.points);
    case tile::Kind::MultiLineString:
      // Empty lines are skipped, but a one-point line fails the whole geometry.
      for (const auto& line : g.parts)
        if (!line.points.empty() && !write_line(w, line.points)) return false;
      return true;
    case tile::Kind::Polygon: return write_polygon(w, g);
    case tile::Kind::MultiPolygon:
      for (const auto& polygon : g.parts)
        if (!write_polygon(w, polygon)) return false;
      return true;
    case tile::Kind::Collection: return false;
  }
  return false;
}

}  // namespace

// For a collection, the type is that of the last member that draws something, and only members of
// that type are written: a Point followed by a LineString gives a LineString, and the point is
// dropped. When nothing draws, the result is empty Unknown commands rather than a failure.
std::optional<TileCommands> write_tile_geometry(const tile::Geometry& g) {
  TileCommands out;
  CommandWriter w(out.geometry);
  if (g.kind != tile::Kind::Collection) {
    if (!write_simple(w, g)) return std::nullopt;
    out.type = out.geometry.empty() ? GeomType::Unknown : type_of(g.kind);
    return out;
  }
  std::vector<const tile::Geometry*> members;
  flatten(g, members);
  for (const auto* m : members)
    if (draws_something(*m)) out.type = type_of(m->kind);
  if (out.type == GeomType::Unknown) return out;
  for (const auto* m : members) {
    if (type_of(m->kind) != out.type) continue;
    if (!write_simple(w, *m)) return std::nullopt;
  }
  return out;
}

// Each alternative mixes in its own constant. Variant equality already tells an int 1 from a
// double 1.0, so they count as different table values.
std::size_t TileValueHash::operator()(const TileValue& v) const {
  return std::visit(
      [](const auto& x) -> std::size_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, double>) {
          // 0.0 and -0.0 are equal, so they must hash alike.
          return std::hash<double>{}(x == 0.0 ? 0.0 : x) ^ 0x9e3779b97f4a7c15ULL;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::hash<std::int64_t>{}(x) ^ 0x517cc1b727220a95ULL;
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? 0x2545F4914F6CDD1DULL : 0x27BB2EE687B0B0FDULL;
        } else {
          return std::hash<std::string>{}(x);
        }
      },
      v);
}

// Unsigned values up to INT64_MAX stay integers, and larger ones become doubles, so 2^64 - 1 is
// stored as 1.8446744073709552e19. Null, arrays and objects give none, and that property is left
// out.
std::optional<TileValue> tile_value_of(const json::Json& value) {
  using V = json::Json::value_t;
  switch (value.type()) {
    case V::boolean: return TileValue{value.get<bool>()};
    case V::number_integer: return TileValue{value.get<std::int64_t>()};
    case V::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return TileValue{static_cast<std::int64_t>(u)};
      return TileValue{static_cast<double>(u)};
    }
    case V::number_float: return TileValue{value.get<double>()};
    case V::string: return TileValue{value.get_ref<const std::string&>()};
    default: return std::nullopt;
  }
}

namespace {

// Indices are list positions assigned at first sight: tags a=1 and b=1 on the first feature give
// keys a, b, values 1, and tags 0, 0, 1, 0.
void add_tag(TileLayerTables& tables, TileFeature& feature, std::string_view name, const TileValue& value) {
  auto key_it = tables.key_index.find(name);
  if (key_it == tables.key_index.end()) {
    key_it = tables.key_index.emplace(std::string(name), static_cast<std::uint32_t>(tables.keys.size())).first;
    tables.keys.emplace_back(name);
  }
  auto value_it = tables.value_index.find(value);
  if (value_it == tables.value_index.end()) {
    value_it = tables.value_index.emplace(value, static_cast<std::uint32_t>(tables.values.size())).first;
    tables.values.push_back(value);
  }
  feature.tags.push_back(key_it->second);
  feature.tags.push_back(value_it->second);
}

TileFeature start_feature(TileCommands& commands, std::int64_t fid) {
  TileFeature feature;
  // A negative id wraps, so -1 is written as 2^64 - 1.
  feature.id = static_cast<std::uint64_t>(fid);
  feature.type = commands.type;
  feature.geometry = std::move(commands.geometry);
  return feature;
}

}  // namespace

// Commands with no geometry add nothing and return false. When a filter is present, only the names
// it contains are tagged, and values with no tile form are skipped.
bool encode_tile_feature(TileLayerTables& tables, const PropertyFilter& filter, TileCommands commands,
                         std::int64_t fid, const PropertyMap& properties) {
  if (commands.geometry.empty()) return false;
  TileFeature feature = start_feature(commands, fid);
  for (const auto& [name, json_value] : properties) {
    if (filter && !filter->contains(name)) continue;
    auto value = tile_value_of(json_value);
    if (!value) continue;
    add_tag(tables, feature, name, *value);
  }
  tables.features.push_back(std::move(feature));
  return true;
}

bool encode_tile_feature(TileLayerTables& tables, TileCommands commands, std::int64_t fid,
                         std::span<const TileProperty> properties) {
  if (commands.geometry.empty()) return false;
  TileFeature feature = start_feature(commands, fid);
  feature.tags.reserve(properties.size() * 2);
  for (const auto& p : properties) add_tag(tables, feature, p.name, p.value);
  tables.features.push_back(std::move(feature));
  return true;
}

std::string encode_tile(const TileLayerTables& tables, const std::string& layer_name) {
  std::string layer;
  {
    protozero::pbf_writer w(layer);
    w.add_string(field::layer_name, layer_name);
    for (const auto& f : tables.features) {
      protozero::pbf_writer fw(w, field::layer_features);
      fw.add_uint64(field::feature_id, f.id);
      fw.add_packed_uint32(field::feature_tags, f.tags.begin(), f.tags.end());
      fw.add_enum(field::feature_type, static_cast<std::int32_t>(f.type));
      fw.add_packed_uint32(field::feature_geometry, f.geometry.begin(), f.geometry.end());
    }
    for (const auto& key : tables.keys) w.add_string(field::layer_keys, key);
    for (const auto& value : tables.values) {
      protozero::pbf_writer vw(w, field::layer_values);
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) vw.add_string(field::value_string, x);
            else if constexpr (std::is_same_v<T, double>) vw.add_double(field::value_double, x);
            else if constexpr (std::is_same_v<T, std::int64_t>) vw.add_int64(field::value_int, x);
            else vw.add_bool(field::value_bool, x);
          },
          value);
    }
    w.add_uint32(field::layer_extent, static_cast<std::uint32_t>(tile::kExtent));
    w.add_uint32(field::layer_version, 2);
  }
  // The tile is the layer behind one key and length: sized exactly up front.
  std::size_t length_bytes = 1;
  // Counts the varint bytes of the layer length: a 300-byte layer needs 2, so the tile holds 1 + 2
  // + 300 bytes.
  for (std::size_t n = layer.size(); n >= 0x80; n >>= 7) ++length_bytes;
  std::string tile;
  tile.reserve(1 + length_bytes + layer.size());
  protozero::pbf_writer tw(tile);
  tw.add_message(field::tile_layers, layer);
  return tile;
}

}  // namespace ostramere::mvt
