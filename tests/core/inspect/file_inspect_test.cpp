/*
 * Runs inspect_file_path over fixture files written by GDAL helpers and checks the report for
 * each: kind, driver, raster layout and coordinate system, vector layers, sidecar files, total
 * size, archives read through their content, and error texts. Each test gets a fresh TempDir and
 * requires GDAL in SetUp. A last table checks sidecar_name on its own.
 */
#include "core/inspect/file_inspect.h"

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class FileInspect : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  // The first argument is the name the report and its errors show; the second is the path actually
  // read.
  Result<FileInspection> inspect(const fs::path& p) { return inspect_file_path(p.string(), p); }
  TempDir tmp;
};

TEST_F(FileInspect, GeoTiffsReportTheirLayout) {
  // tiled_layout and rows_per_strip tell the writer what to produce; tiled and block are what the
  // report must say. One-row strips report as untiled, while eight-row strips report as tiled with
  // 300x8 blocks.
  struct Case {
    const char* name;
    bool tiled_layout;
    int rows_per_strip;
    bool tiled;
    std::array<std::uint64_t, 2> block;
  };
  for (const auto& c : {Case{"strips1", false, 1, false, {300, 1}}, Case{"tiled", true, 0, true, {256, 256}},
                        Case{"strips8", false, 8, true, {300, 8}}}) {
    testing::GeoTiffSpec spec;
    spec.width = 300;
    spec.height = 300;
    spec.tiled = c.tiled_layout;
    spec.rows_per_strip = c.rows_per_strip;
    auto f = inspect(testing::write_geotiff(tmp / (std::string(c.name) + ".tif"), spec));
    ASSERT_TRUE(f) << c.name << ": " << f.error().text();
    EXPECT_EQ(f->kind, FileKind::Raster);
    EXPECT_EQ(f->driver, "GTiff");
    EXPECT_EQ(f->driver_long, "GeoTIFF");
    EXPECT_TRUE(f->warnings.empty()) << c.name;
    EXPECT_FALSE(f->vector);
    ASSERT_TRUE(f->raster);
    EXPECT_EQ(f->raster->tiled, c.tiled) << c.name;
    EXPECT_EQ(f->raster->block_size, c.block) << c.name;
    EXPECT_EQ(f->raster->crs_code, "EPSG:4326");
    EXPECT_EQ(f->raster->crs_units, "degree");
    EXPECT_EQ(f->name, std::string(c.name) + ".tif");
    EXPECT_EQ(f->folder, tmp.path().string());
    EXPECT_EQ(f->file_size, fs::file_size(tmp / (std::string(c.name) + ".tif")));
    EXPECT_TRUE(f->modified_ms);
  }
}

TEST_F(FileInspect, RasterWithoutCoordinateSystem) {
  testing::GeoTiffSpec spec;
  // Without an EPSG code the raster JSON names the coordinate system "Unknown", has empty WKT and
  // null codes, units, WGS 84 bounds, resolution and zoom. Native bounds and pixel size are still
  // given.
  spec.epsg = std::nullopt;
  auto f = inspect(testing::write_geotiff(tmp / "plain.tif", spec));
  ASSERT_TRUE(f);
  auto j = json::to_value(*f->raster);
  EXPECT_EQ(j["crs_name"], "Unknown");
  EXPECT_EQ(j["crs_wkt"], "");
  for (const char* key : {"crs_code", "crs_units", "bounds_wgs84", "resolution_m", "native_zoom"}) {
    EXPECT_TRUE(j[key].is_null()) << key;
  }
  EXPECT_EQ(json::write(j["bounds_native"]), "[0.0,-16.0,16.0,0.0]");
  EXPECT_EQ(json::write(j["pixel_size"]), "[1.0,1.0]");
}

TEST_F(FileInspect, ShapefileSidecarsAndSpatialIndex) {
  auto shp = testing::write_shapefile(tmp / "roads.shp", true);
  tmp.write("roads.shp.xml", "<xml/>");
  tmp.write("ROADS.dbf", "not a sidecar: case differs");
  tmp.write("roadsX.txt", "not a sidecar: no dot after the stem");
  fs::create_directories(tmp / "roads.d");  // folders are never sidecars
  auto f = inspect(shp);
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->kind, FileKind::Vector);
  EXPECT_EQ(f->driver, "ESRI Shapefile");
  // Sidecars come back as a sorted list. The list leaves out the .shp itself, the name whose stem
  // differs in case, the name with no dot after the stem, and the folder.
  EXPECT_EQ(f->sidecars, (std::vector<std::string>{"roads.dbf", "roads.prj", "roads.qix", "roads.shp.xml", "roads.shx"}));
  // Vector data alone is no reason to warn that it is not a raster.
  EXPECT_TRUE(f->warnings.empty()) << f->warnings[0];
  ASSERT_TRUE(f->vector);
  const auto& layer = f->vector->layers.at(0);
  EXPECT_EQ(layer.spatial_index, true);
  EXPECT_EQ(layer.geometry_type, "Point");
  EXPECT_EQ(layer.feature_count, 3);
  EXPECT_EQ(layer.crs_code, "EPSG:4326");
  ASSERT_TRUE(layer.bounds_wgs84);
  EXPECT_NEAR((*layer.bounds_wgs84)[0], 4.47, 1e-9);
  EXPECT_EQ(json::write(json::to_value(layer)["fields"]),
            R"([{"name":"name","kind":"String","width":32,"alias":null},{"name":"value","kind":"Integer","width":9,"alias":null}])");

  // With the .qix removed, the layer reports no spatial index.
  fs::remove(tmp / "roads.qix");
  auto without = inspect(shp);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->vector->layers.at(0).spatial_index, false);
}

