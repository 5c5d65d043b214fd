/*
 * Tests read_feature on a GeoPackage built by the test helpers. A feature comes back with GeoJSON
 * geometry in longitude and latitude, plus the layer's own coordinates when they differ. Its
 * properties expand custom attributes and keep or drop thumbnail fields by the last argument.
 * open_fixture sets up GDAL, writes three tables and opens the file as a survey, returning null on
 * failure so each test can assert on it. Rows are found by the real rowid, and missing rows or
 * tables give named errors.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/feature_row.h"

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "core/gpkg/gpkg.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;
using testing::Value;

// Wraps the text as std::string, so the Value holds text.
Value text(const char* t) { return Value(std::string(t)); }

// "plain" in WGS 84, "projected" in Web Mercator, "keyless" keyed by its
// rowid with a misleading first column.
std::shared_ptr<Gpkg> open_fixture(const TempDir& dir) {
  EXPECT_TRUE(require_gdal(gdal_setup_for_process()).has_value());
  const auto path = dir / "rows.gpkg";
  {
    GpkgBuilder b(path);
    // Registers EPSG 3857 so the projected table can refer to it.
    b.add_epsg(3857);
    TableSpec plain;
    plain.name = "plain";
    plain.columns = {{"name", "TEXT"},          {"custom_attributes", "TEXT"}, {"photo_thumb", "TEXT"},
                     {"photo_count", "INTEGER"}, {"photo_items", "TEXT"},       {"thumbnail_base64", "TEXT"}};
    b.add_table(plain);
    b.add_feature("plain", testing::point(10, 50),
                  {text("oak"), text(R"({"colour":"red","n":{"deep":[1,2]}})"), text("T"), Value(std::int64_t{1}),
                   text(R"([{"file":"a.jpg","thumb":"QUJD"}])"), text("QUJD")});
    b.add_feature("plain", std::nullopt, {text("bare"), text("[1,2]"), Value(), Value(), Value(), Value()});

    TableSpec projected;
    projected.name = "projected";
    projected.srs_id = 3857;
    projected.columns = {{"name", "TEXT"}};
    b.add_table(projected);
    // This is longitude 10, latitude 50 in Web Mercator metres: 10 x 20037508.342789244 / 180 =
    // 1113194.9079.
    b.add_feature("projected", testing::point(1113194.9079327357, 6446275.841017158), {text("ash")});

    TableSpec keyless;
    keyless.name = "keyless";
    // With no key column, rows are keyed by rowid while code is the first column.
    keyless.fid = std::nullopt;
    keyless.columns = {{"code", "INTEGER"}};
    b.add_table(keyless);
    b.add_feature("keyless", testing::point(1, 1), {Value(std::int64_t{777})});
    // Codes 777 and 888 differ from rowids 1 and 2, so a lookup by the first column would find no
    // row 2.
    b.add_feature("keyless", testing::point(2, 2), {Value(std::int64_t{888})});
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  EXPECT_TRUE(gpkg.has_value()) << gpkg.error().text();
  return gpkg ? *gpkg : nullptr;
}

TEST(ReadFeature, GeometryInLongitudeLatitudeAndInTheLayersOwnUnits) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);

  auto projected = read_feature(*gpkg, "projected", 1, false);
  ASSERT_TRUE(projected.has_value()) << projected.error().text();
  ASSERT_TRUE(projected->geometry && projected->native_geometry);
  const auto& lonlat = projected->geometry->at("coordinates");
  EXPECT_NEAR(lonlat[0].get<double>(), 10.0, 1e-6);
  EXPECT_NEAR(lonlat[1].get<double>(), 50.0, 1e-6);
  EXPECT_NEAR(projected->native_geometry->at("coordinates")[0].get<double>(), 1113194.9079327357, 1e-6);

  auto plain = read_feature(*gpkg, "plain", 1, false);
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  EXPECT_EQ(json::write_value(*plain).substr(0, 8), R"({"fid":1)");
  const json::Json j = json::to_value(*plain);
  EXPECT_EQ(json::write(j.at("geometry")), R"({"type":"Point","coordinates":[10.0,50.0]})");
  // A layer already in longitude and latitude gets no separate native geometry.
  EXPECT_TRUE(j.at("native_geometry").is_null());

  auto bare = read_feature(*gpkg, "plain", 2, false);
  ASSERT_TRUE(bare.has_value()) << bare.error().text();
  EXPECT_FALSE(bare->geometry || bare->native_geometry);
  // Text that parses to something other than an object stays as the original string instead of
  // being expanded.
  EXPECT_EQ(bare->properties.at("custom_attributes"), "[1,2]");  // JSON, but no object
}

TEST(ReadFeature, PropertiesThumbnailsAndCustomAttributes) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  auto without = read_feature(*gpkg, "plain", 1, false);
  auto with = read_feature(*gpkg, "plain", 1, true);
  ASSERT_TRUE(without.has_value() && with.has_value());

  // Without thumbnails, the object in custom_attributes is spread into attr. keys with nested
  // values kept. photo_thumb, thumbnail_base64 and each item's thumb are left out.
  EXPECT_EQ(json::write(json::to_value(*without).at("properties")),
            R"({"attr.colour":"red","attr.n":{"deep":[1,2]},"fid":1,"name":"oak","photo_count":1,)"
            R"("photo_items":[{"file":"a.jpg"}]})");
  EXPECT_EQ(with->properties.at("thumbnail_base64"), "QUJD");
  EXPECT_EQ(json::write(with->properties.at("photo_items")), R"([{"file":"a.jpg","thumb":"QUJD"}])");
  // photo_thumb and custom_attributes are left out even with thumbnails on.
  EXPECT_FALSE(with->properties.contains("photo_thumb"));
  EXPECT_FALSE(with->properties.contains("custom_attributes"));
}

TEST(ReadFeature, ReadsByTheRealRowIdAndNamesMissingRows) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  auto second = read_feature(*gpkg, "keyless", 2, false);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(second->fid, 2);
  EXPECT_EQ(second->properties.at("code"), 888);

  struct Case {
    std::string table;
    std::int64_t fid;
    std::string error;
  };
  // 777 is a code in keyless, not a rowid, so it finds no row.
  for (const Case& c : {Case{"plain", 99, "No row 99 in plain"}, Case{"keyless", 777, "No row 777 in keyless"},
                        Case{"nope", 1, "Unknown table nope"}}) {
    auto row = read_feature(*gpkg, c.table, c.fid, false);
    ASSERT_FALSE(row.has_value()) << c.error;
    EXPECT_EQ(row.error().text(), c.error);
  }
}

}  // namespace
}  // namespace ostramere
