/*
 * Decodes well-known binary (plain, ISO Z/M codes in the thousands, and PostGIS-style flag bits)
 * and GeoPackage geometry blobs into `Geometry`, then derives GeoJSON, coordinate counts, bounds,
 * length, area and centroid from it. `WkbReader` walks one byte view with a single cursor,
 * checking the bytes left before each read, and recurses for multi-geometries up to `kMaxDepth`.
 * `read_gpkg_geometry` reads the GeoPackage header first and passes the bytes after its envelope
 * to `read_wkb`. Positions with a non-finite value are dropped rather than refused. The centroid
 * accumulates area, length and vertex sums together and answers from the highest dimension with a
 * non-zero weight.
 */
#include "core/geom/geometry.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace ostramere::geom {

namespace {

// Nesting limit for collections: `geometry` fails once depth passes 32, so depths 0 through 32 are
// read.
constexpr int kMaxDepth = 32;

// Copies 8 bytes with memcpy, so `p` need not be aligned, and swaps them when the data's byte
// order differs from the machine's; the caller must have checked that 8 bytes remain.
double read_double(const char* p, bool little_endian) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, p, 8);
  if (little_endian != (std::endian::native == std::endian::little)) bits = std::byteswap(bits);
  return std::bit_cast<double>(bits);
}

std::uint32_t read_u32(const char* p, bool little_endian) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);
  if (little_endian != (std::endian::native == std::endian::little)) v = std::byteswap(v);
  return v;
}

class WkbReader {
 public:
  explicit WkbReader(std::string_view data) : data_(data) {}

  // Reads one byte of order and a 4-byte type, then the body. A type of 1003 gives 1003 / 1000 = 1
  // (Z) and 1003 % 1000 = 3 (polygon); 0x80000003 gives the same through the flag bit. M is
  // recorded only so its bytes are skipped; the result keeps no M values.
  Result<Geometry> geometry(int depth) {
    if (depth > kMaxDepth) return fail("geometry nesting is too deep");
    if (remaining() < 5) return truncated();
    char order = data_[pos_];
    if (order != 0 && order != 1) return fail("bad byte order in well-known binary");
    bool le = order == 1;
    ++pos_;
    std::uint32_t raw = read_u32(data_.data() + pos_, le);
    pos_ += 4;
    bool has_z = false;
    bool has_m = false;
    // Extended (PostGIS-style) flags.
    if (raw & 0x80000000u) has_z = true;
    if (raw & 0x40000000u) has_m = true;
    // The SRID is skipped, never stored; the flag bits are already masked off before the thousands
    // are read.
    if (raw & 0x20000000u) {
      if (remaining() < 4) return truncated();
      pos_ += 4;  // embedded SRID
    }
    std::uint32_t type = raw & 0x0FFFFFFFu;
    switch (type / 1000) {
      case 0: break;
      case 1: has_z = true; break;
      case 2: has_m = true; break;
      case 3: has_z = has_m = true; break;
      // Reached for any code of 4000 or more after masking.
      default: return fail("unknown geometry type " + std::to_string(raw));
    }
    type %= 1000;
    Ctx ctx{le, has_z, has_m};
    Geometry g;
    g.has_z = has_z;
    switch (type) {
      case 1: {
        g.kind = Kind::Point;
        OST_TRY(auto c, position(ctx));
        // A point whose values are not all finite (such as a NaN empty point) ends with no
        // coordinates, which reads as an empty point.
        if (c) g.coords.push_back(*c);
        return g;
      }
      case 2: {
        g.kind = Kind::LineString;
        OST_CHECK(positions(ctx, g.coords));
        return g;
      }
      case 3:
      case 17: {  // a triangle is a polygon of one ring
        g.kind = Kind::Polygon;
        OST_CHECK(polygon_rings(ctx, g.rings));
        return g;
      }
      case 4: return multi(ctx, depth, Kind::MultiPoint, 1);
      case 5: return multi(ctx, depth, Kind::MultiLineString, 2);
      case 6: return multi(ctx, depth, Kind::MultiPolygon, 3);
      case 7: return multi(ctx, depth, Kind::GeometryCollection, 0);
      case 15:
      case 16: return multi(ctx, depth, Kind::MultiPolygon, 0);  // surfaces of polygons
      default: return fail("unsupported geometry type " + std::to_string(raw));
    }
  }

