#include "core/vector/vectors.h"

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class Vectors : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  TempDir tmp;
};

TEST(VectorNames, SanitizeTableName) {
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"  My Layer-2  ", "my_layer_2"},
           {"2019 roads", "l_2019_roads"},
           {"___", "layer"},
           {"", "layer"},
           {"Stra\xC3\x9F" "e", "stra_e"},
           {"road__net_", "road_net"},
           {"-overwrite", "overwrite"},
       }) {
    EXPECT_EQ(sanitize_table_name(in), out) << in;
  }
}

TEST(VectorNames, FileStemOrLayer) {
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"C:\\data\\roads.shp", "roads"},
           {"/data/archive.tar.gz", "archive.tar"},
           {"/data/.hidden", ".hidden"},
           {"/data/", "layer"},
           {"", "layer"},
           {"/data/bad\xFF.gpkg", "bad\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(file_stem_or_layer(in), out) << in;
  }
}

TEST(VectorNames, FormatsAndCsvOptions) {
  ASSERT_TRUE(vector_format("GPKG"));
  EXPECT_FALSE(vector_format("gpkg"));
  auto kmz = vector_format("KMZ");
  ASSERT_TRUE(kmz);
  EXPECT_EQ(kmz->driver, "KML");
  EXPECT_EQ(kmz->extension, "kml");
  EXPECT_TRUE(kmz->multi_layer);
  EXPECT_FALSE(vector_format("ESRI Shapefile")->multi_layer);

  EXPECT_EQ(kXPossibleNames.size(), 61u);
  EXPECT_EQ(kYPossibleNames.size(), 54u);
  EXPECT_EQ(kGeomPossibleNames.size(), 41u);
  auto csv = vector_open_options("/data/points.CSV");
  ASSERT_EQ(csv.size(), 5u);
  EXPECT_EQ(csv[0], "X_POSSIBLE_NAMES=" + std::string(kXPossibleNames));
  EXPECT_EQ(csv[4], "AUTODETECT_TYPE=YES");
  EXPECT_EQ(vector_open_options("/data/t.tsv").size(), 5u);
  EXPECT_TRUE(vector_open_options("/data/points.csv.zip").empty());
}

TEST_F(Vectors, ZipPathsGoThroughGdalsZipFileSystem) {
  const std::string zip = testing::write_zip(tmp / "Roads.ZIP", {{"roads.geojson", "{}"}}).string();
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {zip, "/vsizip/" + zip},
           {"/vsizip//data/roads.zip", "/vsizip//data/roads.zip"},
           {"/data/roads.shp", "/data/roads.shp"},
       }) {
    auto r = resolve_vector_source(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(r->path, out);
    EXPECT_FALSE(r->temp_dir);
    EXPECT_TRUE(r->drivers.empty());
  }
}

