/*
 * Checks inspect_raster_file, and where noted inspect_file_path, against GeoTIFFs written by the
 * test fixtures. The fields checked are driver and CRS name, metre resolution, native and
 * suggested zooms, WGS 84 bounds, the JSON form of no-data values, reading from a zip, and the
 * errors for unusable paths. Each test writes its rasters into its own TempDir after SetUp has
 * confirmed GDAL is ready.
 */
#include "core/raster/raster_inspect.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "core/inspect/file_inspect.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using json::Json;
using testing::GeoTiffSpec;

class RasterInspect : public ::testing::Test {
 protected:
  // ASSERT in SetUp ends the test before any raster is written if GDAL cannot be set up.
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  testing::TempDir tmp;
};

TEST_F(RasterInspect, OneDegreeAtTheEquatorOver1113PixelsIsAbout100MetresAtZoom11) {
  GeoTiffSpec spec;
  spec.width = spec.height = 1113;
  // 1113 columns of 1/1113 degree span exactly 0 to 1 degree east, and rows run from 0.5 to -0.5,
  // so the raster is centred on the equator. About 111.3 km over 1113 pixels gives roughly 100 m.
  spec.geotransform = std::array<double, 6>{0, 1.0 / 1113, 0, 0.5, 0, -1.0 / 1113};
  auto path = testing::write_geotiff(tmp / "equator.tif", spec).string();
  auto r = inspect_raster_file(path);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->driver, "GTiff");
  EXPECT_EQ(r->crs_name, "WGS 84");
  ASSERT_TRUE(r->resolution_m);
  EXPECT_NEAR(*r->resolution_m, 100.0, 0.1);
  // The test expects zoom 11, the first Web Mercator level finer than 100 m (zoom 10 pixels are
  // about 153 m at the equator, zoom 11 about 76 m).
  EXPECT_EQ(r->native_zoom, 11u);
  // The suggested minimum sits six levels below the native zoom: 11 - 6 = 5.
  EXPECT_EQ(r->suggested_min_zoom, 5u);
  EXPECT_EQ(r->suggested_max_zoom, 11u);
  ASSERT_TRUE(r->bounds_wgs84);
  // Index 2 is the east edge, 1113 × 1/1113 = 1.0.
  EXPECT_NEAR((*r->bounds_wgs84)[2], 1.0, 1e-9);
  EXPECT_GT(r->file_size, 0u);
}

TEST_F(RasterInspect, ZoomIsLimitedAndDefaultsTo16WithoutACoordinateSystem) {
  // zoom and min_zoom are the expected native and suggested minimum zooms. has_resolution says
  // whether a metre resolution should be reported.
  struct Case {
    const char* name;
    std::optional<std::array<double, 6>> gt;
    std::optional<int> epsg;
    int width;
    unsigned zoom, min_zoom;
    bool has_resolution;
  };
  for (const auto& c : {
           // The "fine" case uses 1e-7 degree pixels (about 1 cm) and is capped at 22, with
           // minimum 16. The 180-degree pixels of "coarse" give 0, and its minimum is clamped to 0
           // rather than going negative. In "zoom4", 360/4096 degrees per pixel matches zoom 4,
           // whose world is 4096 pixels wide. Without an EPSG code the zoom defaults to 16, with
           // minimum 10 and no resolution.
           Case{"fine", std::array<double, 6>{0, 1e-7, 0, 0, 0, -1e-7}, 4326, 16, 22, 16, true},
           Case{"coarse", std::array<double, 6>{-180, 180, 0, 90, 0, -90}, 4326, 2, 0, 0, true},
           Case{"zoom4", std::array<double, 6>{-180, 360.0 / 4096, 0, 1, 0, -360.0 / 4096}, 4326, 16, 4, 0, true},
           Case{"no_crs", std::array<double, 6>{0, 1, 0, 0, 0, -1}, std::nullopt, 16, 16, 10, false},
           Case{"bare", std::nullopt, std::nullopt, 16, 16, 10, false},
       }) {
    GeoTiffSpec spec;
    spec.width = c.width;
    // Height stays at 2; only the width varies between cases.
    spec.height = 2;
    spec.geotransform = c.gt;
    spec.epsg = c.epsg;
    auto r = inspect_raster_file(testing::write_geotiff(tmp / (std::string(c.name) + ".tif"), spec).string());
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(r->native_zoom, c.zoom) << c.name;
    EXPECT_EQ(r->suggested_min_zoom, c.min_zoom) << c.name;
    EXPECT_EQ(r->resolution_m.has_value(), c.has_resolution) << c.name;
    // The no-CRS checks run only for the two cases without an EPSG code.
    if (!c.epsg) {
      EXPECT_EQ(r->crs_wkt, "") << c.name;
      EXPECT_EQ(r->crs_name, "Unknown") << c.name;
      EXPECT_FALSE(r->bounds_wgs84) << c.name;
      auto j = json::to_value(*r);
      // Values that are absent must appear as JSON null, not as missing keys or zeros.
      EXPECT_TRUE(j["bounds_wgs84"].is_null());
      EXPECT_TRUE(j["resolution_m"].is_null());
      // "no_crs" still wrote a geotransform, so its six numbers are kept; "bare" has none and gets
      // an empty array.
      EXPECT_EQ(j["geo_transform"].size(), c.gt ? 6u : 0u) << c.name;
    }
  }
}

