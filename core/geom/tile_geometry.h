// Geometries in the integer grid of one vector tile: x grows to the east, y
// to the south, (0, 0) is the tile's north-west corner and the tile spans
// 0..4096 on both axes. Coordinates stay doubles until they are written.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace ostramere::tile {

inline constexpr double kExtent = 4096.0;
// The tile plus 1/64 of the extent on every side.
inline constexpr double kClipMin = -64.0;
inline constexpr double kClipMax = 4160.0;
// A polygon part must stay below this many points to be written.
inline constexpr std::size_t kMaxPartPoints = 65535;

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

enum class Kind { Point, LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon, Collection };

// Same layout as the stored geometries: points of a point, multi-point or
// line string; rings of a polygon (exterior first, each closed: its last
// point repeats its first); members of the multi kinds and collections.
struct Geometry {
  Kind kind = Kind::Point;
  std::vector<Point> points;
  std::vector<std::vector<Point>> rings;
  std::vector<Geometry> parts;
};

struct Rect {
  double minx, miny, maxx, maxy;
};

// Smallest rectangle around every point; none for an empty geometry.
std::optional<Rect> bounding_rect(const Geometry& g);

// Points of a polygon's rings together (closing points counted); the
// largest such count over the polygons of a multi-polygon or the members of
// a collection; 0 for every other kind.
std::size_t largest_part_vertex_count(const Geometry& g);

// False when any coordinate is NaN or infinite.
bool all_finite(const Geometry& g);

}  // namespace ostramere::tile
