/*
 * Builds GeoTiffSpec values for tiled gradient test rasters: one in WGS 84 with pixels sized for
 * zoom 16, and one in Web Mercator whose corner sits on a zoom 13 tile.
 */
#include "tests/support/raster_fixtures.h"

#include "core/geom/web_mercator.h"

namespace ostramere::testing {

GeoTiffSpec zoom16_spec(int width, int height, int bands) {
  GeoTiffSpec s;
  s.width = width;
  s.height = height;
  s.bands = bands;
  // A north-up geotransform: the origin is the west and north corner, there is no rotation, and
  // the row step is negative so y falls as rows go down.
  s.geotransform = std::array<double, 6>{kZoom16West, kZoom16Pixel, 0, kZoom16North, 0, -kZoom16Pixel};
  s.tiled = true;
  s.gradient = true;
  return s;
}

GeoTiffSpec mercator_zoom16_spec(int size) {
  // The origin comes from the tile's box[0] and box[3]. At zoom 16's resolution, a 256-pixel tile
  // of zoom 13 spans 8 × 256 = 2048 pixels.
  const auto box = tile_bounds_mercator(13, 4352, 2848);
  const double r = mercator_resolution(16);
  GeoTiffSpec s;
  s.width = size;
  s.height = size;
  s.bands = 3;
  s.geotransform = std::array<double, 6>{box[0], r, 0, box[3], 0, -r};
  s.epsg = 3857;
  s.tiled = true;
  s.gradient = true;
  return s;
}

}  // namespace ostramere::testing
