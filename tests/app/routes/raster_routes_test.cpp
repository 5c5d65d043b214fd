/*
 * Checks the /rtile route for raster views kept in an AppState registry. Each test opens a view (a
 * GeoTIFF written by the fixtures, an MBTiles file, or a hand-filled RasterView) and registers it
 * by id through add. It then asks for tiles by path and reads their status and body, using tile_at
 * to find the tile that holds a point. Tiles GDAL builds are measured against a gdalwarp reference
 * of the same Web Mercator bounds, and FreshBlockCache shows how much of GDAL's block cache the
 * reads fill. Unknown ids answer 404, and tiles a view does not cover answer 204.
 */
#include "app/routes/raster_routes.h"

#include <cmath>

#include <fmt/format.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include "app/routes/scheme_routes.h"
#include "core/gdal/gdal.h"
#include "core/geom/web_mercator.h"
#include "core/raster/raster_view.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/raster_fixtures.h"
#include "tests/support/raster_tiles.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

// Status and body of a protocol response; its headers are dropped.
struct Answer {
  int status;
  std::string body;
};

Answer get(AppState& state, const std::string& path) {
  auto r = answer_protocol_request(state, path, {});
  return {r.status, r.body};
}

// The tile of zoom z holding a point.
std::array<std::uint32_t, 2> tile_at(double lon, double lat, unsigned z) {
  // The usual Web Mercator tile formula, with n = 2^z tiles per side and m the Mercator y of the
  // latitude. For lon 0, lat 0 and z 1: n is 2 and m is 0, so x = floor(180/360*2) = 1 and y =
  // floor(0.5*2) = 1.
  const double n = std::ldexp(1.0, static_cast<int>(z));
  const double m = std::asinh(std::tan(lat * M_PI / 180));
  return {static_cast<std::uint32_t>(std::floor((lon + 180) / 360 * n)),
          static_cast<std::uint32_t>(std::floor((1 - m / M_PI) / 2 * n))};
}

class RasterRoutes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  std::string add(std::shared_ptr<RasterView> view) {
    // The id is copied before the view is moved into the registry.
    std::string id = view->id;
    state.rasters.insert(id, std::move(view));
    return id;
  }
  testing::TempDir tmp;
  AppState state;
};

TEST_F(RasterRoutes, ANotReadyViewServesOnlyTheTwoFinestZoomsAndMatchesGdalwarp) {
  const fs::path file = testing::write_geotiff(tmp / "wide.tif", testing::zoom16_spec(4200, 300));
  auto view = open_raster_view(file.string(), file, tmp / "rasters");
  ASSERT_TRUE(view) << view.error().text();
  // While this view is not ready, only zooms 15 and 16 are answered; every other zoom gets 204.
  ASSERT_FALSE((*view)->ready.load());
  const std::string id = add(*view);
  // A point 2000 pixels east and 150 pixels south of the raster's north-west corner, inside the
  // 4200-by-300 image at every zoom.
  const double lon = testing::kZoom16West + 2000 * testing::kZoom16Pixel;
  const double lat = testing::kZoom16North - 150 * testing::kZoom16Pixel;
  for (unsigned z = 0; z <= 17; ++z) {
    SCOPED_TRACE(z);
    const auto [x, y] = tile_at(lon, lat, z);
    auto answer = get(state, fmt::format("/rtile/{}/{}/{}/{}", id, z, x, y));
    if (z < 15 || z > 16) {
      EXPECT_EQ(answer.status, 204);
      continue;
    }
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto tile = testing::decode_image(answer.body);
    EXPECT_EQ(tile.width, 256);
    EXPECT_EQ(tile.height, 256);
    ASSERT_EQ(tile.bands, 4);
    // b holds west, south, east and north in Web Mercator, the order gdalwarp's -te takes.
    const auto b = tile_bounds_mercator(z, x, y);
    const fs::path reference = tmp / fmt::format("reference-{}.tif", z);
    // The reference warps the same bounds to 256 by 256 with bilinear sampling, and -dstalpha adds
    // an alpha band where there is no data.
    testing::run_gdal_tool("gdalwarp", {"-q", "-t_srs", "EPSG:3857", "-te", fmt::format("{:.6f}", b[0]),
                                        fmt::format("{:.6f}", b[1]), fmt::format("{:.6f}", b[2]),
                                        fmt::format("{:.6f}", b[3]), "-ts", "256", "256", "-r", "bilinear",
                                        "-dstalpha", "-of", "GTiff", file.string(), reference.string()});
    auto grey = testing::read_image(reference);
    // Grey and alpha become red, green, blue and alpha.
    testing::RgbaImage want{256, 256, 4, {grey.channels[0], grey.channels[0], grey.channels[0], grey.channels[1]}};
    const auto cmp = testing::compare_rgba(tile, want);
    // At least 40 rows' worth of pixels (10,240) must be opaque in both, so the differences are
    // not measured over an empty tile.
    EXPECT_GT(cmp.opaque_in_both, 256u * 40u);
    EXPECT_LT(cmp.mean_difference, 2.0);
    EXPECT_GT(cmp.alpha_agreement, 0.98);
  }
  // An id absent from the registry answers 404 with this body.
  EXPECT_EQ(get(state, "/rtile/nobody/16/0/0").body, "raster not open");
  EXPECT_EQ(get(state, "/rtile/nobody/16/0/0").status, 404);
}

