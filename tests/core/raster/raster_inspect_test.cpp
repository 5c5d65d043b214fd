#include "core/raster/raster_inspect.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::GeoTiffSpec;

class RasterInspect : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  testing::TempDir tmp;
};

TEST_F(RasterInspect, OneDegreeAtTheEquatorOver1113PixelsIsAbout100MetresAtZoom11) {
  GeoTiffSpec spec;
  spec.width = spec.height = 1113;
  spec.geotransform = std::array<double, 6>{0, 1.0 / 1113, 0, 0.5, 0, -1.0 / 1113};
  auto path = testing::write_geotiff(tmp / "equator.tif", spec).string();
  auto r = inspect_raster_file(path);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->driver, "GTiff");
  EXPECT_EQ(r->crs_name, "WGS 84");
  ASSERT_TRUE(r->resolution_m);
  EXPECT_NEAR(*r->resolution_m, 100.0, 0.1);
  EXPECT_EQ(r->native_zoom, 11u);
  EXPECT_EQ(r->suggested_min_zoom, 5u);
  EXPECT_EQ(r->suggested_max_zoom, 11u);
  ASSERT_TRUE(r->bounds_wgs84);
  EXPECT_NEAR((*r->bounds_wgs84)[2], 1.0, 1e-9);
  EXPECT_GT(r->file_size, 0u);
}

TEST_F(RasterInspect, ZoomIsLimitedAndDefaultsTo16WithoutACoordinateSystem) {
  struct Case {
    const char* name;
    std::optional<std::array<double, 6>> gt;
    std::optional<int> epsg;
    int width;
    unsigned zoom, min_zoom;
    bool has_resolution;
  };
  for (const auto& c : {
           Case{"fine", std::array<double, 6>{0, 1e-7, 0, 0, 0, -1e-7}, 4326, 16, 22, 16, true},
           Case{"coarse", std::array<double, 6>{-180, 180, 0, 90, 0, -90}, 4326, 2, 0, 0, true},
           Case{"zoom4", std::array<double, 6>{-180, 360.0 / 4096, 0, 1, 0, -360.0 / 4096}, 4326, 16, 4, 0, true},
           Case{"no_crs", std::array<double, 6>{0, 1, 0, 0, 0, -1}, std::nullopt, 16, 16, 10, false},
           Case{"bare", std::nullopt, std::nullopt, 16, 16, 10, false},
       }) {
    GeoTiffSpec spec;
    spec.width = c.width;
    spec.height = 2;
    spec.geotransform = c.gt;
    spec.epsg = c.epsg;
    auto r = inspect_raster_file(testing::write_geotiff(tmp / (std::string(c.name) + ".tif"), spec).string());
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(r->native_zoom, c.zoom) << c.name;
    EXPECT_EQ(r->suggested_min_zoom, c.min_zoom) << c.name;
    EXPECT_EQ(r->resolution_m.has_value(), c.has_resolution) << c.name;
    if (!c.epsg) {
      EXPECT_EQ(r->crs_wkt, "") << c.name;
      EXPECT_EQ(r->crs_name, "Unknown") << c.name;
      EXPECT_FALSE(r->bounds_wgs84) << c.name;
      auto j = raster_inspection_json(*r);
      EXPECT_TRUE(j["bounds_wgs84"].is_null());
      EXPECT_TRUE(j["resolution_m"].is_null());
      EXPECT_EQ(j["geo_transform"].size(), c.gt ? 6u : 0u) << c.name;
    }
  }
}

TEST_F(RasterInspect, NanNoDataIsWrittenAsNull) {
  GeoTiffSpec spec;
  spec.no_data = std::nan("");
  auto r = inspect_raster_file(testing::write_geotiff(tmp / "nan.tif", spec).string());
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write(raster_band_info_json(r->bands.at(0))),
            R"({"index":1,"data_type":"Byte","color_interpretation":"Gray","no_data":null,"palette":false})");
  spec.no_data = 255;
  r = inspect_raster_file(testing::write_geotiff(tmp / "255.tif", spec).string());
  ASSERT_TRUE(r);
  EXPECT_EQ(raster_band_info_json(r->bands.at(0))["no_data"], 255.0);
}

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
