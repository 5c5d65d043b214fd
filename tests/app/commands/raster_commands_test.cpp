/*
 * Drives open_raster, prepare_raster and close_raster through the test harness, along with /rtile
 * requests answered by answer_protocol_request. Before each test the fixture points XDG_CACHE_HOME
 * at a temporary folder, installs a ProgressRecorder as the app's event sink and grants read
 * access to that folder. Tests write GeoTIFF or MBTiles fixtures and open them, then call
 * prepare_raster to build an overview pyramid while the recorder collects each job's progress.
 * gdalinfo output of the view VRT and its pyramid checks overview counts and compression, and tile
 * status codes show which zooms are served.
 */
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/routes/scheme_routes.h"
#include "app/services/paths.h"
#include "core/raster/raster_view.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/harness_client.h"
#include "tests/support/raster_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::call;
using testing::TempDir;

namespace {

// Keeps every "raster:progress" percent per job; a hook may run on the
// building thread when an event arrives.
class ProgressRecorder : public EventSink {
 public:
  // Other events are ignored but still return true. The percent is stored and the hook copied
  // under the lock, and the hook is called only after the lock is released, so a hook that calls
  // back into the app and emits again cannot block on mutex_.
  bool emit(const std::string& event, const std::string& payload) override {
    if (event != "raster:progress") return true;
    Json p = Json::parse(payload);
    std::function<void(int)> hook;
    {
      std::lock_guard lock(mutex_);
      percents_[p["job_id"].get<std::string>()].push_back(p["percent"].get<int>());
      hook = hook_;
    }
    if (hook) hook(p["percent"].get<int>());
    return true;
  }
  // Returns a copy, and operator[] inserts an empty list for a job never seen, so an unknown job
  // yields an empty vector.
  std::vector<int> percents(const std::string& job) {
    std::lock_guard lock(mutex_);
    return percents_[job];
  }
  // Passing nullptr stops further calls, since emit tests the copied hook before calling it.
  void on_event(std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<int>> percents_;
  std::function<void(int)> hook_;
};

// These build the argument strings for the commands. The jobId given to prepare_arg comes back as
// the job_id under which ProgressRecorder files the percents.
std::string path_arg(const fs::path& p) { return json::write(Json{{"path", p.string()}}); }
std::string id_arg(const std::string& id) { return json::write(Json{{"id", id}}); }
std::string prepare_arg(const std::string& id, const std::string& job) {
  return json::write(Json{{"id", id}, {"jobId", job}});
}

// This checks a real build's progress: at least two reports, the last one 100, and every earlier
// one in 1..99 and strictly above the one before. So {12, 40, 100} passes, while {40, 40, 100} and
// {100} fail.
void expect_rising_then_100(const std::vector<int>& p) {
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p.back(), 100);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    EXPECT_GT(p[i], 0);
    EXPECT_LE(p[i], 99);
    if (i > 0) {
      EXPECT_GT(p[i], p[i - 1]);
    }
  }
}

// Counts the overviews of the first band of the view VRT, or 0 when gdalinfo lists none.
std::size_t overview_count(const fs::path& vrt) {
  auto info = testing::gdalinfo_json(vrt);
  const auto& band = info["bands"][0];
  return band.contains("overviews") ? band["overviews"].size() : 0;
}

std::string compression_of(const fs::path& ovr) {
  auto info = testing::gdalinfo_json(ovr);
  return info["metadata"]["IMAGE_STRUCTURE"].value("COMPRESSION", "");
}

}  // namespace

