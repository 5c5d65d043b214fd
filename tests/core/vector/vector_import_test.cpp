/*
 * Checks import_vector_source, which copies each layer of one or more vector files into its own
 * table of a GeoPackage and reports the tables, feature counts, file size and warnings.
 * import_staged runs it through write_staged, so the result is built at a staged path and put in
 * place only on success. The tests then read the written file back with SQLite through query. The
 * cases cover table naming, coordinate columns in CSV, files with no declared system, failure part
 * way through, and fields sharing an alias.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/gdal/gdal.h"
#include "core/vector/vector_import.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

// The import as the combining job runs it: staged, then put in place.
Result<CombineResult> import_staged(const CombineOptions& options) {
  return testing::write_staged(options.output, [&](const std::filesystem::path& staged) {
    // write_staged hands the staged path to the import, and an older output is replaced only when
    // the import returns a result.
    return import_vector_source(options, staged);
  });
}

namespace fs = std::filesystem;
using testing::TempDir;

void ready() { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }

// A KML document with one folder (a layer) per name, one placemark each.
std::string kml_with_folders(const std::vector<std::string>& names, double lon = 5.0, double lat = 52.0) {
  std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>)";
  for (const auto& name : names) {
    // Names go into the XML as given, so entity text in a name is decoded by the reader;
    // std::to_string writes each coordinate with six decimals.
    doc += "<Folder><name>" + name + "</name><Placemark><name>p</name><Point><coordinates>" + std::to_string(lon) +
           "," + std::to_string(lat) + "</coordinates></Point></Placemark></Folder>";
  }
  return doc + "</Document></kml>";
}

// Answers of one query on the written GeoPackage, each row's columns
// joined with "|".
std::vector<std::string> query(const fs::path& gpkg, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(gpkg.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::vector<std::string> rows;
  // A failed prepare leaves stmt null, which skips the loop; NULL columns are written as the word
  // NULL.
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i) row += "|";
      const auto* text = sqlite3_column_text(stmt, i);
      row += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

std::vector<std::string> tables_of(const CombineResult& r) {
  std::vector<std::string> names;
  for (const auto& l : r.layers) names.push_back(l.name);
  return names;
}

TEST(MatchColumnName, CandidateOrderDecidesAndTheLayerSpellingIsKept) {
  struct Case {
    std::vector<std::string> columns;
    std::string_view list;
    std::optional<std::string> expected;
  } cases[] = {
      {{"Longitude", "X"}, "x,lon,long,lng,longitude", "X"},
      {{"id", "LAT"}, "y,lat,latitude", "LAT"},
      {{"latitude2"}, "y,lat,latitude", std::nullopt},
      {{}, "x", std::nullopt},
  };
  // match_column_name tries the list in order and returns the first whole-name match that ignores
  // case, in the layer's own spelling. Since x comes before longitude, X wins over Longitude, and
  // latitude2 matches nothing.
  for (const auto& c : cases) EXPECT_EQ(match_column_name(c.columns, c.list), c.expected) << c.list;
}

TEST(ImportVectorSource, RefusesNoInputsAndOutputsThatAreNotGeoPackages) {
  struct Case {
    CombineOptions options;
    std::string error;
  } cases[] = {
      {{{}, "/tmp/out.gpkg", true}, "Choose at least one vector file"},
      {{{"/tmp/a.shp"}, "/tmp/data.sqlite", true}, "The output must be a .gpkg file"},
      {{{"/tmp/a.shp"}, "/tmp/gpkg", true}, "The output must be a .gpkg file"},
  };
  // An empty input list is refused, and so is any output not ending in .gpkg, even a path named
  // gpkg with no extension.
  for (const auto& c : cases) {
    auto r = import_staged(c.options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(ImportVectorSource, KmlLayersGetTheirOwnTablesInWgs84WithIdGeomAndIndex) {
  ready();
  TempDir tmp;
  auto kml = tmp.write("Town-Map.kml", kml_with_folders({"Roads", "Rivers"}));
  auto out = tmp / "data.GPKG";  // the extension test ignores case
  tmp.write("data.GPKG", "an older file, replaced only when the import is whole");
  auto r = import_staged({{kml.string()}, out.string(), true});
  ASSERT_TRUE(r) << r.error().text();
  // Table names join the file stem and the layer name in lower case with underscores, so Town-Map
  // and Roads become town_map_roads.
  EXPECT_EQ(tables_of(*r), (std::vector<std::string>{"town_map_roads", "town_map_rivers"}));
  EXPECT_EQ(r->layers[0].source, kml.string());
  EXPECT_EQ(r->layers[0].feature_count, 1);
  EXPECT_EQ(r->file_size, fs::file_size(out));
  // Each table is registered with a geom column in system 4326 and id as its primary key, and its
  // spatial index holds one row for the one feature.
  EXPECT_EQ(query(out, "SELECT table_name, column_name, srs_id FROM gpkg_geometry_columns ORDER BY table_name"),
            (std::vector<std::string>{"town_map_rivers|geom|4326", "town_map_roads|geom|4326"}));
  EXPECT_EQ(query(out, "SELECT name FROM pragma_table_info('town_map_roads') WHERE pk = 1"),
            std::vector<std::string>{"id"});
  EXPECT_EQ(query(out, "SELECT COUNT(*) FROM rtree_town_map_roads_geom"), std::vector<std::string>{"1"});
  EXPECT_TRUE(testing::entries_named(tmp.path(), "data.GPKG.").empty());  // no unfinished file left
}

TEST(ImportVectorSource, RepeatedNamesGetNumberedAndOneLayerFilesUseTheStem) {
  ready();
  TempDir tmp;
  auto town = tmp.write("Town.kml", kml_with_folders({"Roads", "roads"}));
  auto a = testing::write_geojson(tmp / "a" / "data.geojson");
  auto b = testing::write_geojson(tmp / "b" / "data.geojson");
  auto r = import_staged({{town.string(), a.string(), b.string()}, (tmp / "out.gpkg").string(), false});
  ASSERT_TRUE(r) << r.error().text();
  // Roads and roads produce the same name, so the second gets _2. Files with one layer use their
  // stem alone, so the two data files give data and data_2.
  EXPECT_EQ(tables_of(*r), (std::vector<std::string>{"town_roads", "town_roads_2", "data", "data_2"}));
  EXPECT_TRUE(r->warnings.empty());
}

TEST(ImportVectorSource, CoordinateColumnsAndUndeclaredSystems) {
  ready();
  TempDir tmp;
  // Zipped, the CSV is read without the CSV options: a table whose Lon and
  // Lat columns the import turns into points.
  auto zipped = testing::write_zip(tmp / "places.zip", {{"places.csv", "name,Lon,Lat\na,4.9,52.3\nb,5.1,52.1\n"}});
  auto r = import_staged({{zipped.string()}, (tmp / "deg.gpkg").string(), true});
  ASSERT_TRUE(r) << r.error().text();
  // Columns named Lon and Lat become MULTIPOINT geometry. These small values are taken as WGS 84
  // longitude and latitude, while the metre-sized ones below are copied as they are.
  EXPECT_EQ(r->warnings, (std::vector<std::string>{
                             "places: points from the columns Lon and Lat",
                             "places: no coordinate system declared; taken as WGS 84 longitude/latitude"}));
  EXPECT_EQ(query(tmp / "deg.gpkg", "SELECT srs_id, geometry_type_name FROM gpkg_geometry_columns"),
            std::vector<std::string>{"4326|MULTIPOINT"});

  auto metres = tmp.write("metres.csv", "name,Lon,Lat\na,500000,4500000\n");
  r = import_staged({{metres.string()}, (tmp / "m.gpkg").string(), true});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->warnings, std::vector<std::string>{"metres: no coordinate system declared; copied as is"});
  // The coordinates stay untouched, so the table's extent starts at 500000.
  EXPECT_EQ(query(tmp / "m.gpkg", "SELECT min_x FROM gpkg_contents"), std::vector<std::string>{"500000.0"});

  auto plain = tmp.write("plain.csv", "a,b\n1,2\n");
  r = import_staged({{plain.string()}, (tmp / "p.gpkg").string(), true});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->warnings.empty());
  // A CSV with no coordinate columns becomes a plain attributes table and raises no warnings.
  EXPECT_EQ(query(tmp / "p.gpkg", "SELECT data_type FROM gpkg_contents"), std::vector<std::string>{"attributes"});
}

TEST(ImportVectorSource, AFailedLayerLeavesNoOutputAndAnOlderFileUntouched) {
  ready();
  TempDir tmp;
  // The second layer's name cannot be picked safely: the import stops there.
  auto kml = tmp.write("bad.kml", kml_with_folders({"Roads", "-x&quot;y"}));
  auto out = tmp.write("keep.gpkg", "older");
  auto r = import_staged({{kml.string()}, out.string(), true});
  ASSERT_FALSE(r);
  // The reader decodes &quot;, so the error quotes the name as -x"y.
  EXPECT_NE(r.error().text().find("-x\"y"), std::string::npos) << r.error().text();
  // The older output keeps its bytes, and no staged file starting with keep.gpkg. is left behind.
  EXPECT_EQ(testing::read_all(out), "older");
  EXPECT_EQ(testing::entries_named(tmp.path(), "keep.gpkg.").size(), 0u);
}

}  // namespace
}  // namespace ostramere

namespace ostramere {
namespace {

// A File Geodatabase whose two fields share the alias "Name".
std::filesystem::path gdb_with_shared_alias(const std::filesystem::path& folder) {
  GDALDriverH driver = GDALGetDriverByName("OpenFileGDB");
  // Creating with zero size and no band type makes a vector-only dataset in the OpenFileGDB
  // driver.
  GDALDatasetH ds = GDALCreate(driver, folder.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  EXPECT_TRUE(ds);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4326);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "parcels", srs, wkbPoint, nullptr);
  for (const char* name : {"name_a", "name_b"}) {
    OGRFieldDefnH f = OGR_Fld_Create(name, OFTString);
    // Both fields get the same alternative name, which is the alias the import must not carry
    // over.
    OGR_Fld_SetAlternativeName(f, "Name");
    EXPECT_EQ(OGR_L_CreateField(layer, f, TRUE), OGRERR_NONE);
    OGR_Fld_Destroy(f);
  }
  OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
  OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
  OGR_G_SetPoint_2D(g, 0, 5, 52);
  // SetGeometryDirectly passes the geometry to the feature, so only the feature is destroyed.
  OGR_F_SetGeometryDirectly(feature, g);
  EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
  OGR_F_Destroy(feature);
  OSRRelease(srs);
  // Closing the dataset writes it out before the path is returned.
  GDALClose(ds);
  return folder;
}

TEST(ImportVectorSource, FieldsSharingAnAliasAreCopiedWithoutAliases) {
  ready();
  TempDir tmp;
  auto gdb = gdb_with_shared_alias(tmp / "city.gdb");
  auto r = import_staged({{gdb.string()}, (tmp / "out.gpkg").string(), true});
  ASSERT_TRUE(r) << r.error().text();
  // The import warns and drops all field aliases for the layer. With one layer, the table takes
  // the folder's stem, city.
  EXPECT_EQ(r->warnings,
            std::vector<std::string>{"parcels: two fields share the alias \"Name\"; copied without field aliases"});
  EXPECT_EQ(query(tmp / "out.gpkg", "SELECT COUNT(*) FROM city"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace ostramere