  // Never underflows: every advance of `pos_` is preceded by a check of the bytes left.
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  struct Ctx {
    bool le;
    bool has_z;
    bool has_m;
    // Bytes per position: 16 for x and y, plus 8 each for Z and M; with both it is 32.
    std::size_t width() const { return 8 * (2 + (has_z ? 1 : 0) + (has_m ? 1 : 0)); }
  };

  static std::unexpected<CoreError> truncated() { return fail("well-known binary is truncated"); }

  // The division avoids overflowing `n * min_item_size`. Example: 100 bytes left and items of at
  // least 16 bytes allow at most 6 items, so a count of 10 is refused as truncated.
  Result<std::uint32_t> count(const Ctx& ctx, std::size_t min_item_size) {
    if (remaining() < 4) return truncated();
    std::uint32_t n = read_u32(data_.data() + pos_, ctx.le);
    pos_ += 4;
    // Every item takes at least min_item_size bytes: a count the data cannot
    // hold is refused before it sizes anything.
    if (min_item_size > 0 && n > remaining() / min_item_size) return truncated();
    return n;
  }

  // One position; none when any of its values is not finite.
  Result<std::optional<Coord>> position(const Ctx& ctx) {
    if (remaining() < ctx.width()) return truncated();
    const char* p = data_.data() + pos_;
    pos_ += ctx.width();
    Coord c{read_double(p, ctx.le), read_double(p + 8, ctx.le), 0};
    if (ctx.has_z) c.z = read_double(p + 16, ctx.le);
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || (ctx.has_z && !std::isfinite(c.z))) {
      return std::optional<Coord>{};
    }
    return std::optional<Coord>{c};
  }

  // Dropped positions mean `out` can end shorter than the count read.
  Status positions(const Ctx& ctx, std::vector<Coord>& out) {
    OST_TRY(auto n, count(ctx, ctx.width()));
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      OST_TRY(auto c, position(ctx));
      if (c) out.push_back(*c);
    }
    return {};
  }

  Status polygon_rings(const Ctx& ctx, std::vector<std::vector<Coord>>& rings) {
    // Each ring needs at least its own 4-byte position count.
    OST_TRY(auto n, count(ctx, 4));
    rings.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::vector<Coord> ring;
      OST_CHECK(positions(ctx, ring));
      rings.push_back(std::move(ring));
    }
    return {};
  }

  // required: 1 point, 2 line, 3 polygon, 0 any (collections).
  Result<Geometry> multi(const Ctx& ctx, int depth, Kind kind, int required) {
    Geometry g;
    g.kind = kind;
    g.has_z = ctx.has_z;
    // Each member takes at least 5 bytes: its byte order and type.
    OST_TRY(auto n, count(ctx, 5));
    g.parts.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      OST_TRY(auto part, geometry(depth + 1));
      bool fits = required == 0 || (required == 1 && part.kind == Kind::Point) ||
                  (required == 2 && part.kind == Kind::LineString) ||
                  (required == 3 && part.kind == Kind::Polygon);
      // Surfaces (types 15 and 16) pass `required` 0, so this line narrows them to polygon members
      // only.
      if (kind == Kind::MultiPolygon && required == 0) fits = part.kind == Kind::Polygon;
      if (!fits) return fail("a member does not fit its multi-geometry");
      g.parts.push_back(std::move(part));
    }
    return g;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

