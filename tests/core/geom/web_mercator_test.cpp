/*
 * Tests the Web Mercator helpers: resolution per zoom, a tile's box in metres, snapping a
 * longitude-latitude box outward to whole cells, and formatting numbers as command-line arguments.
 */
#include "core/geom/web_mercator.h"

#include <gtest/gtest.h>

#include "core/gdal/gdal_util.h"

namespace ostramere {
namespace {

TEST(WebMercator, ResolutionAndTileBoxes) {
  EXPECT_EQ(mercator_resolution(0), 156543.03392804);
  // 4194304 is 2^22, so the resolution halves at each zoom.
  EXPECT_EQ(mercator_resolution(22), 156543.03392804 / 4194304);
  EXPECT_EQ(tile_bounds_mercator(0, 0, 0),
            (std::array<double, 4>{-kMercatorHalfWorld, -kMercatorHalfWorld, kMercatorHalfWorld, kMercatorHalfWorld}));
  EXPECT_EQ(tile_bounds_mercator(1, 1, 0), (std::array<double, 4>{0, 0, kMercatorHalfWorld, kMercatorHalfWorld}));
}

TEST(WebMercator, SnappedExtentsCoverTheBoxInWholeCells) {
  const std::array<double, 4> box = {11.3, 47.9, 11.4, 48.0};
  // Below zoom 8 a cell of 2^z tiles of zoom z is the whole world.
  const auto world = snap_mercator_extent(box, 5, 5);
  const double want[] = {-kMercatorHalfWorld, -kMercatorHalfWorld, kMercatorHalfWorld, kMercatorHalfWorld};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(world[i], want[i], 1e-6) << i;
  const auto e = snap_mercator_extent(box, 16, 8);
  // 256 pixels at zoom-16 resolution span one zoom-16 tile, and 2^(16-8) = 256 of those tiles span
  // one zoom-8 tile.
  const double cell = 256 * 256 * mercator_resolution(16);  // one tile of zoom 8
  for (double v : e) {
    const double cells = (v + kMercatorHalfWorld) / cell;
    EXPECT_NEAR(cells, std::round(cells), 1e-9) << v;
  }
  const auto b = mercator_bounds(box);
  EXPECT_LE(e[0], b[0]);
  EXPECT_LE(e[1], b[1]);
  EXPECT_GE(e[2], b[2]);
  EXPECT_GE(e[3], b[3]);
  // The small box snaps to at most two cells across.
  EXPECT_LT(e[2] - e[0], 2 * cell + 1);
  // A reversed box gives the extent of the ordered one.
  EXPECT_EQ(snap_mercator_extent({11.4, 48.0, 11.3, 47.9}, 16, 8), e);
}

TEST(WebMercator, NumbersBecomeArgumentsWithSixDecimals) {
  const double values[] = {-20037508.342789244, 0, 2.5};
  // Numbers get six fixed decimals: the remaining digits are dropped, and 0 and 2.5 are padded
  // with zeros.
  EXPECT_EQ(numbers_to_args(values), (std::vector<std::string>{"-20037508.342789", "0.000000", "2.500000"}));
}

}  // namespace
}  // namespace ostramere