struct RasterCommandsTest : ::testing::Test {
  TempDir tmp;
  App app = testing::make_app();
  std::shared_ptr<ProgressRecorder> events = std::make_shared<ProgressRecorder>();
  fs::path rasters;

  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    rasters = tmp / "cache" / "org.ostramere.desktop" / "rasters";
    app->events = events;
    allow_dir(app->state, tmp.path(), Grant::Read);
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // Returns the parsed info, or a null Json after recording a test failure.
  Json open(const fs::path& file) {
    auto r = call(app, "open_raster", path_arg(file));
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  // Applies the slippy-map formulas with n = 2^z: x = floor((lon + 180) / 360 * n), and y comes
  // from the Mercator latitude. The point is nudged 1e-5 degree inside the corner. At z = 0, n =
  // 1, so x and y are both 0.
  int tile_status(const std::string& id, unsigned z) {
    // The tile of zoom z at the raster's north-west corner.
    const double n = std::ldexp(1.0, static_cast<int>(z));
    const double lat = (testing::kZoom16North - 1e-5) * M_PI / 180;
    const auto x = static_cast<unsigned>(std::floor((testing::kZoom16West + 1e-5 + 180) / 360 * n));
    const auto y = static_cast<unsigned>(std::floor((1 - std::asinh(std::tan(lat)) / M_PI) / 2 * n));
    return answer_protocol_request(app->state, fmt::format("/rtile/{}/{}/{}/{}", id, z, x, y), {}).status;
  }
};

// Checks the key order of an opened raster's info, then the exact failure text of each refused
// input. Closing an unknown id still succeeds, with body null.
TEST_F(RasterCommandsTest, OpensWithTheNineteenKeysAndFailsWithWholeSentences) {
  Json info = open(testing::write_geotiff(tmp / "small.tif", testing::zoom16_spec(64, 32)));
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "kind", "name", "file_size", "width", "height",
                                            "band_count", "data_type", "crs_name", "resolution_m", "bounds",
                                            "min_zoom", "max_zoom", "native_zoom", "ready", "tile_count",
                                            "tile_format", "warnings"}));
  EXPECT_EQ(info["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(info["path"], (tmp / "small.tif").string());
  // This 64 by 32 raster is ready on opening, unlike the 4200 by 300 ones below.
  EXPECT_EQ(info["ready"], true);
  EXPECT_EQ(info["tile_count"], nullptr);

  testing::MbtilesSpec vector_tiles;
  vector_tiles.metadata = {{"name", "v"}, {"format", "pbf"}, {"bounds", "0,0,1,1"}};
  testing::write_mbtiles(tmp / "vector.mbtiles", vector_tiles);
  testing::MbtilesSpec no_bounds;
  testing::write_mbtiles(tmp / "nobounds.MBTILES", no_bounds);
  auto no_crs = testing::zoom16_spec(8, 8);
  no_crs.epsg.reset();
  testing::write_geotiff(tmp / "nocrs.tif", no_crs);

  const std::pair<std::pair<const char*, std::string>, std::string> cases[] = {
      {{"open_raster", path_arg(tmp / "vector.mbtiles")},
       "This MBTiles holds vector tiles; the Raster page takes raster tiles only"},
      {{"open_raster", path_arg(tmp / "nobounds.MBTILES")}, "The MBTiles has no bounds in its metadata"},
      {{"open_raster", path_arg(tmp / "nocrs.tif")},
       "GDAL could not place this raster on the globe. It may lack a CRS; assign one in QGIS first."},
      {{"open_raster", path_arg(tmp / "missing.tif")}, "File not found: " + (tmp / "missing.tif").string()},
      {{"prepare_raster", prepare_arg("nobody", "j")}, "raster not open"},
  };
  for (const auto& [command, want] : cases) {
    auto r = call(app, command.first, command.second);
    EXPECT_FALSE(r.ok) << command.second;
    EXPECT_EQ(r.body, want);
  }
  auto closed = call(app, "close_raster", id_arg("nobody"));
  EXPECT_TRUE(closed.ok);
  EXPECT_EQ(closed.body, "null");
}

// Three-band RGB must be compressed as JPEG, and one band or a no-data value as ZSTD. Every case
// must end with as many overviews as overview_factors(4200, 300) lists.
TEST_F(RasterCommandsTest, ThePyramidIsBuiltWithItsFactorsAndTheRightCompression) {
  auto with_no_data = testing::zoom16_spec(4200, 300, 3);
  with_no_data.no_data = 0;
  const std::tuple<const char*, testing::GeoTiffSpec, const char*> cases[] = {
      {"rgb.tif", testing::zoom16_spec(4200, 300, 3), "JPEG"},
      {"grey.tif", testing::zoom16_spec(4200, 300, 1), "ZSTD"},
      {"rgb-nodata.tif", with_no_data, "ZSTD"},
  };
  for (const auto& [file, spec, compression] : cases) {
    SCOPED_TRACE(file);
    Json info = open(testing::write_geotiff(tmp / file, spec));
    const std::string id = info["id"];
    EXPECT_EQ(info["ready"], false);
    // Before the build only the native zoom 16 is served; zoom 14 answers 204.
    EXPECT_EQ(tile_status(id, 14), 204);
    EXPECT_EQ(tile_status(id, 16), 200);

    auto r = call(app, "prepare_raster", prepare_arg(id, file));
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(Json::parse(r.body)["ready"], true);
    expect_rising_then_100(events->percents(file));
    auto view = get_raster_view(app->state, id);
    EXPECT_EQ(overview_count(view->view_vrt), overview_factors(4200, 300).size());
    EXPECT_NE(compression_of(pyramid_path(view->view_vrt)).find(compression), std::string::npos);
    // Coarser zooms are served now (below zoom 10 this small raster fades
    // out of its tile by transparency alone).
    for (unsigned z = 10; z <= 14; ++z) EXPECT_EQ(tile_status(id, z), 200) << z;

    // Once ready, a further call only reports 100.
    ASSERT_TRUE(call(app, "prepare_raster", prepare_arg(id, std::string(file) + "-again")).ok);
    EXPECT_EQ(events->percents(std::string(file) + "-again"), std::vector<int>{100});
  }
}

TEST_F(RasterCommandsTest, TwoCallsAtOnceBuildOnce) {
  Json info = open(testing::write_geotiff(tmp / "big.tif", testing::zoom16_spec(4200, 300)));
  const std::string id = info["id"];
  std::thread other([&] { EXPECT_TRUE(call(app, "prepare_raster", prepare_arg(id, "a")).ok); });
  EXPECT_TRUE(call(app, "prepare_raster", prepare_arg(id, "b")).ok);
  other.join();
  auto a = events->percents("a"), b = events->percents("b");
  // Either thread may win, so the longer list goes in a. It must show the single real build, and
  // the other job only a 100.
  if (a.size() < b.size()) std::swap(a, b);
  expect_rising_then_100(a);
  EXPECT_EQ(b, std::vector<int>{100});
}

// The hook opens the same file again from inside an early progress event, while the build waits in
// emit. The new view starts unready, the first view still gets every overview, and the new view
// then takes the finished pyramid.
TEST_F(RasterCommandsTest, OpeningTheFileDuringItsBuildLeavesACompletePyramid) {
  const fs::path file = testing::write_geotiff(tmp / "busy.tif", testing::zoom16_spec(4200, 300));
  const std::string first = open(file)["id"];
  Json second;
  events->on_event([&](int percent) {
    if (percent == 100 || !second.is_null()) return;
    second = open(file);  // runs while the build is paused in this event
  });
  ASSERT_TRUE(call(app, "prepare_raster", prepare_arg(first, "build")).ok);
  // Clears the hook, which refers to this test's locals, before anything else emits.
  events->on_event(nullptr);
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["ready"], false);
  auto view = get_raster_view(app->state, first);
  EXPECT_EQ(overview_count(view->view_vrt), overview_factors(4200, 300).size());
  // The second view takes the pyramid its twin built.
  ASSERT_TRUE(call(app, "prepare_raster", prepare_arg(second["id"], "take")).ok);
  EXPECT_EQ(events->percents("take"), std::vector<int>{100});
}

