/*
 * Opens GeoPackages through the vector-layer commands and checks that each query command answers
 * for an open session and refuses a closed one. A fixture grants read access to tmp/in and points
 * the cache and data folder into the temp dir. Each test opens a file, keeps the id in the answer,
 * and passes it with a table name to the field, tilejson, row, identify, stats and tile requests.
 * Tiles fetched through answer_protocol_request are decoded with GDAL's MVT driver to compare
 * feature names. Tables with spaced or hostile names are shown to be read in place.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>

#include <fmt/format.h>
#include <gdal.h>
#include <ogr_api.h>

#include "app/routes/scheme_routes.h"
#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/row_query.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::Value;

// Encodes a string as a JSON string literal for hand-built arguments.
std::string quoted(const std::string& s) { return json::write(Json(s)); }

// The table as the page puts it in a tile address (encodeURIComponent).
std::string uri_component(std::string_view text) {
  // Besides letters and digits, these characters are left alone. Every other byte, including each
  // byte of a multi-byte UTF-8 letter, becomes %XX in upper-case hex, so "my roads" becomes
  // my%20roads.
  static constexpr std::string_view kKept = "-_.!~*'()";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The "name" of every feature of `layer` in a Mapbox Vector Tile at z10
// x526 y338, read by GDAL's own decoder; none when the layer is missing.
std::optional<std::vector<std::string>> tile_names(const testing::TempDir& tmp, const std::string& bytes,
                                                   const std::string& layer) {
  // GDAL reads the tile from a file, so the bytes are first written into the temp dir, replacing
  // any earlier tile.mvt.
  const fs::path mvt = tmp.write("tile.mvt", bytes);
  const char* drivers[] = {"MVT", nullptr};
  // A raw MVT file carries no tile address, so the open options give the z/x/y that the tile
  // requests ask for.
  const char* options[] = {"X=526", "Y=338", "Z=10", nullptr};
  GDALDatasetH ds = GDALOpenEx(mvt.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr);
  // Also nullopt when the bytes cannot be opened as a tile.
  if (!ds) return std::nullopt;
  std::optional<std::vector<std::string>> names;
  if (OGRLayerH l = GDALDatasetGetLayerByName(ds, layer.c_str())) {
    // The layer exists, so the answer is a list, empty if the layer holds no features.
    names.emplace();
    OGR_L_ResetReading(l);
    while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
      const int i = OGR_F_GetFieldIndex(f, "name");
      // A feature without a name field counts as an empty name.
      names->push_back(i < 0 ? "" : OGR_F_GetFieldAsString(f, i));
      OGR_F_Destroy(f);
    }
  }
  GDALClose(ds);
  return names;
}

// "roads" in Web Mercator with columns of many declared types; "pts" with
// 300 points on one spot; both indexed, so the file is read in place.
fs::path layers_gpkg(const fs::path& path) {
  fs::create_directories(path.parent_path());
  testing::GpkgBuilder b(path);
  // EPSG 3857 is added so that roads can use it as its srs_id.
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
    // Three points one metre apart near x 556597 in Web Mercator, close to longitude 5; only name
    // and big get values.
    b.add_feature("roads", testing::point(556597.0 + i, 6800000.0),
                  {Value(std::string("r") + std::to_string(i)), Value(std::int64_t{i}), Value(), Value(), Value(),
                   Value(), Value(), Value()});
  }
  b.add_table({.name = "pts", .columns = {{"n", "INTEGER"}}, .geometry_type = "POINT"});
  // 300 features, all at lon 5 and lat 52, with n equal to the index: more than identify answers
  // at once.
  b.add_features("pts", 300, [](std::int64_t i) {
    return std::make_pair(std::optional(testing::point(5.0, 52.0)), std::vector<Value>{Value(i)});
  });
  return path;
}

struct VectorCommandsTest : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  void SetUp() override {
    // Without GDAL, every test stops here.
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    *app->state.data_folder.lock() = tmp / "data";
    // The cache goes under tmp/cache and the data folder is tmp/data, so nothing is written
    // outside the temp dir. Only tmp/in is granted, so a file placed elsewhere tests refusal.
    allow_dir(app->state, tmp / "in", Grant::Read);
  }
  // Removes the cache variable so it does not reach later tests.
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // A failed open is recorded as a test failure and answers a null Json.
  Json open(const fs::path& file) {
    auto r = call(app, "open_vector_layers", R"({"path":)" + quoted(file.string()) + "}");
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  // Same pattern for any command: failure is recorded with the command's name and body.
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
  // Each layer entry has 33 keys; the first is source, which carries the session id.
  EXPECT_EQ(info["layers"][0].size(), 33u);
  EXPECT_EQ(info["layers"][0].begin().key(), "source");
  EXPECT_EQ(info["layers"][0]["source"], info["id"]);
  const std::string id = info["id"];
  const std::string roads = R"({"id":")" + id + R"(","table":"roads")";

  // numeric follows the declared column type. The integer, real, double and boolean columns are
  // numeric; text, DATE and the untyped column are not.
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
  // The same page computed straight from the GeoPackage with query_row_page must equal the
  // command's answer.
  EXPECT_EQ(page, json::to_value(*query_row_page(**gpkg, "roads", q)));

  // fid 1 is the first road, stored at x 556597. geometry is answered in longitude and latitude
  // near 5, while native_geometry keeps the stored metres.
  Json row = ok("vector_layer_row", roads + R"(,"fid":1})");
  EXPECT_EQ(row["fid"], 1);
  EXPECT_EQ(row["geometry"]["type"], "Point");
  EXPECT_NEAR(row["geometry"]["coordinates"][0].get<double>(), 5.0, 1e-4);
  EXPECT_EQ(row["native_geometry"]["coordinates"][0], 556597.0);

  // The unknown table nope is skipped rather than failing. The 300 coincident points give exactly
  // 200 hits, so the answer is capped.
  Json hits = ok("identify_vector_layers",
                 R"({"id":")" + id + R"(","lon":5,"lat":52,"zoom":12,"tables":["nope","pts"]})");
  EXPECT_EQ(hits.size(), 200u);
  EXPECT_EQ(hits[0]["source"], id);
  // Only unknown tables: an empty list, not an error.
  EXPECT_EQ(ok("identify_vector_layers", R"({"id":")" + id + R"(","lon":5,"lat":52,"zoom":12,"tables":["nope"]})"),
            Json::array());

  Json stats = ok("vector_field_stats", roads + R"(,"field":"big"})");
  EXPECT_EQ(stats["count"], 3);
  // Field names are matched case-sensitively.
  EXPECT_EQ(call(app, "vector_field_stats", roads + R"(,"field":"Big"})").body, "No field Big in roads");
  EXPECT_EQ(call(app, "vector_layer_tilejson", R"({"id":")" + id + R"(","table":"nope"})").body, "Unknown table nope");
}

TEST_F(VectorCommandsTest, EveryQueryAnswersNotOpenForAClosedSession) {
  Json info = open(layers_gpkg(tmp / "in" / "a.gpkg"));
  const std::string id = info["id"];
  // Closing answers null; afterwards every query below answers the same not-open message.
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
  // The file lies outside the granted tmp/in.
  EXPECT_EQ(r.body, outside.string() + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
  // The refused open leaves no session behind.
  EXPECT_EQ(app->state.vectors.take_all().size(), 0u);
}

// A layer named as people name layers leaves the file readable in place:
// every table keeps its own name, and the others keep their ids.
TEST_F(VectorCommandsTest, ATableNameWithASpaceLeavesTheFileInPlace) {
  const fs::path points = tmp.write("points.geojson", R"({"type":"FeatureCollection","features":[)"
                                                      R"({"type":"Feature","properties":{"name":"Main"},)"
                                                      R"("geometry":{"type":"Point","coordinates":[5,52]}}]})");
  const fs::path file = tmp / "in" / "twolayer.gpkg";
  fs::create_directories(file.parent_path());
  // ogr2ogr creates the file with a layer named my roads; -update then appends a second layer,
  // rivers, from the same one-point GeoJSON.
  testing::run_gdal_tool("ogr2ogr", {"-f", "GPKG", file.string(), points.string(), "-nln", "my roads"});
  testing::run_gdal_tool("ogr2ogr", {"-update", file.string(), points.string(), "-nln", "rivers"});
  Json info = open(file);
  // The spaced name does not force a converted copy.
  EXPECT_EQ(info["converted"], false);
  EXPECT_EQ(info["driver"], "GPKG");
  std::vector<std::string> tables, shown;
  for (const auto& layer : info["layers"]) {
    tables.push_back(layer["table"]);
    shown.push_back(layer["display_name"]);
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"my roads", "rivers"}));
  // Display names equal the table names.
  EXPECT_EQ(shown, tables);
  const std::string id = info["id"];
  EXPECT_EQ(json::write(ok("vector_layer_fields", R"({"id":")" + id + R"(","table":"rivers"})")),
            R"([{"name":"name","numeric":false}])");
  for (const std::string table : {"rivers", "my roads"}) {
    // Tile 10/526/338 holds lon 5, lat 52: x = (5 + 180) / 360 × 1024 ≈ 526.2, and the Mercator
    // formula gives y ≈ 338.2. The table name goes into the path percent-encoded.
    auto tile = answer_protocol_request(app->state, "/vlayer/" + id + "/" + uri_component(table) + "/10/526/338", {});
    ASSERT_EQ(tile.status, 200) << table << ": " << tile.body;
    EXPECT_EQ(tile_names(tmp, tile.body, table), std::vector<std::string>{"Main"}) << table;
  }
}

// Hostile table and column names: each table is read in place under its own
// name by every query, and no name changes what a statement does.
TEST_F(VectorCommandsTest, EveryQueryReadsATableWhateverItsName) {
  const auto& names = testing::hostile_names();
  const fs::path file = tmp / "in" / "names.gpkg";
  fs::create_directories(file.parent_path());
  {
    testing::GpkgBuilder b(file);
    std::int64_t n = 0;
    for (const auto& table : names) {
      // Columns named after the table, so a name read from the wrong table
      // shows as a missing column or a wrong value.
      b.add_table({.name = table,
                   .fid = table + " id",
                   .columns = {{"name", "TEXT"}, {table + " #", "INTEGER"}},
                   .geometry_column = table + " geom",
                   .geometry_type = "POINT"});
      // Feature n gets number n, used later to filter rows and to check the minimum.
      b.add_feature(table, testing::point(5.0, 52.0), {Value(table), Value(++n)});
    }
    // What the hostile names would drop or empty if they were read as SQL.
    b.add_table({.name = "y", .columns = {{"name", "TEXT"}}, .geometry_type = "POINT"});
    b.add_feature("y", testing::point(5.0, 52.0), {Value(std::string("canary"))});
  }
  // The bytes before opening are compared at the end, to show that no command wrote to the file.
  const std::string before = testing::read_all(file);

  Json info = open(file);
  EXPECT_EQ(info["converted"], false);
  EXPECT_EQ(info["driver"], "GPKG");
  // No warnings and every layer mappable, so no name made a table unreadable.
  EXPECT_EQ(info["warnings"], Json::array());
  std::set<std::string> tables;
  for (const auto& layer : info["layers"]) {
    tables.insert(layer["table"].get<std::string>());
    EXPECT_EQ(layer["display_name"], layer["table"]);
    EXPECT_EQ(layer["mappable"], true) << layer["table"];
  }
  std::set<std::string> expected(names.begin(), names.end());
  expected.insert("y");
  // Every hostile name, plus y, appears exactly once.
  EXPECT_EQ(tables, expected);

  const std::string id = info["id"];
  std::int64_t n = 0;
  for (const auto& table : names) {
    ++n;
    const std::string number = table + " #";
    const std::string t = R"({"id":")" + id + R"(","table":)" + quoted(table);
    SCOPED_TRACE(table);
    EXPECT_EQ(ok("vector_layer_fields", t + "}"),
              Json::parse(R"([{"name":"name","numeric":false},{"name":)" + quoted(number) + R"(,"numeric":true}])"));
    EXPECT_EQ(ok("vector_layer_tilejson", t + "}")["table"], table);

    // Sorting and filtering on the number column by the text of n must find just that table's one
    // row.
    Json page = ok("vector_layer_rows", t + R"(,"query":{"page":0,"page_size":5,"sort_desc":true,"sort_column":)" +
                                            quoted(number) + R"(,"filter_column":)" + quoted(number) +
                                            R"(,"filter_text":)" + quoted(std::to_string(n)) + "}}");
    EXPECT_EQ(page["total"], 1);
    ASSERT_EQ(page["rows"].size(), 1u);
    EXPECT_EQ(page["rows"][0]["name"], table);
    EXPECT_EQ(page["rows"][0][number], n);

    Json row = ok("vector_layer_row", t + R"(,"fid":1})");
    EXPECT_EQ(row["properties"]["name"], table);
    EXPECT_EQ(row["geometry"]["type"], "Point");

    Json hits = ok("identify_vector_layers",
                   R"({"id":")" + id + R"(","lon":5,"lat":52,"zoom":12,"tables":[)" + quoted(table) + "]}");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["table"], table);
    // The hit's title is the feature's name, which equals the table's name.
    EXPECT_EQ(hits[0]["title"], table);

    Json stats = ok("vector_field_stats", t + R"(,"field":)" + quoted(number) + "}");
    EXPECT_EQ(stats["numeric"], true);
    EXPECT_EQ(stats["count"], 1);
    // With one feature, min is its number n.
    EXPECT_EQ(stats["min"], n);

    // Each tile is fetched both plain and with ?f=name.
    for (const std::string query : {"", "?f=name"}) {
      auto tile = answer_protocol_request(app->state, "/vlayer/" + id + "/" + uri_component(table) + "/10/526/338" +
                                                          query, {});
      ASSERT_EQ(tile.status, 200) << query << ": " << tile.body;
      EXPECT_EQ(tile_names(tmp, tile.body, table), std::vector<std::string>{table}) << query;
    }
  }
  // y still holds its canary row, so no name dropped or emptied a table.
  Json canary = ok("vector_layer_row", R"({"id":")" + id + R"(","table":"y","fid":1})");
  EXPECT_EQ(canary["properties"]["name"], "canary");
  EXPECT_TRUE(testing::read_all(file) == before);
}

TEST_F(VectorCommandsTest, TileCacheCommandsReportAndClearTheDataFoldersCache) {
  Json info = ok("tile_cache_info", "{}");
  // With an empty cache, the answer is the path tmp/data/.cache/tiles with zero bytes, and
  // clearing frees 0.
  EXPECT_EQ(json::write(info), R"({"path":)" + quoted((tmp / "data" / ".cache" / "tiles").string()) + R"(,"bytes":0})");
  EXPECT_EQ(ok("clear_tile_cache", "{}"), 0);

  // Seven bytes in all. Clearing removes only the .tiles file and answers the 5 bytes it freed,
  // leaving the 2-byte readme.
  tmp.write("data/.cache/tiles/a.tiles", "12345");
  tmp.write("data/.cache/tiles/readme.txt", "12");
  EXPECT_EQ(ok("tile_cache_info", "{}")["bytes"], 7);
  EXPECT_EQ(ok("clear_tile_cache", "{}"), 5);
  EXPECT_EQ(ok("tile_cache_info", "{}")["bytes"], 2);

  // A data folder that cannot be made: no cache folder at all.
  tmp.write("blocker", "x");
  *app->state.data_folder.lock() = tmp / "blocker" / "data";
  // A file named blocker stands where a folder would have to be made, so both commands fail.
  for (const char* name : {"tile_cache_info", "clear_tile_cache"}) {
    auto r = call(app, name, "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "no data folder") << name;
  }
}

}  // namespace
}  // namespace ostramere
