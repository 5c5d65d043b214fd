// Web Mercator (EPSG:3857) metres of the 256-pixel XYZ tile grid: ground
// resolution per zoom, the projection of WGS 84 degrees, warp extents
// snapped to whole blocks of tiles and the box of one tile.
#pragma once

#include <array>
#include <cstdint>

namespace ostramere {

// Half the width of the Web Mercator world in metres.
inline constexpr double kMercatorHalfWorld = 20037508.342789244;
// The latitude beyond which Web Mercator is cut off.
inline constexpr double kMercatorMaxLatitude = 85.05112878;

// 156543.03392804 / 2^z metres per pixel; z in 0..63.
double mercator_resolution(unsigned z);
double mercator_x(double longitude);
// The latitude is clamped to the Mercator limit first.
double mercator_y(double latitude);

// [xmin, ymin, xmax, ymax] of a WGS 84 box [west, south, east, north]
// projected and snapped outward to cells of 2^levels x 256 pixels at
// `max_zoom`; a reversed box gives the extent of the ordered one.
std::array<double, 4> snap_mercator_extent(const std::array<double, 4>& box, unsigned max_zoom, unsigned levels);

// [xmin, ymin, xmax, ymax] of the box [west, south, east, north] projected,
// latitudes clamped, without snapping.
std::array<double, 4> mercator_bounds(const std::array<double, 4>& box);

// The WGS 84 box [west, south, east, north] with its latitudes clamped to
// the Mercator limit: what a Web Mercator output can hold.
std::array<double, 4> within_mercator_latitudes(std::array<double, 4> box);

// [minx, miny, maxx, maxy] in metres of one tile; z at most 30.
std::array<double, 4> tile_bounds_mercator(std::uint32_t z, std::uint32_t x, std::uint32_t y);

}  // namespace ostramere
