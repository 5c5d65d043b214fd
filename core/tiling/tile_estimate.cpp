/*
 * Maps longitude and latitude to XYZ tile indexes on the Web Mercator grid and counts, zoom by
 * zoom, the rectangle of tiles between a box's north-west and south-east corners.
 */
#include "core/tiling/tile_estimate.h"

#include <algorithm>
#include <cmath>

#include "core/geom/web_mercator.h"

namespace ostramere {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
constexpr unsigned kTopCountedZoom = 22;

// floor(value) within 0 .. n − 1, NaN as 0, without an undefined cast.
std::uint32_t grid_index(double value, double n) {
  // !(value > 0) catches negatives and NaN alike, so the cast never sees them; the min with n − 1
  // puts the east and south edges in the last tile.
  if (!(value > 0)) return 0;
  const double last = n - 1;
  return static_cast<std::uint32_t>(std::min(std::floor(value), last));
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> lonlat_to_tile(double latitude, double longitude, unsigned zoom) {
  const double lat = std::clamp(latitude, -kMercatorMaxLatitude, kMercatorMaxLatitude);
  const double m = std::asinh(std::tan(lat * kDegToRad));
  const double n = std::ldexp(1.0, static_cast<int>(zoom));
  // Example at zoom 1 for latitude 0, longitude 0: n = 2, the column is 180 / 360 × 2 = 1 and the
  // row is (1 − 0) × 0.5 × 2 = 1, so the tile is (1, 1).
  return {grid_index((longitude + 180) / 360 * n, n), grid_index((1 - m / kPi) * 0.5 * n, n)};
}

std::uint64_t count_tiles(const std::array<double, 4>& box, unsigned min_zoom, unsigned max_zoom) {
  const unsigned top = std::min(max_zoom, kTopCountedZoom);
  std::uint64_t total = 0;
  for (unsigned z = min_zoom; z <= top; ++z) {
    const auto [c0, r0] = lonlat_to_tile(box[3], box[0], z);
    const auto [c1, r1] = lonlat_to_tile(box[1], box[2], z);
    const std::uint64_t columns = c1 < c0 ? 1 : std::uint64_t{c1} - c0 + 1;
    const std::uint64_t rows = r1 < r0 ? 1 : std::uint64_t{r1} - r0 + 1;
    total += columns * rows;
  }
  return total;
}

}  // namespace ostramere