// Z is written only when `has_z`; M values are never present.
json::Json position_json(const Coord& c, bool has_z) {
  json::Json a = json::Json::array({c.x, c.y});
  if (has_z) a.push_back(c.z);
  return a;
}

json::Json positions_json(const std::vector<Coord>& cs, bool has_z) {
  json::Json a = json::Json::array();
  for (const auto& c : cs) a.push_back(position_json(c, has_z));
  return a;
}

json::Json rings_json(const std::vector<std::vector<Coord>>& rings, bool has_z) {
  json::Json a = json::Json::array();
  for (const auto& r : rings) a.push_back(positions_json(r, has_z));
  return a;
}

const char* type_name(Kind kind) {
  switch (kind) {
    case Kind::Point: return "Point";
    case Kind::LineString: return "LineString";
    case Kind::Polygon: return "Polygon";
    case Kind::MultiPoint: return "MultiPoint";
    case Kind::MultiLineString: return "MultiLineString";
    case Kind::MultiPolygon: return "MultiPolygon";
    case Kind::GeometryCollection: return "GeometryCollection";
  }
  return "GeometryCollection";
}

// Shoelace sum, positive for counter-clockwise rings. A closed unit square
// (0,0),(1,0),(1,1),(0,1),(0,0) sums to 2 and gives 1. An open ring gets its closing edge added.
double ring_signed_area(const std::vector<Coord>& ring) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    sum += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
  }
  if (ring.size() > 2 && (ring.front().x != ring.back().x || ring.front().y != ring.back().y)) {
    sum += ring.back().x * ring.front().y - ring.front().x * ring.back().y;
  }
  return sum / 2;
}

// Planar length in the data's own units; Z is ignored.
double line_length(const std::vector<Coord>& cs) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < cs.size(); ++i) sum += std::hypot(cs[i + 1].x - cs[i].x, cs[i + 1].y - cs[i].y);
  return sum;
}

// Weighted sums per dimension for the centroid.
struct CentroidSums {
  // Polygon area and area-weighted centre, line length and length-weighted midpoints, and vertex
  // count with vertex sums, all filled in one pass so `centroid` can fall back a dimension.
  double area = 0, ax = 0, ay = 0;
  double len = 0, lx = 0, ly = 0;
  double n = 0, px = 0, py = 0;
};

// Every polygon also adds each ring as a line, and every line adds its vertices, so
// lower-dimension sums exist for degenerate shapes.
void accumulate(const Geometry& g, CentroidSums& s) {
  switch (g.kind) {
    case Kind::Point:
      for (const auto& c : g.coords) {
        s.n += 1;
        s.px += c.x;
        s.py += c.y;
      }
      break;
    case Kind::LineString:
      for (std::size_t i = 0; i + 1 < g.coords.size(); ++i) {
        const auto& a = g.coords[i];
        const auto& b = g.coords[i + 1];
        double l = std::hypot(b.x - a.x, b.y - a.y);
        s.len += l;
        s.lx += l * (a.x + b.x) / 2;
        s.ly += l * (a.y + b.y) / 2;
      }
      for (const auto& c : g.coords) {
        s.n += 1;
        s.px += c.x;
        s.py += c.y;
      }
      break;
    case Kind::Polygon:
      for (std::size_t r = 0; r < g.rings.size(); ++r) {
        const auto& ring = g.rings[r];
        double a = ring_signed_area(ring);
        // Exterior counts positive, holes negative, whatever their winding.
        double sign = (r == 0 ? 1.0 : -1.0) * (a < 0 ? -1.0 : 1.0);
        double cx = 0, cy = 0;
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
          double cross = ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
          cx += (ring[i].x + ring[i + 1].x) * cross;
          cy += (ring[i].y + ring[i + 1].y) * cross;
        }
        // cx / (6a) is the ring's centroid; weight by the signed area.
        if (a != 0) {
          s.area += sign * a;
          s.ax += sign * cx / 6;
          s.ay += sign * cy / 6;
        }
        std::vector<Coord> one = ring;
        Geometry line;
        line.kind = Kind::LineString;
        line.coords = std::move(one);
        accumulate(line, s);
      }
      break;
    default:
      for (const auto& part : g.parts) accumulate(part, s);
  }
}

}  // namespace

