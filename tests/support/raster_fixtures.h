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

// A size x size RGB gradient in Web Mercator at zoom 16's resolution, its
// corner on a tile corner of zoom 13, so every tile it makes is whole.
GeoTiffSpec mercator_zoom16_spec(int size);

}  // namespace ostramere::testing
