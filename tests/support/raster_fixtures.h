// GeoTIFFs for raster views: in WGS 84 with pixels sized so the raster's
// native web-map zoom is 16, its west edge on a tile edge of zoom 16.
#pragma once

#include <filesystem>

#include "tests/support/gdal_fixtures.h"

namespace ostramere::testing {

inline constexpr double kZoom16West = 11.25;  // the west edge of column 34816 at zoom 16
inline constexpr double kZoom16North = 48.0;
inline constexpr double kZoom16Pixel = 2.1457e-5;  // degrees

GeoTiffSpec zoom16_spec(int width, int height, int bands = 1);

}  // namespace ostramere::testing
