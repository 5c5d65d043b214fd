#include "tests/support/raster_fixtures.h"

namespace ostramere::testing {

GeoTiffSpec zoom16_spec(int width, int height, int bands) {
  GeoTiffSpec s;
  s.width = width;
  s.height = height;
  s.bands = bands;
  s.geotransform = std::array<double, 6>{kZoom16West, kZoom16Pixel, 0, kZoom16North, 0, -kZoom16Pixel};
  s.tiled = true;
  s.gradient = true;
  return s;
}

}  // namespace ostramere::testing