// GDAL's block cache emptied and given room, so what it holds afterwards is
// what the reads touched.
class FreshBlockCache {
 public:
  // old_ is initialised before this body runs, so it keeps the limit from before both calls;
  // setting 0 first drops what the cache held.
  explicit FreshBlockCache(GIntBig room) {
    GDALSetCacheMax64(0);
    GDALSetCacheMax64(room);
  }
  // Puts the earlier limit back for the tests that follow.
  ~FreshBlockCache() { GDALSetCacheMax64(old_); }
  // Copies are refused so that only one object restores the limit.
  FreshBlockCache(const FreshBlockCache&) = delete;
  FreshBlockCache& operator=(const FreshBlockCache&) = delete;

 private:
  GIntBig old_ = GDALGetCacheMax64();
};

// A 256-pixel raster needs no pyramid, yet a tile at zoom 0 spans 65,536
// times its width: every zoom reads a few megabytes at most, and a coarse
// tile still looks like gdalwarp's.
TEST_F(RasterRoutes, ASmallRasterIsReadLittleAtEveryZoom) {
  const fs::path file = testing::write_geotiff(tmp / "small.tif", testing::zoom16_spec(256, 256));
  auto view = open_raster_view(file.string(), file, tmp / "rasters");
  ASSERT_TRUE(view) << view.error().text();
  // Unlike the wide raster, this one is ready at once.
  ASSERT_TRUE((*view)->ready.load());
  const std::string id = add(*view);
  const double lon = testing::kZoom16West + 128 * testing::kZoom16Pixel;
  const double lat = testing::kZoom16North - 128 * testing::kZoom16Pixel;
  constexpr GIntBig kMiB = 1024 * 1024;
  // The room is far above the 16 MiB checked below, so no block is evicted and the amount used
  // counts every read.
  FreshBlockCache cache(256 * kMiB);
  for (unsigned z = 0; z <= 16; ++z) {
    SCOPED_TRACE(z);
    const auto [x, y] = tile_at(lon, lat, z);
    auto answer = get(state, fmt::format("/rtile/{}/{}/{}/{}", id, z, x, y));
    // Below zoom 8 the raster is less than a pixel: drawn or not, never an error.
    ASSERT_EQ(answer.status, z < 8 && answer.status == 204 ? 204 : 200) << answer.body;
    // The cache is never emptied inside the loop, so this bound covers all zooms read so far.
    EXPECT_LT(GDALGetCacheUsed64(), 16 * kMiB);
    // Only zoom 12 is compared with gdalwarp.
    if (z != 12) continue;
    const auto b = tile_bounds_mercator(z, x, y);
    const fs::path reference = tmp / "reference.tif";
    testing::run_gdal_tool("gdalwarp", {"-q", "-t_srs", "EPSG:3857", "-te", fmt::format("{:.6f}", b[0]),
                                        fmt::format("{:.6f}", b[1]), fmt::format("{:.6f}", b[2]),
                                        fmt::format("{:.6f}", b[3]), "-ts", "256", "256", "-r", "bilinear",
                                        "-dstalpha", "-of", "GTiff", file.string(), reference.string()});
    auto grey = testing::read_image(reference);
    testing::RgbaImage want{256, 256, 4, {grey.channels[0], grey.channels[0], grey.channels[0], grey.channels[1]}};
    const auto cmp = testing::compare_rgba(testing::decode_image(answer.body), want);
    // Looser than the wide test: the small raster covers fewer pixels of the tile, so only 200
    // opaque pixels are required and a mean difference under 4 is allowed.
    EXPECT_GT(cmp.opaque_in_both, 200u);
    EXPECT_LT(cmp.mean_difference, 4.0);
    EXPECT_GT(cmp.alpha_agreement, 0.99);
  }
}