// JSON has no NaN or infinity; null would read as "no no-data at all".
TEST_F(RasterInspect, NonFiniteNoDataIsWrittenAsText) {
  struct Case {
    double no_data;
    Json json;
  };
  const double inf = std::numeric_limits<double>::infinity();
  int n = 0;
  // The finite 255 case checks that ordinary values stay JSON numbers.
  for (const auto& c : {Case{std::nan(""), "NaN"}, Case{inf, "Infinity"}, Case{-inf, "-Infinity"}, Case{255, 255.0}}) {
    GeoTiffSpec spec;
    spec.float_data = true;
    spec.no_data = c.no_data;
    // The counter gives each case its own file name.
    auto path = testing::write_geotiff(tmp / ("nodata" + std::to_string(n++) + ".tif"), spec);
    auto r = inspect_raster_file(path.string());
    ASSERT_TRUE(r);
    EXPECT_EQ(json::to_value(r->bands.at(0))["no_data"], c.json);
    // The general file inspection must encode the band's no-data the same way as the raster-only
    // one.
    auto file = inspect_file_path(path.string(), path);
    ASSERT_TRUE(file && file->raster);
    EXPECT_EQ(json::to_value(*file)["raster"]["bands"][0]["no_data"], c.json);
  }
}

// Boxes from the whole edge and resolution from the centre pixel, the same
// in both inspections. The expected boxes are the corners gdalinfo prints,
// plus what lies between them (the pole, the far side of the antimeridian).
TEST_F(RasterInspect, BoxesAndResolutionOfOddRasters) {
  // Half the width of the Web Mercator square, in metres.
  constexpr double kMercator = 20037508.342789244;
  const double cos45 = std::sqrt(0.5);
  struct Case {
    std::string name;
    int epsg;
    int width, height;
    std::array<double, 6> gt;
    BoundingBox box;
    double box_tolerance;
    double resolution_m;
    unsigned zoom;
  };
  // 256 pixels cover the full Mercator width plus 6 mm, so the raster starts 3 mm west of -180 and
  // ends 3 mm east of 180.
  const double world_pixel = (2 * kMercator + 0.006) / 256;
  for (const auto& c : {
           // In the south-up case, rows step +0.01, so 200 rows run north from 50 to 52, and the
           // centre latitude is 51. In the antimeridian case, 200 × 0.1 degrees would reach 190,
           // but the box stops at 180, and the centre row lies at 5 degrees north.
           Case{"rotated 45 degrees", 4326, 1000, 1000, {10, 0.001 * cos45, 0.001 * cos45, 50, 0.001 * cos45, -0.001 * cos45},
                {10, 50 - 1000 * 0.001 * cos45, 10 + 2 * 1000 * 0.001 * cos45, 50 + 1000 * 0.001 * cos45}, 1e-9, 111.32 * std::sqrt(0.5 * 0.4132 + 0.5), 10},
           Case{"south-up", 4326, 100, 200, {10, 0.01, 0, 50, 0, 0.01}, {10, 50, 11, 52}, 1e-9, 1113.19 * std::cos(51 * M_PI / 180), 7},
           Case{"world Web Mercator 3 mm past 180", 3857, 256, 256, {-kMercator - 0.003, world_pixel, 0, kMercator, 0, -world_pixel},
                {-180, -85.0511287798, 180, 85.0511287798}, 1e-6, world_pixel, 0},
           Case{"500 m pixels", 3857, 200, 200, {-50000, 500, 0, 50000, 0, -500}, {-0.449, -0.449, 0.449, 0.449}, 1e-3, 500, 8},
           Case{"3 m pixels", 3857, 200, 200, {-300, 3, 0, 300, 0, -3}, {-0.0027, -0.0027, 0.0027, 0.0027}, 1e-4, 3, 16},
           // The boxes stay on the globe: PROJ wraps the east edge to -180,
           // a geographic raster may run past 180 or past the pole.
           Case{"Web Mercator east edge 3 mm past 180", 3857, 100, 100, {kMercator + 0.003 - 400000, 4000, 0, 6000000, 0, -4000},
                {176.40674, 44.86313, 180, 47.35371}, 1e-4, 4000 * std::cos(46.1220 * M_PI / 180), 5},
           Case{"WGS 84 across the antimeridian", 4326, 200, 100, {170, 0.1, 0, 10, 0, -0.1}, {170, 0, 180, 10}, 1e-9,
                11131.9 * std::cos(5 * M_PI / 180), 4},
           Case{"WGS 84 rows past the pole", 4326, 20, 20, {-10, 1, 0, 95, 0, -1}, {-10, 75, 10, 90}, 1e-9,
                111319.5 * std::cos(85 * M_PI / 180), 0},
       }) {
    GeoTiffSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.geotransform = c.gt;
    spec.epsg = c.epsg;
    auto path = testing::write_geotiff(tmp / (c.name + ".tif"), spec);
    auto r = inspect_raster_file(path.string());
    ASSERT_TRUE(r) << c.name;
    ASSERT_TRUE(r->bounds_wgs84) << c.name;
    // Each of the four box edges is compared with the tolerance of its own case.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*r->bounds_wgs84)[i], c.box[i], c.box_tolerance) << c.name << " " << i;
    ASSERT_TRUE(r->resolution_m) << c.name;
    // The resolution may differ from the expected value by 1% of that value.
    EXPECT_NEAR(*r->resolution_m, c.resolution_m, c.resolution_m * 0.01) << c.name;
    // A zoom of 0 in the table means the native zoom is not checked for that case.
    if (c.zoom) {
      EXPECT_EQ(r->native_zoom, c.zoom) << c.name;
    }
    auto file = inspect_file_path(path.string(), path);
    ASSERT_TRUE(file && file->raster) << c.name;
    ASSERT_TRUE(file->raster->bounds_wgs84);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*file->raster->bounds_wgs84)[i], c.box[i], c.box_tolerance) << c.name;
    // value_or(0) turns a missing resolution into a failed comparison instead of a bad
    // dereference. The 1e-9 bound requires both inspections to compute the same value.
    EXPECT_NEAR(file->raster->resolution_m.value_or(0), *r->resolution_m, 1e-9) << c.name;
  }
}