TEST_F(Vectors, KmzDocumentsAreExtractedIntoAPrivateFolderThatGoesAway) {
  TempDir private_tmp;
  testing::ScopedTmpdir scoped(private_tmp.path());
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string placemark;  // empty: fails
  };
  const std::vector<Case> cases = {
      {"root_upper", {{"images/a.png", "png"}, {"DOC.KML", testing::kml_document("root")}}, "root"},
      {"nested_first", {{"files/doc.kml", testing::kml_document("nested")}, {"b.kml", testing::kml_document("b")}},
       "nested"},
      {"exact_root_wins", {{"a.kml", testing::kml_document("a")}, {"doc.kml", testing::kml_document("doc")}}, "doc"},
      {"none", {{"doc.txt", "text"}, {"kml/", ""}}, ""},
  };
  for (const auto& c : cases) {
    auto kmz = testing::write_zip(tmp / (c.name + ".kmz"), c.entries);
    {
      auto r = resolve_vector_source(kmz.string());
      if (c.placemark.empty()) {
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), "The KMZ holds no .kml file");
      } else {
        ASSERT_TRUE(r) << c.name << ": " << r.error().text();
        ASSERT_TRUE(r->temp_dir);
        EXPECT_EQ(fs::path(r->path), r->temp_dir->path() / "doc.kml");
        EXPECT_EQ(r->temp_dir->path().parent_path(), private_tmp.path());
        EXPECT_TRUE(r->temp_dir->path().filename().string().starts_with("kmz-"));
        EXPECT_EQ(testing::read_all(r->path), testing::kml_document(c.placemark)) << c.name;
        EXPECT_EQ(r->drivers, std::vector<std::string>{"KML"});
        EXPECT_EQ(testing::entries_named(private_tmp.path(), "kmz-").size(), 2u);  // the folder and its lock
      }
    }
    EXPECT_TRUE(testing::entries_named(private_tmp.path(), "kmz-").empty()) << c.name;
  }
  // The limit counts the bytes inflated: exactly the limit passes, one more fails.
  const std::string doc = testing::kml_document("sized");
  auto sized = testing::write_zip(tmp / "sized.kmz", {{"doc.kml", doc}});
  EXPECT_TRUE(resolve_vector_source(sized.string(), doc.size()));
  auto over = resolve_vector_source(sized.string(), doc.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "The KMZ's document is larger than 1 GB");
  EXPECT_TRUE(testing::entries_named(private_tmp.path(), "kmz-").empty());

  // Not a zip at all: an archive error, and no folder left either.
  auto broken = resolve_vector_source(tmp.write("broken.KMZ", "not a zip").string());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), CoreError::Kind::Archive);
  EXPECT_TRUE(testing::entries_named(private_tmp.path(), "kmz-").empty());
}

// A KMZ and a ZIP are both judged at the ZIP door before GDAL reads them:
// records that share one stream are refused in the door's words.
TEST_F(Vectors, ArchivesPassTheZipDoorFirst) {
  TempDir private_tmp;
  testing::ScopedTmpdir scoped(private_tmp.path());
  const std::vector<testing::RawEntry> shared = {{"doc.kml", testing::kml_document("here"), true},
                                                 {"b.kml", "", false, {}, {}, 0}};
  for (const char* name : {"shared.kmz", "shared.zip"}) {
    const fs::path archive = tmp / name;
    testing::write_file(archive, testing::raw_zip(shared));
    auto resolved = resolve_vector_source(archive.string());
    ASSERT_FALSE(resolved) << name;
    EXPECT_EQ(resolved.error().text(), "The archive holds two entries whose data overlap: doc.kml and b.kml") << name;
  }
  EXPECT_TRUE(testing::entries_named(private_tmp.path(), "kmz-").empty());
}

TEST_F(Vectors, InspectsLayersOfCsvAndGeoPackage) {
  auto csv = testing::write_lonlat_csv(tmp / "points.csv").string();
  auto info = inspect_vector_source(csv);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->driver, "CSV");
  EXPECT_EQ(info->file_size, fs::file_size(csv));
  ASSERT_EQ(info->layers.size(), 1u);
  EXPECT_EQ(info->layers[0].geometry_type, "Point");
  EXPECT_EQ(info->layers[0].feature_count, 3);
  EXPECT_EQ(info->layers[0].fields, (std::vector<std::string>{"id", "name"}));

  auto table = tmp.write("table.csv", "a,b\n1,2\n");
  auto plain = inspect_vector_source(table.string());
  ASSERT_TRUE(plain);
  EXPECT_EQ(json::write_value(plain->layers.at(0)),
            R"({"name":"table","geometry_type":"None","feature_count":1,"crs_name":null,"crs_code":null,"fields":["a","b"]})");

  auto gpkg = testing::write_gpkg(tmp / "two.gpkg", {{"roads", true, 3}, {"wells", false, 1}}).string();
  auto two = inspect_vector_source(gpkg);
  ASSERT_TRUE(two);
  auto j = json::to_value(*two);
  EXPECT_EQ(j["driver"], "GPKG");
  EXPECT_EQ(json::write(j["layers"][0]),
            R"({"name":"roads","geometry_type":"Point","feature_count":3,"crs_name":"WGS 84","crs_code":"EPSG:4326","fields":["name","value"]})");
  EXPECT_EQ(j["layers"][1]["name"], "wells");
}

