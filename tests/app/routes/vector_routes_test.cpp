/*
 * Tests the /vlayer and /photo routes for GeoPackages opened with open_vector_layers. The fixture
 * writes in/roads.gpkg with two point tables of two features each, grants in/ and points caches
 * into the temporary folder; open() returns the session id used in tile paths. Built tiles are
 * kept per file in a SQLite tile cache under the data folder. stored_rows reads that cache
 * directly to show which tiles were kept and how many bytes each holds, empty ones included.
 * Separate checks cover merged-survey media and session_layer_key's rule that two different
 * requests never share a key.
 */
#include "app/routes/vector_routes.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <gdal.h>
#include <ogr_api.h>

#include "app/routes/scheme_routes.h"
#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "core/vector/tile_cache.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::Value;

// Tile z10 holding (5, 52) is x 526, y 338.
constexpr const char* kTile = "10/526/338";

struct VectorRoutesTest : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  fs::path file;

  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    *app->state.data_folder.lock() = tmp / "data";
    allow_dir(app->state, tmp / "in", Grant::Read);
    file = tmp / "in" / "roads.gpkg";
    fs::create_directories(file.parent_path());
    testing::GpkgBuilder b(file);
    // my_roads exists so that a percent-encoded table name can decode to a real table.
    for (const char* table : {"roads", "my_roads"}) {
      b.add_table({.name = table, .columns = {{"name", "TEXT"}, {"kind", "TEXT"}}, .geometry_type = "POINT"});
      b.add_feature(table, testing::point(5.0, 52.0), {Value(std::string("Main")), Value(std::string("road"))});
      b.add_feature(table, testing::point(5.001, 52.001), {Value(std::string("Side")), Value(std::string("lane"))});
    }
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  std::string open() {
    auto r = testing::call(app, "open_vector_layers", R"({"path":)" + json::write(Json(file.string())) + "}");
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body)["id"].get<std::string>() : "";
  }
  ProtocolResponse get(const std::string& path) { return answer_protocol_request(app->state, path, {}); }
  fs::path cache_file() const {
    // The cache file is named by cache_name_for_file from the GeoPackage path, under
    // data/.cache/tiles.
    return tmp / "data" / ".cache" / "tiles" / (cache_name_for_file(file.string()) + ".tiles");
  }
  // (layer, byte count) of every stored tile.
  std::vector<std::string> stored_rows() const {
    sqlite3* db = nullptr;
    // No result is checked: if the prepare fails, s stays null and no rows come back.
    sqlite3_open_v2(cache_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    // Each row reads "layer z/x/y bytes", sorted as text.
    sqlite3_prepare_v2(db, "SELECT layer || ' ' || z || '/' || x || '/' || y || ' ' || length(data) FROM tiles ORDER BY 1",
                       -1, &s, nullptr);
    std::vector<std::string> rows;
    while (s && sqlite3_step(s) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
  }
};

TEST_F(VectorRoutesTest, BuildsTilesThatGdalReadsAndKeepsThemPerFieldList) {
  const std::string id = open();
  auto r = get("/vlayer/" + id + "/roads/" + kTile);
  ASSERT_EQ(r.status, 200) << r.body;

  const auto mvt = tmp / "tile.mvt";
  std::ofstream(mvt, std::ios::binary) << r.body;
  const char* drivers[] = {"MVT", nullptr};
  // GDAL's MVT driver takes the tile address as open options to place the tile's coordinates.
  const char* options[] = {"X=526", "Y=338", "Z=10", nullptr};
  GDALDatasetH ds = GDALOpenEx(mvt.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr);
  ASSERT_TRUE(ds);
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "roads");
  ASSERT_TRUE(layer);
  EXPECT_EQ(OGR_L_GetFeatureCount(layer, TRUE), 2);
  GDALClose(ds);

  // A field list is kept as its own cache entry, "roads?name".
  auto named = get("/vlayer/" + id + "/roads/" + kTile + "?f=name");
  EXPECT_EQ(named.status, 200);
  // The table is percent-decoded before it names the layer.
  auto encoded = get("/vlayer/" + id + "/my%5Froads/" + kTile);
  EXPECT_EQ(encoded.status, 200) << encoded.body;
  auto rows = stored_rows();
  // The text sort puts "my_roads" before "roads" and "roads" before "roads?name".
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].starts_with("my_roads 10/526/338 "));
  EXPECT_TRUE(rows[1].starts_with("roads 10/526/338 "));
  EXPECT_TRUE(rows[2].starts_with("roads?name 10/526/338 "));
}

TEST_F(VectorRoutesTest, EmptyTilesAreRememberedOnDiskAcrossSessions) {
  const std::string id = open();
  auto empty = get("/vlayer/" + id + "/roads/10/0/0");
  EXPECT_EQ(empty.status, 204);
  // An empty tile is stored with zero bytes, so it is not built again.
  EXPECT_EQ(stored_rows(), std::vector<std::string>{"roads 10/0/0 0"});

  // A later session of the unchanged file trusts the disk: a tile recorded as
  // empty is answered 204 without being built, whatever the layer holds.
  {
    auto cache = open_tile_cache(tmp / "data" / ".cache" / "tiles", file.string());
    ASSERT_TRUE(cache);
    // The tile that holds both features is recorded as empty; the block closes the cache before
    // the file is opened again.
    cache->put("roads", 10, 526, 338, "");
  }
  const std::string next = open();
  // Answered 204 from the record, although both features lie in this tile.
  EXPECT_EQ(get("/vlayer/" + next + "/roads/" + kTile).status, 204);
  EXPECT_EQ(get("/vlayer/" + next + "/roads/10/0/0").status, 204);
}