TEST_F(FileInspect, GeoPackageWithTilesAndFeaturesIsBoth) {
  // "a" has no R*Tree; "a_b" has rtree_a_b_geom, which a pattern such as
  // "rtree_a_%" would also take for "a".
  auto gpkg = testing::write_gpkg(tmp / "both.gpkg", {{"a", false, 2}, {"a_b", true, 3}}, true);
  auto f = inspect(gpkg);
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->kind, FileKind::Both);
  EXPECT_EQ(f->driver, "GPKG");
  EXPECT_TRUE(f->warnings.empty());
  ASSERT_TRUE(f->raster);
  EXPECT_EQ(f->raster->width, 64u);
  EXPECT_EQ(f->raster->band_count, 3u);
  ASSERT_TRUE(f->vector);
  ASSERT_EQ(f->vector->layers.size(), 2u);
  EXPECT_EQ(f->vector->layers.at(0).name, "a");
  EXPECT_EQ(f->vector->layers.at(0).spatial_index, false);
  EXPECT_EQ(f->vector->layers.at(1).name, "a_b");
  EXPECT_EQ(f->vector->layers.at(1).spatial_index, true);
  EXPECT_EQ(f->vector->layers.at(1).fid_column, "fid");
}

TEST_F(FileInspect, FileGeodatabaseFolderCountsAllItsFiles) {
  auto gdb = testing::write_filegdb(tmp / "survey.gdb");
  std::uint64_t expected = 0;
  // The expected size is the sum of every regular file under the .gdb folder, however deep;
  // folder_size must give the same number.
  for (const auto& e : fs::recursive_directory_iterator(gdb)) {
    if (e.is_regular_file()) expected += e.file_size();
  }
  auto f = inspect(gdb);
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_GT(expected, 0u);
  EXPECT_EQ(f->file_size, expected);
  EXPECT_EQ(f->kind, FileKind::Vector);
  EXPECT_EQ(f->driver, "OpenFileGDB");
  EXPECT_EQ(f->vector->layers.at(0).name, "wells");
  EXPECT_EQ(folder_size(gdb), expected);
}

TEST_F(FileInspect, ZipAndKmzAreReadThroughTheirContent) {
  // Temporary files go to a private directory, so the checks below can show that no
  // "ostramere-kmz-" entry is left behind, whether the KMZ is read or refused. The entry named
  // "Doc.KML" is still found.
  TempDir private_tmp;
  testing::ScopedTmpdir scoped(private_tmp.path());
  auto kmz = testing::write_zip(tmp / "places.kmz", {{"Doc.KML", testing::kml_document("here")}});
  auto f = inspect(kmz);
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->kind, FileKind::Vector);
  EXPECT_EQ(f->driver, "KML");
  EXPECT_EQ(f->vector->layers.at(0).feature_count, 1);
  EXPECT_EQ(f->name, "places.kmz");
  EXPECT_EQ(f->file_size, fs::file_size(kmz));
  EXPECT_TRUE(testing::entries_named(private_tmp.path(), "ostramere-kmz-").empty());

  auto empty_kmz = testing::write_zip(tmp / "empty.kmz", {{"readme.txt", "nothing"}});
  auto refused = inspect(empty_kmz);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "The KMZ holds no .kml file");
  EXPECT_TRUE(testing::entries_named(private_tmp.path(), "ostramere-kmz-").empty());

  std::string geojson = testing::read_all(testing::write_geojson(tmp / "p.geojson"));
  // A zip is read through the GeoJSON file it holds.
  auto zip = inspect(testing::write_zip(tmp / "points.zip", {{"points.geojson", geojson}}));
  ASSERT_TRUE(zip) << zip.error().text();
  EXPECT_EQ(zip->kind, FileKind::Vector);
  EXPECT_EQ(zip->driver, "GeoJSON");
}

TEST_F(FileInspect, FailuresNameTheFile) {
  // Text named like a raster: the answer says what GDAL made of it.
  auto junk = tmp.write("notes.tif", "this is nothing GDAL reads");
  auto f = inspect(junk);
  ASSERT_FALSE(f);
  // The error names the file and passes on GDAL's own message after "vector: ".
  EXPECT_EQ(f.error().text(), "Not a file Ostramere can read: vector: GDAL cannot read " + junk.string() +
                                  " as vector data: `" + junk.string() + "' not recognized as a supported file format.");

  auto missing = tmp / "missing.tif";
  // The error names the shown path, not the path looked up.
  auto m = inspect_file_path("shown/missing.tif", missing);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "File not found: shown/missing.tif");
}

TEST(Sidecars, NamesBesideAFile) {
  struct Case {
    const char* name;
    bool sidecar;
  };
  // A name is a sidecar when it is the stem, matched by case, followed by a dot, and is not the
  // file itself. The extension after the dot may be of any case, or even empty, as in "roads.".
  for (const auto& [name, sidecar] : {Case{"roads.dbf", true}, Case{"roads.SHX", true}, Case{"roads.shp.xml", true},
                                      Case{"roads.shp", false}, Case{"ROADS.dbf", false}, Case{"roads", false},
                                      Case{"roads.", true}, Case{"roadsdbf", false}}) {
    EXPECT_EQ(sidecar_name(name, "roads.shp", "roads"), sidecar) << name;
  }
}

}  // namespace
}  // namespace ostramere
