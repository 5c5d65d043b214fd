// Planar geometries as GeoPackages store them: the GeoPackage binary header,
// well-known binary (2D, Z, M and ZM, ISO and extended forms), GeoJSON
// output and the few planar measures the readers of layers need.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/json/json_write.h"

namespace ostramere::geom {

// One position. z is kept only for geometries that carry it (has_z); M values
// are read and dropped. A position whose x, y (or z when carried) is not
// finite never gets into a geometry: the reader drops it.
struct Coord {
  double x = 0;
  double y = 0;
  double z = 0;
};

enum class Kind { Point, LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon, GeometryCollection };

struct Geometry {
  Kind kind = Kind::Point;
  bool has_z = false;
  // Point: none (empty) or one position; LineString: its positions.
  std::vector<Coord> coords;
  // Polygon: exterior ring first, then the holes.
  std::vector<std::vector<Coord>> rings;
  // Multi-geometries and collections: their members.
  std::vector<Geometry> parts;

  bool is_empty() const;
};

// Box as min x, min y, max x, max y.
using Bbox = std::array<double, 4>;

// What the GeoPackage binary header says.
struct GpbHeader {
  bool little_endian = true;
  // 0 none, 1 xy, 2 xyz, 3 xym, 4 xyzm.
  int envelope_indicator = 0;
  bool empty = false;
  std::int32_t srs_id = 0;
  // min x, max x, min y, max y (then z, m pairs when present).
  std::vector<double> envelope;
  // Where the well-known binary starts.
  std::size_t wkb_offset = 0;
};

// The header of a GeoPackage geometry blob, or an error for a blob that is
// not one ("GP" magic, known envelope kind, long enough).
Result<GpbHeader> read_gpb_header(std::string_view blob);

// Centre of the header's envelope: at least 8 bytes beginning "GP", a
// non-zero envelope indicator and 40 bytes; the first four numbers (min x,
// max x, min y, max y) in the header's byte order. None otherwise, and none
// when the centre is not finite.
std::optional<std::pair<double, double>> gpkg_blob_envelope_center(std::string_view blob);

// Well-known binary to a geometry. Nested collections deeper than 32 levels,
// counts larger than the bytes left and curve types are refused.
Result<Geometry> read_wkb(std::string_view wkb);

// A GeoPackage geometry blob (header, then well-known binary). A blob whose
// header flags it empty answers an empty geometry of the WKB's kind.
Result<Geometry> read_gpkg_geometry(std::string_view blob);

// GeoJSON geometry object: "type" then "coordinates" (or "geometries").
json::Json to_geojson(const Geometry& geometry);

// Every position in the fixed traversal order: a point's position, a line's
// positions in order, a polygon's exterior then its holes, members of a
// multi-geometry or collection one after another, recursively.
template <class F>
void for_each_coord(Geometry& g, F&& f) {
  for (auto& c : g.coords) f(c);
  for (auto& ring : g.rings)
    for (auto& c : ring) f(c);
  for (auto& part : g.parts) for_each_coord(part, f);
}
template <class F>
void for_each_coord(const Geometry& g, F&& f) {
  for (const auto& c : g.coords) f(c);
  for (const auto& ring : g.rings)
    for (const auto& c : ring) f(c);
  for (const auto& part : g.parts) for_each_coord(part, f);
}

std::size_t coord_count(const Geometry& g);

// Smallest box around every position; none for an empty geometry.
std::optional<Bbox> bounding_box(const Geometry& g);

// Sum of segment lengths of the lineal members.
double length(const Geometry& g);
// Unsigned area of the polygonal members (exterior minus holes).
double unsigned_area(const Geometry& g);
// Centroid by the members of the highest dimension that have a measure
// (area, else length, else the mean of the points); none when empty.
std::optional<Coord> centroid(const Geometry& g);

}  // namespace ostramere::geom