TEST_F(RasterRoutes, BoundsAreTestedBeforeAnythingIsRead) {
  // A view without its warped VRT answers 500 for every tile that reaches
  // the reading step, so a 204 shows that an earlier test answered.
  auto view = std::make_shared<RasterView>();
  view->id = "hand-made";
  view->ready = true;
  const auto tile = tile_bounds_mercator(16, 34815, 22000);
  // The west bound is set to the east edge of tile 34815, with 5000 metres of width beyond it, so
  // that tile only touches the bounds.
  view->mercator_bounds = {tile[2], tile[1] - 5000, tile[2] + 5000, tile[3]};
  {
    RasterInfo info;
    // Native and maximum zoom are both 16, so zoom 17 lies above the maximum.
    info.max_zoom = info.native_zoom = 16;
    *view->info.lock() = info;
  }
  add(view);
  const std::pair<const char*, Answer> cases[] = {
      {"/rtile/hand-made/16/34815/22000", {204, ""}},  // east edge on the west bound
      {"/rtile/hand-made/16/34816/22000", {500, "no warped VRT"}},
      {"/rtile/hand-made/17/69632/44000", {204, ""}},  // above the maximum zoom
      {"/rtile/hand-made/31/0/0", {204, ""}},
  };
  for (const auto& [path, want] : cases) {
    auto got = get(state, path);
    EXPECT_EQ(got.status, want.status) << path;
    EXPECT_EQ(got.body, want.body) << path;
  }
}

TEST_F(RasterRoutes, AnMbtilesViewAnswersItsStoredTilesAtAnyZoomOfTheGrid) {
  testing::MbtilesSpec spec;
  // The metadata gives zooms 3 to 4, yet tiles stored at zooms 0 and 5 are answered.
  spec.metadata = {{"name", "t"}, {"format", "jpg"}, {"bounds", "-10,-10,10,10"}, {"minzoom", "3"}, {"maxzoom", "4"}};
  // MBTiles rows count from the south: at zoom 5, row 31 - 4 = 27 is the tile requested as y 4.
  spec.tiles = {{0, 0, 0, "zero"}, {5, 3, 31 - 4, "five"}};
  testing::write_mbtiles(tmp / "t.mbtiles", spec);
  auto view = open_raster_view((tmp / "t.mbtiles").string(), tmp / "t.mbtiles", tmp / "rasters");
  ASSERT_TRUE(view) << view.error().text();
  const std::string id = add(*view);
  const std::pair<std::string, Answer> cases[] = {
      {"/rtile/" + id + "/0/0/0", {200, "zero"}},
      {"/rtile/" + id + "/5/3/4", {200, "five"}},
      {"/rtile/" + id + "/5/3/5", {204, ""}},
      {"/rtile/" + id + "/31/0/0", {204, ""}},
      {"/rtile/" + id + "/2/4/0", {204, ""}},  // outside the grid
  };
  for (const auto& [path, want] : cases) {
    auto got = get(state, path);
    EXPECT_EQ(got.status, want.status) << path;
    EXPECT_EQ(got.body, want.body) << path;
  }
  auto r = answer_protocol_request(state, "/rtile/" + id + "/0/0/0", {});
  // The Content-Type follows the metadata's "jpg" format.
  EXPECT_EQ(r.headers[0].second, "image/jpeg");
  // Opening MBTiles leaves the folder passed to open_raster_view uncreated.
  EXPECT_FALSE(fs::exists(tmp / "rasters"));  // nothing is written for MBTiles
}

}  // namespace
}  // namespace ostramere
