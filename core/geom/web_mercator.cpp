/*
 * Converts WGS 84 degrees to Web Mercator metres and builds boxes in those metres. mercator_x and
 * mercator_y project single coordinates, and mercator_y clamps latitude first. mercator_bounds
 * projects a whole box. snap_mercator_extent builds on mercator_bounds and widens the result to a
 * grid of tile blocks. tile_bounds_mercator works out one tile's box directly from its address,
 * without projecting any degrees.
 */
#include "core/geom/web_mercator.h"

#include <algorithm>
#include <cmath>

namespace ostramere {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kEarthRadius = 6378137.0;
constexpr double kWorldWidth = 40075016.68557849;

}  // namespace

// ldexp divides by 2^z exactly, with no pow call and no integer shift that could overflow.
double mercator_resolution(unsigned z) { return std::ldexp(156543.03392804, -static_cast<int>(z)); }

double mercator_x(double longitude) { return longitude * kDegToRad * kEarthRadius; }

double mercator_y(double latitude) {
  double lat = std::clamp(latitude, -kMercatorMaxLatitude, kMercatorMaxLatitude);
  return std::log(std::tan(lat * kDegToRad * 0.5 + 0.7853981633974483)) * kEarthRadius;
}

std::array<double, 4> mercator_bounds(const std::array<double, 4>& box) {
  const double xw = mercator_x(box[0]), xe = mercator_x(box[2]);
  const double ys = mercator_y(box[1]), yn = mercator_y(box[3]);
  // min and max order the corners, so a box given with west > east or south > north still yields
  // xmin <= xmax and ymin <= ymax.
  return {std::min(xw, xe), std::min(ys, yn), std::max(xw, xe), std::max(ys, yn)};
}

std::array<double, 4> within_mercator_latitudes(std::array<double, 4> box) {
  // Only the latitudes (south at 1, north at 3) are clamped; the longitudes pass through
  // unchanged.
  for (std::size_t i : {1, 3}) box[i] = std::clamp(box[i], -kMercatorMaxLatitude, kMercatorMaxLatitude);
  return box;
}

std::array<double, 4> snap_mercator_extent(const std::array<double, 4>& box, unsigned max_zoom, unsigned levels) {
  const auto [x0, y0, x1, y1] = mercator_bounds(box);
  // Example: max_zoom 0 and levels 0 give cell = 156543.03392804 × 256 ≈ 40075016.69, one
  // whole-world tile.
  const double cell = std::ldexp(mercator_resolution(max_zoom) * 256.0, static_cast<int>(levels));
  // Shifting by the half world puts the origin on the world's west and south edges, so the floor
  // and ceil land on tile-grid lines.
  constexpr double o = kMercatorHalfWorld;
  return {std::floor((x0 + o) / cell) * cell - o, std::floor((y0 + o) / cell) * cell - o,
          std::ceil((x1 + o) / cell) * cell - o, std::ceil((y1 + o) / cell) * cell - o};
}

std::array<double, 4> tile_bounds_mercator(std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  // Example: z=1, x=0, y=0 gives size ≈ 20037508.34 and the box (-20037508.34, 0, 0, 20037508.34),
  // the north-west quarter.
  const double size = std::ldexp(kWorldWidth, -static_cast<int>(z));
  const double minx = static_cast<double>(x) * size - kMercatorHalfWorld;
  const double maxy = kMercatorHalfWorld - static_cast<double>(y) * size;
  return {minx, maxy - size, minx + size, maxy};
}

}  // namespace ostramere
