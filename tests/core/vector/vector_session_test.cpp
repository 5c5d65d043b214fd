#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include "core/gdal/gdal.h"
#include "core/vector/vector_session.h"
#include "core/gpkg/vector_tile.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Opened {
  Result<std::shared_ptr<VectorSession>> session;
  std::vector<std::string> phases;
};

Opened open_session(const fs::path& app_cache, const fs::path& file,
                    std::optional<fs::path> tiles = std::nullopt) {
  EXPECT_TRUE(require_gdal(gdal_setup_for_process()));
  auto phases = std::make_shared<std::vector<std::string>>();
  VectorOpenContext context{app_cache, std::move(tiles), [phases](std::string_view p) { phases->emplace_back(p); }};
  auto session = open_vector_session(file.string(), file.string(), context);
  return {std::move(session), *phases};
}

// SHA-256 of canonical path, size and modification time, by hand.
std::string expected_fingerprint(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  std::string message = fs::canonical(file).string();
  for (std::uint64_t v : {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec)})
    for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(v >> (8 * i)));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
  std::string hex;
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

std::vector<std::string> tables(const VectorLayersInfo& info, bool display) {
  std::vector<std::string> out;
  for (const auto& l : info.layers) out.push_back(display ? l.display_name : l.table);
  return out;
}