// A pyramid outlives close_raster. Cutting it to a third of its size makes the next open report
// unready and delete the file.
TEST_F(RasterCommandsTest, ATruncatedPyramidIsDeletedAtTheNextOpen) {
  const fs::path file = testing::write_geotiff(tmp / "cut.tif", testing::zoom16_spec(4200, 300));
  const std::string id = open(file)["id"];
  ASSERT_TRUE(call(app, "prepare_raster", prepare_arg(id, "j")).ok);
  const fs::path ovr = pyramid_path(get_raster_view(app->state, id)->view_vrt);
  ASSERT_TRUE(call(app, "close_raster", id_arg(id)).ok);
  ASSERT_TRUE(fs::exists(ovr));  // kept for the next open
  fs::resize_file(ovr, fs::file_size(ovr) / 3);
  Json again = open(file);
  EXPECT_EQ(again["ready"], false);
  EXPECT_FALSE(fs::exists(ovr));
}

// Two views of one file share view_dir. Closing one keeps view.vrt and the other view serving
// while the closed id answers 404, and closing the last view removes the folder.
TEST_F(RasterCommandsTest, ClosingOneOfTwoViewsOfAFileLeavesTheOtherServing) {
  const fs::path file = testing::write_geotiff(tmp / "twin.tif", testing::zoom16_spec(300, 200));
  const std::string a = open(file)["id"], b = open(file)["id"];
  const fs::path folder = get_raster_view(app->state, a)->view_dir;
  ASSERT_TRUE(call(app, "close_raster", id_arg(a)).ok);
  EXPECT_TRUE(fs::exists(folder / "view.vrt"));
  EXPECT_EQ(tile_status(b, 16), 200);
  EXPECT_EQ(tile_status(a, 16), 404);
  ASSERT_TRUE(call(app, "close_raster", id_arg(b)).ok);
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace ostramere