// Empty when no coordinate exists anywhere in the tree, so a collection of empty members is empty
// too.
bool Geometry::is_empty() const {
  if (!coords.empty()) return false;
  for (const auto& r : rings)
    if (!r.empty()) return false;
  for (const auto& p : parts)
    if (!p.is_empty()) return false;
  return true;
}

// Layout: "GP", a version byte that is not checked, a flags byte (bit 0 byte order, bits 1-3
// envelope kind, bit 4 empty) and a 4-byte SRS id. Envelope kinds 0-4 hold 0, 4, 6, 6 or 8
// doubles; 5-7 are refused. Kind 1 gives a WKB offset of 8 + 32 = 40.
Result<GpbHeader> read_gpb_header(std::string_view blob) {
  if (blob.size() < 8 || blob[0] != 'G' || blob[1] != 'P') return fail("not a GeoPackage geometry");
  GpbHeader h;
  auto flags = static_cast<std::uint8_t>(blob[3]);
  h.little_endian = (flags & 0x01) != 0;
  h.envelope_indicator = (flags >> 1) & 0x07;
  h.empty = (flags & 0x10) != 0;
  // The SRS id is read in the byte order the flags name.
  h.srs_id = static_cast<std::int32_t>(read_u32(blob.data() + 4, h.little_endian));
  static constexpr int kEnvelopeDoubles[] = {0, 4, 6, 6, 8};
  if (h.envelope_indicator > 4) return fail("unknown GeoPackage envelope kind");
  std::size_t n = static_cast<std::size_t>(kEnvelopeDoubles[h.envelope_indicator]);
  if (blob.size() < 8 + 8 * n) return fail("GeoPackage geometry is truncated");
  for (std::size_t i = 0; i < n; ++i) h.envelope.push_back(read_double(blob.data() + 8 + 8 * i, h.little_endian));
  h.wkb_offset = 8 + 8 * n;
  return h;
}

// Needs no full header parse: with any envelope present it reads the first four doubles in
// GeoPackage order (min x, max x, min y, max y) and averages each pair, for instance x from 2 and
// 6 gives 4.
std::optional<std::pair<double, double>> gpkg_blob_envelope_center(std::string_view blob) {
  if (blob.size() < 8 || blob[0] != 'G' || blob[1] != 'P') return std::nullopt;
  auto flags = static_cast<std::uint8_t>(blob[3]);
  if (((flags >> 1) & 0x07) == 0 || blob.size() < 40) return std::nullopt;
  bool le = (flags & 0x01) != 0;
  double min_x = read_double(blob.data() + 8, le);
  double max_x = read_double(blob.data() + 16, le);
  double min_y = read_double(blob.data() + 24, le);
  double max_y = read_double(blob.data() + 32, le);
  double x = (min_x + max_x) * 0.5;
  double y = (min_y + max_y) * 0.5;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::pair{x, y};
}

// Bytes left after the geometry are not looked at.
Result<Geometry> read_wkb(std::string_view wkb) {
  WkbReader reader(wkb);
  return reader.geometry(0);
}

Result<Geometry> read_gpkg_geometry(std::string_view blob) {
  OST_TRY(auto header, read_gpb_header(blob));
  OST_TRY(auto g, read_wkb(blob.substr(header.wkb_offset)));
  // The empty flag clears the coordinates but keeps the kind and `has_z` the WKB gave.
  if (header.empty) {
    g.coords.clear();
    g.rings.clear();
    g.parts.clear();
  }
  return g;
}