void set_mtime(const fs::path& file, long seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(SessionDisplayName, CutsTheSessionNameAndASeparatorCharacterByCharacter) {
  struct Case {
    std::string_view table, session, expected;
  } cases[] = {
      {"town_roads", "Town", "roads"},
      {"town_map_rivers", "Town-Map", "rivers"},       // second stem: "-" as "_"
      {"Town-Map.Roads", "town-map", "Roads"},         // the table's own case is kept
      {"my_town_roads", "My Town", "my_town_roads"},   // the stems keep the space
      {"roads", "Roads", "roads"},                     // nothing after the prefix
      {"town_", "Town", "town_"},
      {"ÄRGER_wege", "ärger", "wege"},                  // non-ASCII letters compare lower-cased
      {"İstanbul_yollar", "i̇stanbul", "yollar"},       // lower-casing changes the byte length
      {"İ_x", "i", "İ_x"},                              // never a cut inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(session_display_name(c.table, c.session), c.expected) << c.table;
}

TEST(VectorSession, IndexedGeoPackageIsReadWhereItLies) {
  TempDir tmp;
  auto file = testing::write_gpkg(tmp / "Survey #3.gpkg", {{"roads"}, {"rivers"}});
  auto opened = open_session(tmp / "cache", file);
  ASSERT_TRUE(opened.session) << opened.session.error().text();
  const auto& s = **opened.session;
  EXPECT_FALSE(s.info.converted);
  EXPECT_EQ(s.info.driver, "GPKG");
  EXPECT_EQ(s.gpkg_path, file);
  EXPECT_EQ(opened.phases, (std::vector<std::string>{"reading", "opening"}));
  EXPECT_EQ(s.info.name, "Survey #3");
  EXPECT_EQ(s.info.id.size(), 36u);
  for (const auto& layer : s.info.layers) EXPECT_EQ(layer.source, s.id);
  EXPECT_FALSE(fs::exists(tmp / "cache" / "vectors"));
}

// A survey's GeoPackage added as a vector file keeps its declared fields and
// media fields; the same columns in a file without the registry stay plain.
TEST(VectorSession, TheSurveyRegistryDeclaresFieldsOnlyWhereItExists) {
  TempDir tmp;
  auto write = [&](const std::string& name, bool registry) {
    const auto path = tmp / name;
    testing::GpkgBuilder b(path);
    testing::TableSpec plots;
    plots.name = "plots";
    plots.columns = {{"name", "TEXT"}, {"photo", "TEXT"}, {"photo_count", "INTEGER"}, {"photo_items", "TEXT"}};
    b.add_table(plots);
    b.add_feature("plots", testing::point(10, 50), {std::string("P1"), {}, std::int64_t{1}, {}});
    if (registry) {
      b.add_registry_row("plots", "Plots", "POINT",
                         R"({"fields":[{"id":"name","type":"T","label":"Name"},{"id":"photo","type":"P","label":"Photos"}]})");
    }
    return path;
  };
  struct Case {
    std::string file;
    bool registry;
    std::string expected;  // declared fields | media field: items column
  };
  const Case cases[] = {
      {"survey.gpkg", true, "2 | Photos: photo_items"},
      {"plain.gpkg", false, "0 | -"},
  };
  for (const auto& c : cases) {
    auto opened = open_session(tmp / "cache", write(c.file, c.registry));
    ASSERT_TRUE(opened.session) << opened.session.error().text();
    const auto& layers = (*opened.session)->info.layers;
    auto plots = std::find_if(layers.begin(), layers.end(), [](const LayerInfo& l) { return l.table == "plots"; });
    ASSERT_NE(plots, layers.end());
    const auto& layer = *plots;
    std::string media = layer.media_fields.empty()
                            ? "-"
                            : layer.media_fields[0].label + ": " + layer.media_fields[0].items_column.value_or("-");
    EXPECT_EQ(std::to_string(layer.fields.size()) + " | " + media, c.expected) << c.file;
  }
}

TEST(VectorSession, GeoPackagesWithoutAnIndexOnEveryTableAreConverted) {
  TempDir tmp;
  auto partly = testing::write_gpkg(tmp / "partly.gpkg", {{"a"}, {"b", false}});
  {
    testing::GpkgBuilder b(tmp / "attributes.gpkg");
    b.add_table({.name = "t", .data_type = "attributes", .columns = {{"v", "INTEGER"}}, .geometry_column = {}});
    b.add_feature("t", std::nullopt, {std::int64_t{1}});
  }
  auto zipped = testing::write_zip(tmp / "packed.zip", {{"inner.gpkg", testing::read_all(
                                                             testing::write_gpkg(tmp / "inner.gpkg", {{"roads"}}))}});
  auto my_town = testing::write_gpkg(tmp / "My Town.gpkg", {{"roads", false}, {"rivers", false}});
  for (const auto& file : {partly, tmp / "attributes.gpkg", zipped, my_town}) {
    auto opened = open_session(tmp / "cache", file);
    ASSERT_TRUE(opened.session) << file << ": " << opened.session.error().text();
    EXPECT_TRUE((*opened.session)->info.converted) << file;
    EXPECT_EQ((*opened.session)->info.driver, "GPKG") << file;
    EXPECT_EQ(opened.phases, (std::vector<std::string>{"reading", "indexing", "opening"})) << file;
  }
  auto opened = open_session(tmp / "cache", my_town);
  auto shown = tables((*opened.session)->info, true);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"my_town_rivers", "my_town_roads"}));
}