TEST_F(RasterInspect, APolarRasterReachesThePole) {
  GeoTiffSpec spec;
  spec.width = spec.height = 200;
  // 200 pixels of 10 km give a 2000 km square centred on the projection origin, from -1e6 to 1e6
  // on both axes.
  spec.geotransform = std::array<double, 6>{-1e6, 1e4, 0, 1e6, 0, -1e4};
  spec.epsg = 3413;
  auto r = inspect_raster_file(testing::write_geotiff(tmp / "arctic.tif", spec).string());
  ASSERT_TRUE(r && r->bounds_wgs84);
  // The pole lies inside the raster, so north must be exactly 90 and the longitudes must span the
  // whole circle.
  EXPECT_EQ((*r->bounds_wgs84)[3], 90.0);
  EXPECT_EQ((*r->bounds_wgs84)[0], -180.0);
  EXPECT_EQ((*r->bounds_wgs84)[2], 180.0);
  // The corners at 1,414 km from the pole are the southern edge.
  EXPECT_NEAR((*r->bounds_wgs84)[1], 77.0, 1.0);
}

TEST_F(RasterInspect, BothInspectionsOpenAZippedRaster) {
  auto tif = testing::write_geotiff(tmp / "inner.tif");
  // The zip holds the fixture GeoTIFF's bytes under the name inner.tif.
  auto zip = testing::write_zip(tmp / "raster.zip", {{"inner.tif", testing::read_all(tif)}});
  auto r = inspect_raster_file(zip.string());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->driver, "GTiff");
  auto file = inspect_file_path(zip.string(), zip);
  ASSERT_TRUE(file && file->raster);
  // Matching widths show that both inspections reached the same inner raster.
  EXPECT_EQ(file->raster->width, r->width);
}

// A folder, a missing file and a GeoJSON file each get a fixed message. The junk file is checked
// separately, because only the start of GDAL's error text is predictable.
TEST_F(RasterInspect, RefusesFoldersMissingFilesAndVectorOnlyFiles) {
  auto geojson = testing::write_geojson(tmp / "points.geojson").string();
  auto junk = tmp.write("junk.tif", "not a raster").string();
  struct Case {
    std::string path, error;
  };
  for (const auto& [path, error] : {
           Case{geojson, "The file has no raster bands"},
           Case{tmp.path().string(), "File not found: " + tmp.path().string()},
           Case{(tmp / "missing.tif").string(), "File not found: " + (tmp / "missing.tif").string()},
       }) {
    auto r = inspect_raster_file(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().text(), error);
  }
  auto r = inspect_raster_file(junk);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("GDAL cannot open " + junk +
                                           ": GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '"))
      << r.error().text();
}

}  // namespace
}  // namespace ostramere
