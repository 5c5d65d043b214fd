/*
 * Drives the vector clip, combine and polygon-reading commands through the test harness, using
 * GeoPackage, Shapefile and GeoJSON files written into a temporary folder. The ClipCommands
 * fixture grants read on an input folder and write on an output folder. It writes a two-layer
 * town.gpkg and opens it with open_vector_layers, so each test can name that session's id as a
 * clip source. Every command goes through call with JSON arguments. Progress lands in the shared
 * Recorded object, which refusals are expected to leave empty.
 */
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ipc/events.h"
#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_fixtures.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::VectorLayerSpec;

using Recorded = testing::RecordedProgress;

// Builds a one-feature line layer; epsg defaults to 4326, and the setup passes 32633 for one layer
// so the town file mixes two coordinate systems.
VectorLayerSpec lines(const std::string& name, std::optional<int> epsg = 4326) {
  VectorLayerSpec spec{.name = name, .type = wkbLineString, .epsg = epsg};
  spec.features.push_back({"LINESTRING (16 48,16.5 48.5)", {}});
  return spec;
}

struct ClipCommands : ::testing::Test {
  testing::TempDir tmp;
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  // Built with the recorder, so progress from every command lands in recorded->events.
  App app = testing::make_app(recorded);
  fs::path town;
  std::string session;