// Layers named as people name them, each with its R*Tree (as GDAL writes
// them): the file is read where it lies and each layer keeps its own name.
TEST(VectorSession, IndexedTablesNamedAsPeopleNameThemAreReadWhereTheyLie) {
  TempDir tmp;
  const fs::path points = tmp.write("points.geojson", R"({"type":"FeatureCollection","features":[)"
                                                      R"({"type":"Feature","properties":{},"geometry":)"
                                                      R"({"type":"Point","coordinates":[10,50]}}]})");
  const fs::path town = tmp / "town.gpkg";
  testing::run_gdal_tool("ogr2ogr", {"-f", "GPKG", town.string(), points.string(), "-nln", "my roads"});
  const fs::path twolayer = tmp / "twolayer.gpkg";
  testing::run_gdal_tool("ogr2ogr", {"-f", "GPKG", twolayer.string(), points.string(), "-nln", "my roads"});
  testing::run_gdal_tool("ogr2ogr", {"-update", twolayer.string(), points.string(), "-nln", "rivers"});
  struct Case {
    fs::path file;
    std::vector<std::string> tables;
  };
  const Case cases[] = {{town, {"my roads"}}, {twolayer, {"my roads", "rivers"}}};
  for (const auto& c : cases) {
    EXPECT_TRUE(gpkg_usable_in_place(c.file)) << c.file;
    auto opened = open_session(tmp / "cache", c.file);
    ASSERT_TRUE(opened.session) << c.file << ": " << opened.session.error().text();
    const auto& s = **opened.session;
    EXPECT_FALSE(s.info.converted) << c.file;
    EXPECT_EQ(s.info.driver, "GPKG") << c.file;
    EXPECT_EQ(s.gpkg_path, c.file);
    EXPECT_EQ(opened.phases, (std::vector<std::string>{"reading", "opening"})) << c.file;
    EXPECT_EQ(tables(s.info, false), c.tables) << c.file;
    EXPECT_EQ(tables(s.info, true), c.tables) << c.file;
    for (const auto& layer : s.info.layers) EXPECT_TRUE(layer.mappable) << layer.table;
  }
  EXPECT_FALSE(fs::exists(tmp / "cache" / "vectors"));
}

TEST(VectorSession, ShapefileIsImportedOnceAndAgainAfterATouch) {
  TempDir tmp;
  auto shp = testing::write_shapefile(tmp / "Roads.shp", false);
  set_mtime(shp, 1700000000);
  auto first = open_session(tmp / "cache", shp);
  ASSERT_TRUE(first.session) << first.session.error().text();
  EXPECT_TRUE((*first.session)->info.converted);
  EXPECT_EQ((*first.session)->info.driver, "ESRI Shapefile");
  EXPECT_EQ(first.phases, (std::vector<std::string>{"reading", "indexing", "opening"}));
  const fs::path folder = tmp / "cache" / "vectors" / expected_fingerprint(shp);
  EXPECT_EQ((*first.session)->gpkg_path, folder / "layers.gpkg");
  EXPECT_EQ(tables((*first.session)->info, false), std::vector<std::string>{"roads"});
  EXPECT_EQ(tables((*first.session)->info, true), std::vector<std::string>{"roads"});

  auto again = open_session(tmp / "cache", shp);
  ASSERT_TRUE(again.session);
  EXPECT_EQ(again.phases, (std::vector<std::string>{"reading", "opening"}));
  EXPECT_EQ((*again.session)->gpkg_path, folder / "layers.gpkg");
  EXPECT_NE((*again.session)->id, (*first.session)->id);

  set_mtime(shp, 1700000100);
  auto touched = open_session(tmp / "cache", shp);
  ASSERT_TRUE(touched.session);
  EXPECT_EQ(touched.phases, (std::vector<std::string>{"reading", "indexing", "opening"}));
  EXPECT_EQ((*touched.session)->gpkg_path, tmp / "cache" / "vectors" / expected_fingerprint(shp) / "layers.gpkg");
  EXPECT_NE((*touched.session)->gpkg_path, folder / "layers.gpkg");
}

TEST(VectorSession, TwoOpensOfANewFileAtOnceImportOnce) {
  TempDir tmp;
  auto json = testing::write_geojson(tmp / "points.geojson");
  Opened results[2];
  std::thread a([&] { results[0] = open_session(tmp / "cache", json); });
  std::thread b([&] { results[1] = open_session(tmp / "cache", json); });
  a.join();
  b.join();
  ASSERT_TRUE(results[0].session && results[1].session);
  EXPECT_NE((*results[0].session)->id, (*results[1].session)->id);
  EXPECT_EQ((*results[0].session)->gpkg_path, (*results[1].session)->gpkg_path);
  const auto folder = (*results[0].session)->gpkg_path.parent_path();
  EXPECT_TRUE(testing::entries_named(folder, "layers.").size() == 1u);  // layers.gpkg alone
}

