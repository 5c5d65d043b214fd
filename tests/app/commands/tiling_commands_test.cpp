/*
 * Runs the tiling commands through the harness. estimate_tiles is tried on a whole-world request
 * and on a malformed one. convert_raster is tried on a small GeoTIFF: first refused because
 * neither path is granted, then run after grants while a recorded event sink collects its progress
 * events.
 */
#include <mutex>

#include <gtest/gtest.h>

#include "app/ipc/events.h"
#include "app/services/paths.h"
#include "core/geom/web_mercator.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/harness_client.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;

using Recorded = testing::RecordedEvents;

TEST(TilingCommands, EstimateTilesAnswersACount) {
  App app = testing::make_app();
  // The bounds span the whole Web Mercator world, so zooms 0 to 2 hold 1 + 4 + 16 = 21 tiles.
  auto r = call(app, "estimate_tiles", R"({"request":{"bounds":[-180,-85.05112878,180,85.05112878],"min_zoom":0,"max_zoom":2}})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "21");
  // Three numbers for bounds are refused, with a message naming the required length.
  r = call(app, "estimate_tiles", R"({"request":{"bounds":[1,2,3],"min_zoom":0,"max_zoom":2}})");
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.body.find("an array of length 4"), std::string::npos) << r.body;
}

TEST(TilingCommands, ConvertRasterChecksPathsAndReportsTheJob) {
  testing::ScopedEnv serial{"OSTRAMERE_SERIAL", "1"};
  testing::TempDir tmp;
  auto events = std::make_shared<Recorded>();
  App app = testing::make_app();
  // Replacing the event sink lets the test read every progress payload afterwards.
  app->events = events;
  const auto box = tile_bounds_mercator(14, 8704, 5696);
  const double r16 = mercator_resolution(16);
  // A 512 by 512 pixel raster at zoom-16 resolution, anchored at the top-left corner of zoom-14
  // tile 8704/5696. It spans two zoom-16 tiles each way and exactly one zoom-15 tile.
  const fs::path tif = testing::write_geotiff(
      tmp / "in.tif", {.width = 512, .height = 512, .bands = 3,
                       .geotransform = std::array<double, 6>{box[0], r16, 0, box[3], 0, -r16}, .epsg = 3857});
  const std::string out = (tmp / "out/base.mbtiles").string();
  fs::create_directory(tmp / "out");
  const std::string args = R"({"jobId":"t1","options":{"input_path":")" + tif.string() + R"(","output_path":")" + out +
                           R"(","format":{"png8":null},"min_zoom":15,"max_zoom":16}})";
  // Neither path is granted yet, so the job is refused.
  auto refused = call(app, "convert_raster", args);
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.body.find("was not chosen through a dialog"), std::string::npos) << refused.body;

  // The input needs read access, and the output folder needs a grant that allows writing.
  allow_file(app->state, tif, Grant::Read);
  allow_dir(app->state, tmp / "out");
  auto built = call(app, "convert_raster", args);
  ASSERT_TRUE(built.ok) << built.body;
  auto j = Json::parse(built.body);
  EXPECT_EQ(j["output_path"], out);
  EXPECT_EQ(j["format"], "png");  // the row GDAL writes for PNG8 too
  EXPECT_EQ(j["min_zoom"], 15);
  EXPECT_GE(j["tile_count"], 5);  // at least 4 at zoom 16 and 1 at zoom 15
  EXPECT_EQ(j["bounds"].size(), 4u);
  ASSERT_FALSE(events->payloads.empty());
  // Progress starts with the inspect phase at 0 and ends with done at 100.
  EXPECT_EQ(events->payloads.front(), R"(convert:progress {"job_id":"t1","phase":"inspect","percent":0})");
  EXPECT_EQ(events->payloads.back(), R"(convert:progress {"job_id":"t1","phase":"done","percent":100})");
}

}  // namespace
}  // namespace ostramere
