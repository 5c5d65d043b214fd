// Web Mercator tile addressing (XYZ, row 0 at the north edge) and the
// mapping of WGS 84 degrees into one tile's grid.
#pragma once

#include <array>
#include <cstdint>

#include "core/geom/geometry.h"
#include "core/geom/tile_geometry.h"

namespace ostramere::tile {

// No route serves a tile above this zoom; checked before 2^z is formed.
inline constexpr std::uint32_t kMaxAddressZoom = 30;

// z within 0..30 and x, y inside the 2^z grid.
bool tile_address_in_grid(std::uint32_t z, std::uint32_t x, std::uint32_t y);

// n = 2^z, x and y as doubles, handed to every projection step. Only made
// for z up to 30.
struct TileContext {
  double n;
  double x;
  double y;
};
TileContext tile_context(std::uint32_t z, std::uint32_t x, std::uint32_t y);

// The tile's box in Web Mercator metres as (minx, miny, maxx, maxy), in
// double precision and in the order the raster and web routes share: size =
// 40075016.68557849 / 2^z, minx = x * size - 20037508.342789244, maxy =
// 20037508.342789244 - y * size. Only for addresses inside the grid.
std::array<double, 4> tile_bounds_mercator(std::uint32_t z, std::uint32_t x, std::uint32_t y);

// Latitude in degrees of a tile row edge t (may be fractional).
double tile_row_latitude(double t, double n);

// The tile's box in degrees as (west, south, east, north).
std::array<double, 4> tile_box_degrees(const TileContext& ctx);
// The box grown by 1/64 of its width on the west and east sides and of its
// height on the south and north sides.
std::array<double, 4> grown_tile_box_degrees(const TileContext& ctx);

// One WGS 84 position in tile space. Latitude is clamped to the Mercator
// limit; longitude is not.
Point project_to_tile(double lon, double lat, const TileContext& ctx);

// A WGS 84 geometry in tile space: every position mapped on its own, the
// structure unchanged (z values are dropped).
Geometry project_geometry_to_tile(const geom::Geometry& g, const TileContext& ctx);

}  // namespace ostramere::tile
