#include <gtest/gtest.h>

#include <cstdlib>

#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/row_query.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::Value;

std::string quoted(const std::string& s) { return json::write(Json(s)); }

// "roads" in Web Mercator with columns of many declared types; "pts" with
// 300 points on one spot; both indexed, so the file is read in place.
fs::path layers_gpkg(const fs::path& path) {
  fs::create_directories(path.parent_path());
  testing::GpkgBuilder b(path);
  b.add_epsg(3857);
  b.add_table({.name = "roads",
               .columns = {{"name", "TEXT"},
                           {"big", "BIGINT"},
                           {"r", "REAL"},
                           {"d", "DOUBLE"},
                           {"flag", "BOOLEAN"},
                           {"p", "POINT"},
                           {"day", "DATE"},
                           {"loose", ""}},
               .geometry_type = "POINT",
               .srs_id = 3857});
  for (int i = 0; i < 3; ++i) {
    b.add_feature("roads", testing::point(556597.0 + i, 6800000.0),
                  {Value(std::string("r") + std::to_string(i)), Value(std::int64_t{i}), Value(), Value(), Value(),
                   Value(), Value(), Value()});
  }
  b.add_table({.name = "pts", .columns = {{"n", "INTEGER"}}, .geometry_type = "POINT"});
  b.add_features("pts", 300, [](std::int64_t i) {
    return std::make_pair(std::optional(testing::point(5.0, 52.0)), std::vector<Value>{Value(i)});
  });
  return path;
}