TEST_F(Vectors, OpeningFailsWithTheFileOrGdalMessage) {
  auto missing = (tmp / "missing.gpkg").string();
  auto r = open_vector_dataset(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "File not found: " + missing);

  auto mem = open_vector_dataset("/vsimem/ostramere-test-missing.gpkg");
  ASSERT_FALSE(mem);
  const std::string prefix = "GDAL cannot read /vsimem/ostramere-test-missing.gpkg as vector data: ";
  EXPECT_TRUE(mem.error().text().starts_with(prefix)) << mem.error().text();
  EXPECT_GT(mem.error().text().size(), prefix.size());
  EXPECT_EQ(mem.error().text().find("NULL pointer"), std::string::npos) << mem.error().text();

  auto tif = testing::write_geotiff(tmp / "r.tif").string();
  auto no_layers = inspect_vector_source(tif);
  ASSERT_FALSE(no_layers);
  EXPECT_TRUE(no_layers.error().text().starts_with("GDAL cannot read " + tif + " as vector data: "));

  // A KMZ document is read with the KML driver alone: GPX text named doc.kml
  // is no layer of it, though GDAL would read it as GPX when asked freely.
  auto disguised = tmp.write("doc.kml", R"(<?xml version="1.0"?>
<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1"><wpt lat="52.3" lon="4.9"/></gpx>)")
                       .string();
  std::vector<std::string> kml{"KML"};
  EXPECT_FALSE(open_vector_dataset(disguised, kml));
  EXPECT_TRUE(open_vector_dataset(disguised));
}

TEST_F(Vectors, LayersWhoseNamesLookLikeOptionsAreTranslatedByQuery) {
  // A folder of Shapefiles is one source with a layer per file.
  testing::write_shapefile(tmp / "src" / "roads.shp", false);
  testing::write_shapefile(tmp / "src" / "-skipfailures.shp", false);
  auto source = open_vector_dataset((tmp / "src").string());
  ASSERT_TRUE(source) << source.error().text();
  ASSERT_EQ(GDALDatasetGetLayerCount(handle(*source)), 2);

  auto pick = layer_selection_args("-skipfailures");
  ASSERT_TRUE(pick);
  std::vector<std::string> args{"-f", "GeoJSON"};
  args.insert(args.end(), pick->begin(), pick->end());
  auto out = (tmp / "picked.geojson").string();
  auto written = vector_translate(out, handle(*source), args);
  ASSERT_TRUE(written) << written.error();
  auto copy = inspect_vector_source(out);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->layers.size(), 1u);  // read as an option, the name would have copied both layers
  EXPECT_EQ(copy->layers[0].name, "-skipfailures");
  EXPECT_EQ(copy->layers[0].feature_count, 3);
  EXPECT_EQ(copy->layers[0].geometry_type, "Point");

  EXPECT_EQ(*layer_selection_args("roads"), std::vector<std::string>{"roads"});
  auto refused = layer_selection_args("-a\"b");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("The layer -a\"b cannot be read by name")) << refused.error().text();
  EXPECT_FALSE(layer_selection_args("-a\\"));
}

TEST_F(Vectors, TranslateReportsItsFailures) {
  auto gpkg = testing::write_gpkg(tmp / "one.gpkg", {{"roads", true, 1}}).string();
  auto source = open_vector_dataset(gpkg);
  ASSERT_TRUE(source);
  struct Case {
    std::string destination;
    std::vector<std::string> args;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {(tmp / "a.geojson").string(), {"-f", "GeoJSON", std::string("ro\0ads", 6)},
            "argument has a NUL byte: " + std::string("ro\0ads", 6)},
           {std::string("bad\0.geojson", 12), {"-f", "GeoJSON"}, "bad destination path"},
           {(tmp / "b.geojson").string(), {"-nosuchoption"}, "invalid ogr2ogr options"},
           {(tmp / "c.geojson").string(), {"-f", "GeoJSON", "nosuchlayer"}, "GDALVectorTranslate wrote nothing"},
       }) {
    auto r = vector_translate(c.destination, handle(*source), c.args);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace ostramere
