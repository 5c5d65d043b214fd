// Coarse zoom levels built in strips on several threads against one build
// of the whole seed level: the same tiles, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "core/gdal/gdal.h"
#include "core/gdal/gdal_steps.h"
#include "core/geom/web_mercator.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/coarse_levels.h"
#include "core/tiling/tile_translate.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using Tiles = std::map<std::tuple<int, int, int>, std::string>;

// Reads every tile into a map keyed by zoom, column and row, so two files compare as wholes.
Tiles tiles_of(const fs::path& file) {
  auto conn = sqlite::open_untrusted(file);
  auto stmt = conn->prepare("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles");
  Tiles out;
  while (*stmt->step()) {
    out[{int(stmt->column_int64(0)), int(stmt->column_int64(1)), int(stmt->column_int64(2))}] = stmt->column_text(3);
  }
  return out;
}

// Counts the .coarse.mbtiles side files a build leaves in a folder.
std::size_t side_files(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().string().ends_with(".coarse.mbtiles");
  return n;
}

TEST(CoarseLevels, StripsOnThreadsGiveTheTilesOfOneBuild) {
  // GDAL must be set up for the process before any raster step runs.
  ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
  testing::TempDir tmp;
  // Zoom 16 pixels, 12 tiles wide and 7 tall, starting mid-tile so that the
  // edge tiles are partial; with 2 coarse levels the rows span three tiles
  // of zoom 14, so the level is cut into row strips.
  const auto world = tile_bounds_mercator(13, 4352, 2848);
  const double r = mercator_resolution(16);
  testing::GeoTiffSpec spec;
  // The raster is 300 pixels short of 12 tiles wide and 200 short of 7 tall, with its origin
  // shifted 150 pixels right and 700 down from the corner of the zoom-13 tile.
  spec.width = 12 * 256 - 300;
  spec.height = 7 * 256 - 200;
  spec.bands = 3;
  spec.geotransform = std::array<double, 6>{world[0] + 150 * r, r, 0, world[3] - 700 * r, 0, -r};
  spec.epsg = 3857;
  spec.tiled = true;
  spec.gradient = true;
  const fs::path tif = testing::write_geotiff(tmp / "in.tif", spec);
  {
    auto source = open_raster_step(tif.string());
    ASSERT_TRUE(source);
    auto written = translate_with_progress((tmp / "seed.mbtiles").string(), handle(*source),
                                           {"-of", "MBTiles", "-co", "TILE_FORMAT=PNG", "-co", "ZLEVEL=1"}, [](double) {});
    ASSERT_TRUE(written) << written.error();
  }
  fs::create_directory(tmp / "one");
  fs::create_directory(tmp / "strips");
  // Both runs start from byte-identical copies of one seed file.
  fs::copy_file(tmp / "seed.mbtiles", tmp / "one/out.mbtiles");
  fs::copy_file(tmp / "seed.mbtiles", tmp / "strips/out.mbtiles");

  // With this set the side files remain, where the counts below find them.
  testing::ScopedEnv keep("OSTRAMERE_KEEP_TEMP", "1");
  const std::vector<std::string> png = {"-co", "TILE_FORMAT=PNG"};
  ASSERT_TRUE(build_coarse_levels(tmp / "one/out.mbtiles", 16, 2, png, [](double) {}, 1));
  std::vector<double> fractions;
  // One thread leaves one side file, and four threads leave three, one per strip.
  ASSERT_TRUE(build_coarse_levels(tmp / "strips/out.mbtiles", 16, 2, png, [&](double f) { fractions.push_back(f); }, 4));
  EXPECT_EQ(side_files(tmp / "one"), 1u);
  EXPECT_EQ(side_files(tmp / "strips"), 3u);

  const Tiles one = tiles_of(tmp / "one/out.mbtiles");
  std::map<int, int> per_zoom;
  for (const auto& [key, data] : one) ++per_zoom[std::get<0>(key)];
  // Zooms 16, 15 and 14 are present, and zoom 14 has more than two tiles.
  EXPECT_EQ(per_zoom.size(), 3u);
  EXPECT_GT(per_zoom[14], 2);
  // Every key and every tile's data must match between the two builds.
  EXPECT_TRUE(one == tiles_of(tmp / "strips/out.mbtiles"));
  ASSERT_FALSE(fractions.empty());
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
  // Progress never falls and ends at exactly 1.0.
  for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]);
}

}  // namespace
}  // namespace ostramere