struct VectorCommandsTest : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    *app->state.data_folder.lock() = tmp / "data";
    allow_dir(app->state, tmp / "in", Grant::Read);
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  Json open(const fs::path& file) {
    auto r = call(app, "open_vector_layers", R"({"path":)" + quoted(file.string()) + "}");
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  Json ok(const std::string& name, const std::string& args) {
    auto r = call(app, name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
};

TEST_F(VectorCommandsTest, OpenAnswersTheSessionAndItsQueriesWork) {
  auto file = layers_gpkg(tmp / "in" / "Town.gpkg");
  Json info = open(file);
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  // Only a merged survey's answer names a media folder.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "name", "driver", "converted", "layers", "warnings"}));
  EXPECT_EQ(info["converted"], false);
  EXPECT_EQ(info["driver"], "GPKG");
  EXPECT_EQ(info["path"], file.string());
  ASSERT_EQ(info["layers"].size(), 2u);
  EXPECT_EQ(info["layers"][0].size(), 33u);
  EXPECT_EQ(info["layers"][0].begin().key(), "source");
  EXPECT_EQ(info["layers"][0]["source"], info["id"]);
  const std::string id = info["id"];
  const std::string roads = R"({"id":")" + id + R"(","table":"roads")";

  EXPECT_EQ(json::write(ok("vector_layer_fields", roads + "}")),
            R"([{"name":"name","numeric":false},{"name":"big","numeric":true},{"name":"r","numeric":true},)"
            R"({"name":"d","numeric":true},{"name":"flag","numeric":true},{"name":"p","numeric":true},)"
            R"({"name":"day","numeric":false},{"name":"loose","numeric":false}])");
  Json tilejson = ok("vector_layer_tilejson", roads + "}");
  EXPECT_EQ(tilejson["source"], id);
  EXPECT_EQ(tilejson["table"], "roads");

  // A page is what the archive's pages give for the same GeoPackage.
  const std::string query = R"("query":{"page":0,"page_size":2,"sort_desc":true})";
  Json page = ok("vector_layer_rows", roads + "," + query + "}");
  auto gpkg = open_gpkg(file, "x", false);
  ASSERT_TRUE(gpkg);
  RowQuery q;
  q.page_size = 2;
  q.sort_desc = true;
  EXPECT_EQ(page, json::to_value(*query_row_page(**gpkg, "roads", q)));

  Json row = ok("vector_layer_row", roads + R"(,"fid":1})");
  EXPECT_EQ(row["fid"], 1);
  EXPECT_EQ(row["geometry"]["type"], "Point");
  EXPECT_NEAR(row["geometry"]["coordinates"][0].get<double>(), 5.0, 1e-4);
  EXPECT_EQ(row["native_geometry"]["coordinates"][0], 556597.0);

  Json hits = ok("identify_vector_layers",
                 R"({"id":")" + id + R"(","lon":5,"lat":52,"zoom":12,"tables":["nope","pts"]})");
  EXPECT_EQ(hits.size(), 200u);
  EXPECT_EQ(hits[0]["source"], id);
  EXPECT_EQ(ok("identify_vector_layers", R"({"id":")" + id + R"(","lon":5,"lat":52,"zoom":12,"tables":["nope"]})"),
            Json::array());

  Json stats = ok("vector_field_stats", roads + R"(,"field":"big"})");
  EXPECT_EQ(stats["count"], 3);
  EXPECT_EQ(call(app, "vector_field_stats", roads + R"(,"field":"Big"})").body, "No field Big in roads");
  EXPECT_EQ(call(app, "vector_layer_tilejson", R"({"id":")" + id + R"(","table":"nope"})").body, "Unknown table nope");
}

TEST_F(VectorCommandsTest, EveryQueryAnswersNotOpenForAClosedSession) {
  Json info = open(layers_gpkg(tmp / "in" / "a.gpkg"));
  const std::string id = info["id"];
  EXPECT_EQ(call(app, "close_vector_layers", R"({"id":")" + id + R"("})").body, "null");
  const std::string t = R"({"id":")" + id + R"(","table":"roads")";
  const std::pair<std::string, std::string> calls[] = {
      {"vector_layer_fields", t + "}"},
      {"vector_layer_tilejson", t + "}"},
      {"vector_layer_rows", t + R"(,"query":{"page":0,"page_size":1,"sort_desc":false}})"},
      {"vector_layer_row", t + R"(,"fid":1})"},
      {"vector_field_stats", t + R"(,"field":"big"})"},
      {"identify_vector_layers", R"({"id":")" + id + R"(","lon":5,"lat":52,"zoom":3,"tables":["pts"]})"},
  };
  for (const auto& [name, args] : calls) {
    auto r = call(app, name, args);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.body, "vector layers not open") << name;
  }
}

TEST_F(VectorCommandsTest, OpenRefusesPathsNotChosenAndSendsItsPhases) {
  auto outside = layers_gpkg(tmp / "elsewhere.gpkg");
  auto r = call(app, "open_vector_layers", R"({"path":)" + quoted(outside.string()) + "}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, outside.string() + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
  EXPECT_EQ(app->state.vectors.take_all().size(), 0u);
}

TEST_F(VectorCommandsTest, TileCacheCommandsReportAndClearTheDataFoldersCache) {
  Json info = ok("tile_cache_info", "{}");
  EXPECT_EQ(json::write(info), R"({"path":)" + quoted((tmp / "data" / ".cache" / "tiles").string()) + R"(,"bytes":0})");
  EXPECT_EQ(ok("clear_tile_cache", "{}"), 0);

  tmp.write("data/.cache/tiles/a.tiles", "12345");
  tmp.write("data/.cache/tiles/readme.txt", "12");
  EXPECT_EQ(ok("tile_cache_info", "{}")["bytes"], 7);
  EXPECT_EQ(ok("clear_tile_cache", "{}"), 5);
  EXPECT_EQ(ok("tile_cache_info", "{}")["bytes"], 2);

  // A data folder that cannot be made: no cache folder at all.
  tmp.write("blocker", "x");
  *app->state.data_folder.lock() = tmp / "blocker" / "data";
  for (const char* name : {"tile_cache_info", "clear_tile_cache"}) {
    auto r = call(app, name, "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "no data folder") << name;
  }
}

}  // namespace
}  // namespace ostramere
