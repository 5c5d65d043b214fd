// What every command that takes a clip shape does with one nested deeper than
// any reader of it may go: the same refusal, before anything is written.
#include <cstdlib>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_fixtures.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::CallResult;

// A polygon whose coordinates make the whole value `depth` levels deep.
std::string polygon_nested(std::size_t depth) {
  // Opens depth - 1 arrays inside the object, which counts as one level itself; for example, depth
  // 3 gives coordinates [[]]. depth must be at least 1.
  return R"({"type":"Polygon","coordinates":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Writes a geo-referenced raster and opens a vector session on a one-square parcels layer, so
// every command has valid inputs apart from the cutline.
struct CutlineDoor : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  fs::path raster;
  std::string session;

  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    fs::create_directories(tmp / "in");
    fs::create_directories(tmp / "out");
    allow_dir(app->state, tmp / "in", Grant::Read);
    allow_dir(app->state, tmp / "out");
    raster = testing::write_geotiff(tmp / "in" / "in.tif", {.geotransform = std::array<double, 6>{10, 0.1, 0, 42, 0, -0.1}});
    testing::VectorLayerSpec parcels{.name = "parcels"};
    parcels.features.push_back({testing::square_wkt(10, 41, 1), {}});
    const fs::path town = testing::write_vector_file(tmp / "in" / "town.gpkg", "GPKG", {parcels});
    // Doubled braces are literal braces in fmt format strings, here and in every request below.
    auto opened = call(app, "open_vector_layers", fmt::format(R"({{"path":"{}"}})", town.string()));
    ASSERT_TRUE(opened.ok) << opened.body;
    session = Json::parse(opened.body)["id"].get<std::string>();
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  std::string out(const char* name) const { return (tmp / "out" / name).string(); }
};

// The requests are written as text: a value this deep cannot be built to
// write one.
TEST_F(CutlineDoor, EveryReaderRefusesAShapeNestedTooDeep) {
  using Request = std::function<std::string(const std::string& cutline)>;
  // Tiling fields shared by the raster-to-tiles requests, so the cutline is the only thing that
  // can be wrong.
  const std::string tiling = R"("format":"png","min_zoom":1,"max_zoom":2)";
  // Each entry builds its command's request text around the given cutline and returns only the
  // reply body.
  const std::pair<const char*, Request> commands[] = {
      {"convert_raster",
       [&](const std::string& c) {
         return call(app, "convert_raster",
                     fmt::format(R"({{"jobId":"j","options":{{"input_path":"{}","output_path":"{}",{},"cutline":{}}}}})",
                                 raster.string(), out("t.mbtiles"), tiling, c))
             .body;
       }},
      {"export_cog",
       [&](const std::string& c) {
         return call(app, "export_cog",
                     fmt::format(R"({{"jobId":"j","options":{{"input_path":"{}","output_path":"{}",)"
                                 R"("compression":"deflate","cutline":{}}}}})",
                                 raster.string(), out("c.tif"), c))
             .body;
       }},
      {"clip_vector_layers",
       [&](const std::string& c) {
         return call(app, "clip_vector_layers",
                     fmt::format(R"({{"jobId":"j","options":{{"sources":[{{"id":"{}","tables":["parcels"]}}],)"
                                 R"("output":"{}","cutline":{}}}}})",
                                 session, out("c.gpkg"), c))
             .body;
       }},
      {"write_bundle (a basemap's convert.cutline)",
       [&](const std::string& c) {
         // The basemap's convert has empty paths; getting the same answer as every other command
         // shows the cutline is refused before those paths are looked at.
         return call(app, "write_bundle",
                     fmt::format(R"({{"jobId":"j","plan":{{"out_path":"{}","title":"t","basemaps":[{{"source_path":"{}",)"
                                 R"("name":"b","convert":{{"input_path":"","output_path":"",{},"cutline":{}}}}}]}}}})",
                                 out("b.ketlo"), raster.string(), tiling, c))
             .body;
       }},
      {"write_bundle (the plan's cutline)",
       [&](const std::string& c) {
         return call(app, "write_bundle",
                     fmt::format(R"({{"jobId":"j","plan":{{"out_path":"{}","title":"t","cutline":{},)"
                                 R"("datasets":[{{"session_id":"{}","table":"parcels","name":"P"}}]}}}})",
                                 out("p.ketlo"), c, session))
             .body;
       }},
  };
  // 128 is the first depth refused; at 127 the shape parses and fails only for having no
  // coordinates.
  const std::pair<std::size_t, std::string> depths[] = {
      {100'000, "The clip shape is not JSON or nests deeper than 127 levels"},
      {128, "The clip shape is not JSON or nests deeper than 127 levels"},
      {127, "The clip shape has no coordinates"},
  };
  for (const auto& [command, request] : commands) {
    for (const auto& [depth, answer] : depths) {
      EXPECT_EQ(request(polygon_nested(depth)), answer) << command << ", " << depth << " levels";
    }
  }
  // No command, at any depth, left a file in out.
  EXPECT_TRUE(fs::is_empty(tmp / "out"));
}

}  // namespace
}  // namespace ostramere