  void SetUp() override {
    // Each test needs GDAL ready for the process, and ASSERT stops the test rather than running
    // commands without it; XDG_CACHE_HOME is then pointed inside the temporary folder so cache
    // files stay there until TearDown unsets it.
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    *app->state.data_folder.lock() = tmp / "data";
    fs::create_directories(tmp / "in");
    fs::create_directories(tmp / "out");
    // in is read-only while out, granted with the default grant, is writable; the refusals below
    // rely on that split.
    allow_dir(app->state, tmp / "in", Grant::Read);
    allow_dir(app->state, tmp / "out");
    town = testing::write_vector_file(tmp / "in" / "town.gpkg", "GPKG", {lines("roads", 32633), lines("roads_2")});
    auto r = call(app, "open_vector_layers", json::write(Json{{"path", town.string()}}));
    ASSERT_TRUE(r.ok) << r.body;
    // The reply's id names this open session, and clip sources refer to it rather than to a path.
    session = Json::parse(r.body)["id"].get<std::string>();
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  testing::CallResult clip(const Json& sources, const fs::path& output, const Json& cutline = nullptr) {
    Json options{{"sources", sources}, {"output", output.string()}};
    // A null cutline is left out of the options entirely, so the default call clips with no shape.
    if (!cutline.is_null()) options["cutline"] = cutline;
    return call(app, "clip_vector_layers", json::write(Json{{"jobId", "v1"}, {"options", options}}));
  }
};

TEST_F(ClipCommands, ClipsChosenTablesAndReportsEachLayer) {
  // The repeated roads is kept, so three layers are written; the third, roads_2, comes out as
  // roads_2_2 because that name is already in use by then.
  auto r = clip(Json::array({Json{{"id", session}, {"tables", {"roads", "roads", "roads_2"}}}}), tmp / "out" / "c.gpkg");
  ASSERT_TRUE(r.ok) << r.body;
  Json j = Json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Pins the reply's key order as well as its keys, so adding or moving a field in the reply
  // breaks this test.
  EXPECT_EQ(keys, (std::vector<std::string>{"output", "file_size", "layers", "warnings"}));
  EXPECT_EQ(j["output"], (tmp / "out" / "c.gpkg").string());
  EXPECT_EQ(j["layers"][2], Json({{"source", "town"}, {"name", "roads_2_2"}, {"feature_count", 1}}));
  // The whole progress sequence is compared, percentages included, so any change in how layer
  // progress is counted shows up here.
  EXPECT_EQ(recorded->events, (std::vector<std::pair<std::string, int>>{
                                  {"inspect", 0}, {"layers", 0}, {"layers", 31}, {"layers", 63}, {"done", 100}}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp / "out")) names.push_back(e.path().filename().string());
  // Only c.gpkg may remain in out, with no staging or leftover file beside it.
  EXPECT_EQ(names, (std::vector<std::string>{"c.gpkg"}));
}

TEST_F(ClipCommands, RefusedBeforeTheOutputIsTouched) {
  allow_file(app->state, town);  // writable, so only the same-file rule refuses it
  // A pre-existing output whose bytes must survive every refusal.
  const fs::path old = tmp.write("out/old.gpkg", "old bytes");
  const std::string town_bytes = testing::read_all(town);
  // The cases cover an unopened session, a missing table and an empty table list. They also cover
  // an output whose final extension is .bak rather than .gpkg, and the input itself as the output.
  struct Case {
    Json sources;
    fs::path output;
    std::string error;
  } cases[] = {
      {Json::array({Json{{"id", session}, {"tables", {"roads"}}}, Json{{"id", "nope"}, {"tables", {"roads"}}}}), old,
       "vector layers nope are not open"},
      {Json::array({Json{{"id", session}, {"tables", {"ghost"}}}}), old, "town: no table ghost"},
      {Json::array({Json{{"id", session}, {"tables", Json::array()}}}), old, "No visible vector layer to clip"},
      {Json::array({Json{{"id", session}, {"tables", {"roads"}}}}), tmp / "out" / "x.gpkg.bak",
       "The output must be a .gpkg file"},
      {Json::array({Json{{"id", session}, {"tables", {"roads"}}}}), town, "Output must differ from the input file"},
  };
  // Each case must be refused with its exact message, and together they must leave both files and
  // the progress record untouched.
  for (const auto& c : cases) {
    auto r = clip(c.sources, c.output);
    ASSERT_FALSE(r.ok) << c.error;
    EXPECT_EQ(r.body, c.error);
  }
  EXPECT_EQ(testing::read_all(old), "old bytes");
  EXPECT_EQ(testing::read_all(town), town_bytes);
  // No command got as far as reporting progress.
  EXPECT_TRUE(recorded->events.empty());
}

TEST_F(ClipCommands, CombinesWholeFiles) {
  // combine_vectors takes file paths rather than sessions; every call here asks for reprojection
  // to WGS 84.
  auto combine = [&](const std::vector<fs::path>& inputs, const fs::path& output) {
    Json list = Json::array();
    for (const auto& p : inputs) list.push_back(p.string());
    return call(app, "combine_vectors",
                json::write(Json{{"options", {{"inputs", list}, {"output", output.string()}, {"to_wgs84", true}}}}));
  };
  auto empty = combine({}, tmp / "out" / "all.gpkg");
  ASSERT_FALSE(empty.ok);
  EXPECT_EQ(empty.body, "Choose at least one vector file");

  const fs::path roads_shp = testing::write_vector_file(tmp / "in" / "roads.shp", "ESRI Shapefile", {lines("roads")});
  const fs::path roads_json = testing::write_vector_file(tmp / "in" / "ROADS.geojson", "GeoJSON", {lines("ROADS")});
  // ROADS is lower-cased and then collides with roads, so the GeoJSON's layer comes out as
  // roads_2; source keeps each file's full path.
  auto two = combine({roads_shp, roads_json}, tmp / "out" / "all.gpkg");
  ASSERT_TRUE(two.ok) << two.body;
  Json j = Json::parse(two.body);
  EXPECT_EQ(j["layers"][0]["name"], "roads");
  EXPECT_EQ(j["layers"][0]["source"], roads_shp.string());
  EXPECT_EQ(j["layers"][1]["name"], "roads_2");
  EXPECT_EQ(j["layers"][1]["source"], roads_json.string());

  const fs::path city = testing::write_vector_file(tmp / "in" / "city.gpkg", "GPKG", {lines("Parcels"), lines("Buildings")});
  // Layers of city.gpkg come out prefixed with the file's stem and lower-cased, unlike the
  // single-layer files above.
  auto layers = combine({city}, tmp / "out" / "city-out.gpkg");
  ASSERT_TRUE(layers.ok) << layers.body;
  Json c = Json::parse(layers.body);
  EXPECT_EQ(c["layers"][0]["name"], "city_parcels");
  EXPECT_EQ(c["layers"][1]["name"], "city_buildings");

  // Combining into one of the inputs is refused before anything is touched.
  const fs::path a = testing::write_vector_file(tmp / "out" / "a.gpkg", "GPKG", {lines("a")});
  const std::string a_bytes = testing::read_all(a);
  // a lies in the writable out folder, so only the same-file rule refuses it.
  auto into_input = combine({a, roads_shp}, a);
  ASSERT_FALSE(into_input.ok);
  EXPECT_EQ(into_input.body, "Output must differ from the input file");
  EXPECT_EQ(testing::read_all(a), a_bytes);
}

TEST_F(ClipCommands, ReadPolygonsAnswersTheCollection) {
  VectorLayerSpec parcels{.name = "parcels"};
  // square_wkt(10, 50, 1) is the unit square from (10, 50), so the bounds come back as west 10,
  // south 50, east 11 and north 51.
  parcels.features.push_back({testing::square_wkt(10, 50, 1), {}});
  const fs::path file = testing::write_vector_file(tmp / "in" / "parcels.geojson", "GeoJSON", {parcels});
  auto r = call(app, "read_polygons", json::write(Json{{"path", file.string()}}));
  ASSERT_TRUE(r.ok) << r.body;
  Json j = Json::parse(r.body);
  EXPECT_EQ(j["feature_count"], 1);
  EXPECT_EQ(j["bounds"], Json::array({10.0, 50.0, 11.0, 51.0}));
  // A path that was never granted is refused; the message begins with that path, hence the
  // ends_with check.
  auto refused = call(app, "read_polygons", json::write(Json{{"path", (tmp / "elsewhere.shp").string()}}));
  ASSERT_FALSE(refused.ok);
  EXPECT_TRUE(refused.body.ends_with("was not chosen through a dialog; Ostramere only opens and writes what you picked"));
}

}  // namespace
}  // namespace ostramere
