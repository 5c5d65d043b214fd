/*
 * Maps tile addresses and geographic positions into the 4096-unit grid of one tile and projects
 * stored geometries there. The size of the address grid comes from tile_context: n = 2^z, capped
 * at kMaxAddressZoom. project_to_tile then maps each position relative to the tile's column and
 * row. project_geometry_to_tile walks a stored geometry recursively and rebuilds it in tile kinds,
 * with the multi-point layout flattened.
 */
#include "core/geom/tile_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostramere::tile {

namespace {
constexpr double kMaxLatitude = 85.05112878;
constexpr double kDegreesPerRadian = 57.29577951308232;
}  // namespace

bool tile_address_in_grid(std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  if (z > kMaxAddressZoom) return false;
  // The shift is done in 64 bits so that a large z cannot overflow before the zoom check has
  // limited it.
  const std::uint64_t n = std::uint64_t{1} << z;
  return x < n && y < n;
}

TileContext tile_context(std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  // n is the number of tiles per axis. For example, z = 3 gives n = 8.
  return {std::ldexp(1.0, static_cast<int>(std::min(z, kMaxAddressZoom))), static_cast<double>(x),
          static_cast<double>(y)};
}

std::array<double, 4> tile_bounds_mercator(std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  constexpr double kWorld = 40075016.68557849;
  constexpr double kHalf = 20037508.342789244;
  // At z = 0, x = 0, y = 0 the size is the whole world, so the box runs from -kHalf to kHalf on
  // both axes. Rows count downward from maxy.
  const double size = kWorld / std::ldexp(1.0, static_cast<int>(std::min(z, kMaxAddressZoom)));
  const double minx = static_cast<double>(x) * size - kHalf;
  const double maxy = kHalf - static_cast<double>(y) * size;
  const double miny = maxy - size;
  const double maxx = minx + size;
  return {minx, miny, maxx, maxy};
}

double tile_row_latitude(double t, double n) {
  // Row edge t = 0 gives the northern limit and t = n/2 gives the equator. Rows grow southward.
  return std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * t / n))) * kDegreesPerRadian;
}

std::array<double, 4> tile_box_degrees(const TileContext& ctx) {
  const double west = ctx.x / ctx.n * 360.0 - 180.0;
  const double east = (ctx.x + 1.0) / ctx.n * 360.0 - 180.0;
  const double north = tile_row_latitude(ctx.y, ctx.n);
  const double south = tile_row_latitude(ctx.y + 1.0, ctx.n);
  return {west, south, east, north};
}

std::array<double, 4> grown_tile_box_degrees(const TileContext& ctx) {
  auto [west, south, east, north] = tile_box_degrees(ctx);
  // 0.015625 is 1/64, the same margin as kClipMin and kClipMax (64 of 4096).
  const double dx = (east - west) * 0.015625;
  const double dy = (north - south) * 0.015625;
  return {west - dx, south - dy, east + dx, north + dy};
}

Point project_to_tile(double lon, double lat, const TileContext& ctx) {
  // Clamping keeps tan finite at the poles. Positions outside the tile land outside 0..4096 and
  // are left for clipping.
  const double phi = std::clamp(lat, -kMaxLatitude, kMaxLatitude);
  // With n = 1 and x = 0, longitude -180 maps to 0 and longitude 0 maps to 2048.
  const double tx = ((lon + 180.0) / 360.0 * ctx.n - ctx.x) * kExtent;
  const double ty =
      ((1.0 - std::asinh(std::tan(phi * std::numbers::pi / 180.0)) / std::numbers::pi) * 0.5 * ctx.n - ctx.y) *
      kExtent;
  return {tx, ty};
}

namespace {

Kind kind_of(geom::Kind k) {
  switch (k) {
    case geom::Kind::Point: return Kind::Point;
    case geom::Kind::LineString: return Kind::LineString;
    case geom::Kind::Polygon: return Kind::Polygon;
    case geom::Kind::MultiPoint: return Kind::MultiPoint;
    case geom::Kind::MultiLineString: return Kind::MultiLineString;
    case geom::Kind::MultiPolygon: return Kind::MultiPolygon;
    case geom::Kind::GeometryCollection: return Kind::Collection;
  }
  // Reached only for a value outside the named kinds.
  return Kind::Collection;
}

std::vector<Point> project_points(const std::vector<geom::Coord>& coords, const TileContext& ctx) {
  std::vector<Point> out;
  out.reserve(coords.size());
  for (const auto& c : coords) out.push_back(project_to_tile(c.x, c.y, ctx));
  return out;
}

}  // namespace

Geometry project_geometry_to_tile(const geom::Geometry& g, const TileContext& ctx) {
  // A stored multi-point keeps each position as a point member; in tile
  // space its positions are the multi-point's own points, as the encoder
  // reads them.
  if (g.kind == geom::Kind::MultiPoint) {
    Geometry out{Kind::MultiPoint, {}, {}, {}};
    for (const auto& part : g.parts)
      for (const auto& c : part.coords) out.points.push_back(project_to_tile(c.x, c.y, ctx));
    return out;
  }
  Geometry out{kind_of(g.kind), project_points(g.coords, ctx), {}, {}};
  out.rings.reserve(g.rings.size());
  for (const auto& ring : g.rings) out.rings.push_back(project_points(ring, ctx));
  out.parts.reserve(g.parts.size());
  for (const auto& part : g.parts) out.parts.push_back(project_geometry_to_tile(part, ctx));
  return out;
}

}  // namespace ostramere::tile