// An empty Point becomes an empty coordinate array, and empty points inside a MultiPoint are left
// out.
json::Json to_geojson(const Geometry& g) {
  json::Json out = json::Json::object();
  out["type"] = type_name(g.kind);
  switch (g.kind) {
    case Kind::Point:
      out["coordinates"] = g.coords.empty() ? json::Json::array() : position_json(g.coords[0], g.has_z);
      break;
    case Kind::LineString: out["coordinates"] = positions_json(g.coords, g.has_z); break;
    case Kind::Polygon: out["coordinates"] = rings_json(g.rings, g.has_z); break;
    case Kind::MultiPoint: {
      json::Json a = json::Json::array();
      for (const auto& p : g.parts)
        if (!p.coords.empty()) a.push_back(position_json(p.coords[0], p.has_z));
      out["coordinates"] = std::move(a);
      break;
    }
    case Kind::MultiLineString: {
      json::Json a = json::Json::array();
      for (const auto& p : g.parts) a.push_back(positions_json(p.coords, p.has_z));
      out["coordinates"] = std::move(a);
      break;
    }
    case Kind::MultiPolygon: {
      json::Json a = json::Json::array();
      for (const auto& p : g.parts) a.push_back(rings_json(p.rings, p.has_z));
      out["coordinates"] = std::move(a);
      break;
    }
    case Kind::GeometryCollection: {
      json::Json a = json::Json::array();
      for (const auto& p : g.parts) a.push_back(to_geojson(p));
      out["geometries"] = std::move(a);
      break;
    }
  }
  return out;
}

std::size_t coord_count(const Geometry& g) {
  std::size_t n = 0;
  for_each_coord(g, [&](const Coord&) { ++n; });
  return n;
}

// None when the geometry holds no coordinate; otherwise the first coordinate seeds the box and the
// rest widen it.
std::optional<Bbox> bounding_box(const Geometry& g) {
  std::optional<Bbox> box;
  for_each_coord(g, [&](const Coord& c) {
    if (!box) {
      box = Bbox{c.x, c.y, c.x, c.y};
      return;
    }
    auto& b = *box;
    b[0] = std::min(b[0], c.x);
    b[1] = std::min(b[1], c.y);
    b[2] = std::max(b[2], c.x);
    b[3] = std::max(b[3], c.y);
  });
  return box;
}

// Only lines count: polygons and points give 0, and a collection sums its members' lengths.
double length(const Geometry& g) {
  switch (g.kind) {
    case Kind::LineString: return line_length(g.coords);
    case Kind::MultiLineString:
    case Kind::GeometryCollection: {
      double sum = 0;
      for (const auto& p : g.parts) sum += length(p);
      return sum;
    }
    default: return 0;
  }
}

// Exterior minus each hole, all taken unsigned, clamped at 0 when holes outsize the exterior;
// collections sum their members.
double unsigned_area(const Geometry& g) {
  switch (g.kind) {
    case Kind::Polygon: {
      if (g.rings.empty()) return 0;
      double a = std::abs(ring_signed_area(g.rings[0]));
      for (std::size_t i = 1; i < g.rings.size(); ++i) a -= std::abs(ring_signed_area(g.rings[i]));
      return std::max(a, 0.0);
    }
    case Kind::MultiPolygon:
    case Kind::GeometryCollection: {
      double sum = 0;
      for (const auto& p : g.parts) sum += unsigned_area(p);
      return sum;
    }
    default: return 0;
  }
}

// A collection of a point and a polygon answers the polygon's area centroid; a polygon of zero
// area falls back to its outline's length-weighted centre, then to its vertex mean.
std::optional<Coord> centroid(const Geometry& g) {
  CentroidSums s;
  accumulate(g, s);
  if (s.area > 0) return Coord{s.ax / s.area, s.ay / s.area, 0};
  if (s.len > 0) return Coord{s.lx / s.len, s.ly / s.len, 0};
  if (s.n > 0) return Coord{s.px / s.n, s.py / s.n, 0};
  return std::nullopt;
}

}  // namespace ostramere::geom