TEST_F(VectorRoutesTest, UnknownTablesAndClosedSessions) {
  const std::string id = open();
  auto unknown = get("/vlayer/" + id + "/nope/" + kTile);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "Unknown table nope");
  // Closing removes the session, so its tiles then answer 404.
  testing::call(app, "close_vector_layers", R"({"id":")" + id + R"("})");
  auto closed = get("/vlayer/" + id + "/roads/" + kTile);
  EXPECT_EQ(closed.status, 404);
  EXPECT_EQ(closed.body, "vector layers not open");
}

// A merged survey GeoPackage shows its objects' photos from the media folder
// the merge wrote beside it, "<qv_source>/photos/<name>", and nothing
// outside that folder; any other file has no media folder.
TEST_F(VectorRoutesTest, AMergedSurveyServesItsMediaFolderOnly) {
  const fs::path merged = tmp / "in" / "merged.gpkg";
  {
    testing::GpkgBuilder b(merged);
    b.add_table({.name = "trees", .columns = {{"photo", "TEXT"}, {"qv_source", "TEXT"}}, .geometry_type = "POINT"});
    // The qv_source "site 2" contains a space, so photo paths percent-encode it as site%202.
    b.add_feature("trees", testing::point(5.0, 52.0),
                  {Value(std::string("photos/tree-1.jpg")), Value(std::string("site 2"))});
  }
  const fs::path media = tmp / "in" / "merged" / "media";
  fs::create_directories(media / "site 2" / "photos");
  std::ofstream(media / ".ostramere-merge") << "made by an Ostramere merge\n";
  std::ofstream(media / "site 2" / "photos" / "tree-1.jpg") << "jpeg bytes";
  std::ofstream(tmp / "in" / "merged" / "beside.txt") << "not media";
  // A link inside the media folder whose target lies outside it.
  fs::create_symlink(tmp / "in" / "merged" / "beside.txt", media / "site 2" / "photos" / "link.jpg");
  // The plain file gets a marked folder too: without provenance it has none.
  fs::create_directories(tmp / "in" / "roads" / "media" / "x");
  std::ofstream(tmp / "in" / "roads" / "media" / ".ostramere-merge") << "";
  std::ofstream(tmp / "in" / "roads" / "media" / "x" / "a.jpg") << "a";

  const std::string plain = open();
  file = merged;
  auto r = testing::call(app, "open_vector_layers", R"({"path":)" + json::write(Json(merged.string())) + "}");
  ASSERT_TRUE(r.ok) << r.body;
  const Json info = Json::parse(r.body);
  // The media folder is reported beside the file, under the GeoPackage's name without its
  // extension.
  EXPECT_EQ(info["media_folder"], media.string());
  const std::string id = info["id"];

  auto photo = get("/photo/" + id + "/site%202/photos/tree-1.jpg");
  EXPECT_EQ(photo.status, 200) << photo.body;
  EXPECT_EQ(photo.body, "jpeg bytes");
  // The /file route reads the same folder.
  EXPECT_EQ(get("/file/" + id + "/site%202/photos/tree-1.jpg").body, "jpeg bytes");
  // A link leaving the folder, a climb with "..", a missing file, an encoded slash and an absolute
  // path: each must fail and never return the outside file.
  for (const std::string path : {"site%202/photos/link.jpg", "site%202/../../beside.txt", "site%202/photos/none.jpg",
                                 "..%2Fbeside.txt", "%2Fetc%2Fpasswd"}) {
    auto refused = get("/photo/" + id + "/" + path);
    EXPECT_GE(refused.status, 400) << path;
    EXPECT_NE(refused.body, "not media") << path;
  }
  // Despite its marked folder, the plain file has no media folder, so its photos answer 404.
  EXPECT_EQ(get("/photo/" + plain + "/x/a.jpg").status, 404);

  // A folder without the merge's marker is not served either.
  fs::remove(media / ".ostramere-merge");
  // Opened again after the marker was removed.
  auto unmarked = testing::call(app, "open_vector_layers", R"({"path":)" + json::write(Json(merged.string())) + "}");
  ASSERT_TRUE(unmarked.ok) << unmarked.body;
  EXPECT_FALSE(Json::parse(unmarked.body).contains("media_folder"));
}

TEST(SessionLayerKey, TableAloneOrWithTheFieldListAndNeverTwoRequestsAlike) {
  using Fields = std::optional<std::vector<std::string>>;
  struct Case {
    std::string table;
    Fields fields;
    std::string key;
  };
  // A key is the table alone, or the table, "?" and the fields joined with commas; "?", "," and
  // "%" inside names are percent-encoded. So the table "a?b" gives "a%3Fb", while table "a" with
  // field "b" gives "a?b". An empty list gives "roads?", unlike no list at all.
  const Case cases[] = {
      {"roads", std::nullopt, "roads"},
      {"roads", std::vector<std::string>{"name", "kind"}, "roads?name,kind"},
      {"roads", std::vector<std::string>{}, "roads?"},
      {"my roads", std::nullopt, "my roads"},
      // A table and a field list that would read alike.
      {"a?b", std::nullopt, "a%3Fb"},
      {"a", std::vector<std::string>{"b"}, "a?b"},
      {"a", std::vector<std::string>{"b,c"}, "a?b%2Cc"},
      {"a", std::vector<std::string>{"b", "c"}, "a?b,c"},
      {"100%", std::nullopt, "100%25"},
      {"100%3F", std::nullopt, "100%253F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session_layer_key({"i", c.table, 1, 0, 0, c.fields}), c.key) << c.table;
  }
}

}  // namespace
}  // namespace ostramere
