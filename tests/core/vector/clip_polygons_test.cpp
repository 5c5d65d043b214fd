/*
 * Checks read_clip_polygons, which reads the polygon features of a vector file into one GeoJSON
 * FeatureCollection in longitude and latitude. Alongside the features it returns the layer names,
 * counts of kept and skipped features, a system name, bounds and warnings. Each test builds its
 * files in a temporary folder through the vector fixtures, after the fixture's SetUp has made GDAL
 * ready. The cases cover refused files, the exact size limits, attributes turned to text, layers
 * in mixed systems and geometry types, and shapefiles with no projection file, both plain and
 * zipped.
 */
#include "core/vector/clip_polygons.h"

#include <cmath>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_fixtures.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::square_wkt;
using testing::VectorFeature;
using testing::VectorLayerSpec;

// A ring of n positions, the closing one included.
std::string ring_wkt(std::size_t n) {
  std::string wkt = "POLYGON ((";
  for (std::size_t i = 0; i < n; ++i) {
    // Position i uses angle index i % (n - 1), so the last position repeats the first and closes a
    // ring of radius 1 around 10, 50, written with seven decimals.
    const double a = 2 * M_PI * static_cast<double>(i % (n - 1)) / static_cast<double>(n - 1);
    if (i) wkt += ',';
    wkt += fmt::format("{:.7f} {:.7f}", 10 + std::cos(a), 50 + std::sin(a));
  }
  return wkt + "))";
}

VectorLayerSpec squares(const std::string& name, int count) {
  VectorLayerSpec spec{.name = name};
  // Index i is placed at column i % 100 and row i / 100, 0.01 apart, so 5001 squares fill 50 full
  // rows and one more.
  for (int i = 0; i < count; ++i) spec.features.push_back({square_wkt(i % 100 * 0.01, i / 100 * 0.01, 0.005), {}});
  return spec;
}

struct ClipPolygons : ::testing::Test {
  testing::TempDir tmp;
  // Each test stops early if GDAL cannot be set up for the process.
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
};