TEST(VectorSession, FailedImportLeavesNoPartialFileAndNoSession) {
  TempDir tmp;
  auto kml = tmp.write("bad.kml",
                       R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>)"
                       R"(<Folder><name>ok</name><Placemark><Point><coordinates>5,52</coordinates></Point></Placemark></Folder>)"
                       R"(<Folder><name>-a&quot;b</name><Placemark><Point><coordinates>5,52</coordinates></Point></Placemark></Folder>)"
                       R"(</Document></kml>)");
  auto opened = open_session(tmp / "cache", kml);
  ASSERT_FALSE(opened.session);
  EXPECT_TRUE(testing::partial_leftovers(tmp / "cache").empty());

  auto missing = open_session(tmp / "cache", tmp / "nope.shp");
  ASSERT_FALSE(missing.session);
  EXPECT_EQ(missing.session.error().text(), "File not found: " + (tmp / "nope.shp").string());
}

TEST(VectorSession, ATileCacheIsOpenedInTheGivenFolder) {
  TempDir tmp;
  auto file = testing::write_gpkg(tmp / "roads.gpkg", {{"roads"}});
  auto opened = open_session(tmp / "cache", file, tmp / "data" / ".cache" / "tiles");
  ASSERT_TRUE(opened.session);
  auto cache = (*opened.session)->tile_cache.lock();
  ASSERT_NE(*cache, nullptr);
  EXPECT_EQ((*cache)->path().parent_path(), tmp / "data" / ".cache" / "tiles");
}

}  // namespace
}  // namespace ostramere

namespace ostramere {
namespace {

// Imported layers are multi-part: a multi-point must reach the tile.
TEST(VectorSession, ConvertedPointLayersDrawTiles) {
  TempDir tmp;
  auto shp = testing::write_shapefile(tmp / "Roads.shp", false);
  auto opened = open_session(tmp / "cache", shp);
  ASSERT_TRUE(opened.session) << opened.session.error().text();
  const auto& s = **opened.session;
  const LayerInfo& layer = s.gpkg->layers().front();
  EXPECT_EQ(layer.geometry_type, "MULTIPOINT");
  auto tile = build_vector_tile(*s.gpkg, layer, 10, 525, 336, std::nullopt);  // holds (4.9, 52.37)
  ASSERT_TRUE(tile) << tile.error().text();
  ASSERT_TRUE(*tile);
  EXPECT_EQ((*tile)->feature_count, 1u);
}

}  // namespace
}  // namespace ostramere

namespace ostramere {
namespace {

// A phone may leave its last writes in the write-ahead log: the file is not
// opened as immutable, so they are read.
TEST(VectorSession, RowsStillInTheWriteAheadLogAreRead) {
  TempDir tmp;
  auto file = testing::write_gpkg(tmp / "Survey #3.gpkg", {{"roads", true, 2}});
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  // The R*Tree triggers name GDAL's SQL functions; a row without geometry
  // never calls them, but they must exist.
  for (const char* name : {"ST_IsEmpty", "ST_MinX", "ST_MaxX", "ST_MinY", "ST_MaxY"}) {
    sqlite3_create_function(writer, name, 1, SQLITE_UTF8, nullptr,
                            [](sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_int(c, 0); }, nullptr,
                            nullptr);
  }
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                         "INSERT INTO roads (geom) VALUES (NULL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(writer);
  ASSERT_TRUE(fs::exists(file.string() + "-wal"));
  auto opened = open_session(tmp / "cache", file);
  sqlite3_close(writer);
  ASSERT_TRUE(opened.session) << opened.session.error().text();
  EXPECT_FALSE((*opened.session)->info.converted);
  EXPECT_EQ((*opened.session)->info.layers.front().feature_count, 3u);
}

}  // namespace
}  // namespace ostramere