TEST_F(ClipPolygons, RefusedFiles) {
  VectorLayerSpec points{.name = "pts", .type = wkbPoint};
  for (int i = 0; i < 3; ++i) points.features.push_back({fmt::format("POINT ({} 1)", i), {}});
  const fs::path pts = testing::write_vector_file(tmp / "pts.geojson", "GeoJSON", {points});
  // Both files go one past a limit: one holds 5001 shapes, the other a single ring of 2000001
  // positions.
  const fs::path big = testing::write_vector_file(tmp / "big.gpkg", "GPKG", {squares("big", 5001)});
  const fs::path huge = testing::write_vector_file(tmp / "huge.gpkg", "GPKG", {{.name = "huge", .features = {{ring_wkt(2000001), {}}}}});
  const std::string limit_text =
      " holds more polygons than a clip layer should (5000 shapes or 2000000 vertices at most); dissolve or select first.";
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {pts, "pts has no polygons (3 other features)"},
      {big, "big" + limit_text},
      {huge, "huge" + limit_text},
      {tmp / "missing.gpkg", "File not found: " + (tmp / "missing.gpkg").string()},
  };
  // A file of only points reports how many other features it holds, and breaking a limit names the
  // layer in the shared limit text.
  for (const auto& c : cases) {
    auto r = read_clip_polygons(c.path.string());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // A file GDAL will not open names itself and GDAL's reason.
  const fs::path deep = tmp.write("deep.geojson", R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                                                  R"("properties":{"x":)" + std::string(100'000, '[') +
                                                      std::string(100'000, ']') + "}}]}");
  auto r = read_clip_polygons(deep.string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("deep.geojson could not be read as a clip layer: ")) << r.error().text();
  EXPECT_NE(r.error().text().find("Too many nested objects"), std::string::npos) << r.error().text();
}

TEST_F(ClipPolygons, TheLimitsThemselvesPass) {
  // Exactly 5000 shapes and a ring of exactly 2000000 positions, the closing one counted, are read
  // without error, so both limits are inclusive.
  const fs::path many = testing::write_vector_file(tmp / "many.gpkg", "GPKG", {squares("many", 5000)});
  auto r = read_clip_polygons(many.string());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->feature_count, 5000u);
  const fs::path ring = testing::write_vector_file(tmp / "ring.gpkg", "GPKG", {{.name = "ring", .features = {{ring_wkt(2000000), {}}}}});
  auto one = read_clip_polygons(ring.string());
  ASSERT_TRUE(one) << one.error().text();
  // count_geojson_positions counts every position in the coordinate array, the closing one
  // included, which is how the ring reaches 2000000.
  EXPECT_EQ(count_geojson_positions(one->geojson["features"][0]["geometry"]["coordinates"]), 2000000u);
}

TEST_F(ClipPolygons, AttributesBecomeText) {
  VectorLayerSpec spec{.name = "parcels",
                       .fields = {{"i", OFTInteger}, {"r", OFTReal}, {"h", OFTReal}, {"n", OFTString},
                                  {"e", OFTString}, {"__layer", OFTString}, {"dt", OFTDateTime}, {"d", OFTDate},
                                  {"big", OFTInteger64}}};
  spec.features.push_back({square_wkt(10, 50, 1),
                           {"7", "2.0", "0.5", std::nullopt, "", "mine", "2024/05/07 09:03:00+02", "2024-05-07",
                            "-9000000000"}});
  const fs::path gpkg = testing::write_vector_file(tmp / "parcels.gpkg", "GPKG", {spec});
  auto r = read_clip_polygons(gpkg.string());
  ASSERT_TRUE(r) << r.error().text();
  // Every kept attribute becomes text. Reals lose a trailing .0, 64-bit integers keep all their
  // digits, dates pass through, and date-times get a space before a signed hours:minutes offset.
  // Null and empty-string values are left out, and __layer holds the layer name in place of its
  // stored value.
  EXPECT_EQ(r->geojson["features"][0]["properties"],
            Json::parse(R"({"__layer":"parcels","big":"-9000000000","d":"2024-05-07","dt":"2024-05-07 09:03:00 +02:00",)"
                        R"("h":"0.5","i":"7","r":"2"})"));
}

TEST_F(ClipPolygons, LayersSystemsAndIds) {
  VectorLayerSpec utm{.name = "utm", .epsg = 32633};
  utm.features.push_back({square_wkt(500000, 5400000, 1000), {}});
  utm.features.push_back({std::nullopt, {}});
  VectorLayerSpec points{.name = "pts", .type = wkbPoint};
  points.features.push_back({"POINT (1 1)", {}});
  VectorLayerSpec wgs{.name = "wgs"};
  wgs.features.push_back({square_wkt(10, 50, 1), {}});
  wgs.features.push_back({"POLYGON Z ((1 1 5,2 1 5,2 2 5,1 1 5))", {}});
  const fs::path gpkg = testing::write_vector_file(tmp / "mixed.gpkg", "GPKG", {utm, points, wgs});
  auto r = read_clip_polygons(gpkg.string());
  ASSERT_TRUE(r) << r.error().text();
  Json j = json::to_value(*r);
  std::vector<std::string> keys;
  // The serialised result keeps its fields in a fixed order, checked here key by key.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "layers", "feature_count", "skipped", "crs_name", "bounds",
                                            "geojson", "warnings"}));
  // Only layers with polygons are listed. The point layer and the feature with no geometry count
  // as skipped, 2 in all, while feature_count counts the three polygons.
  EXPECT_EQ(j["layers"], Json::array({"utm", "wgs"}));
  EXPECT_EQ(j["feature_count"], 3);
  EXPECT_EQ(j["skipped"], 2);
  // The system name comes out as the UTM layer's, even though the wgs layer is in WGS 84.
  EXPECT_EQ(j["crs_name"], "WGS 84 / UTM zone 33N");
  EXPECT_EQ(j["warnings"], Json::array());
  const Json& features = j["geojson"]["features"];
  // Feature ids run 0, 1, 2 across the layers in file order.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(features[i]["id"], i);
  // The UTM square lies near 15 degrees east, 48.75 north.
  const Json& corner = features[0]["geometry"]["coordinates"][0][0];
  EXPECT_NEAR(corner[0].get<double>(), 15.0, 0.01);
  EXPECT_NEAR(corner[1].get<double>(), 48.75, 0.01);
  EXPECT_EQ(features[2]["geometry"]["coordinates"][0][0].size(), 2u) << "heights are dropped";
  // Bounds are in degrees over all kept polygons: the minimum longitude of 1 comes from the
  // three-dimensional triangle, and the maximum latitude of 51 from the square at 10, 50.
  EXPECT_EQ(j["bounds"][0], 1.0);
  EXPECT_EQ(j["bounds"][3], 51.0);
  EXPECT_EQ(j["geojson"]["type"], "FeatureCollection");
}

TEST_F(ClipPolygons, ShapefilesWithoutPrjAndZipped) {
  VectorLayerSpec spec{.name = "nocrs", .epsg = std::nullopt};
  spec.features.push_back({square_wkt(3, 4, 1), {}});
  const fs::path shp = testing::write_vector_file(tmp / "nocrs.shp", "ESRI Shapefile", {spec});
  auto r = read_clip_polygons(shp.string());
  ASSERT_TRUE(r) << r.error().text();
  // Without a projection file the layer is read as WGS 84 with a warning and crs_name stays empty;
  // the square at 3, 4 spans 3 to 4 and 4 to 5.
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"nocrs: no coordinate system declared; coordinates taken as WGS 84."}));
  EXPECT_FALSE(r->crs_name);
  EXPECT_EQ(r->bounds, (BoundingBox{3, 4, 4, 5}));

  std::vector<std::pair<std::string, std::string>> entries;
  // Only the shp, shx and dbf parts go into the archive, which is then read straight from the zip
  // path.
  for (const char* ext : {"shp", "shx", "dbf"}) {
    entries.emplace_back(std::string("nocrs.") + ext, testing::read_all(tmp / (std::string("nocrs.") + ext)));
  }
  const fs::path zip = testing::write_zip(tmp / "zipped.zip", entries);
  auto zipped = read_clip_polygons(zip.string());
  ASSERT_TRUE(zipped) << zipped.error().text();
  EXPECT_EQ(zipped->feature_count, 1u);
}

}  // namespace
}  // namespace ostramere
