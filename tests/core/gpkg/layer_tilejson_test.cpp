/*
 * Tests build_layer_tilejson and numeric_columns against a two-table GeoPackage that open_fixture
 * builds. "notes" is an attribute table without geometry, and "kinds" is a feature table with one
 * column per declared type and a single point at latitude 89.5. The checks cover the default world
 * bounds for tables without geometry, bounds kept beyond the default, the fields list, and which
 * declared types count as numeric.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/layer_tilejson.h"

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

// Builds and opens a fresh file in dir on each call; it returns nullptr on failure, which the
// tests assert against.
std::shared_ptr<Gpkg> open_fixture(const TempDir& dir) {
  EXPECT_TRUE(require_gdal(gdal_setup_for_process()).has_value());
  const auto path = dir / "layers.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec plain;
    plain.name = "notes";
    plain.data_type = "attributes";
    plain.geometry_column = std::nullopt;
    plain.rtree = false;
    plain.srs_id = std::nullopt;
    // Only "title" reaches the fields list; custom_attributes and thumbnail_base64 are left out.
    plain.columns = {{"title", "TEXT"}, {"custom_attributes", "TEXT"}, {"thumbnail_base64", "TEXT"}};
    b.add_table(plain);
    b.add_feature("notes", std::nullopt, {Value(std::string("a")), Value(), Value()});

    TableSpec kinds;
    kinds.name = "kinds";
    kinds.columns = {{"big", "BIGINT"}, {"price", "DECIMAL(10,2)"}, {"ratio", "double precision"},
                     {"done", "boolean"}, {"span", "INTERVAL"},     {"label", "TEXT"},
                     {"day", "DATE"},     {"stamp", "DATETIME"},    {"raw", "BLOB"},
                     {"shape", "POINT"},  {"attributes", "TEXT"}};
    b.add_table(kinds);
    // An empty value list leaves every column NULL, and latitude 89.5 lies beyond the default
    // northern bound of 85.
    b.add_feature("kinds", testing::point(10, 89.5), {});
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  EXPECT_TRUE(gpkg.has_value()) << gpkg.error().text();
  return gpkg ? *gpkg : nullptr;
}

TEST(LayerTileJson, TableWithoutGeometryAnswersTheWorld) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  const LayerInfo* layer = find_layer(gpkg->layers(), "notes");
  ASSERT_NE(layer, nullptr);
  auto t = build_layer_tilejson(*gpkg, *layer);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  // With no geometry, the bounds default to [-180, -85, 180, 85], with maxzoom 18, geometry_type
  // null and minzoom taken from the layer.
  EXPECT_EQ(json::write_value(*t),
            R"({"source":"survey","table":"notes","bounds":[-180.0,-85.0,180.0,85.0],"minzoom":)" +
                std::to_string(layer->min_zoom) + R"(,"maxzoom":18,"geometry_type":null,"fields":["title"]})");
}

TEST(LayerTileJson, CatalogueBoundsBeyondTheWorldDefaultStand) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  const LayerInfo* layer = find_layer(gpkg->layers(), "kinds");
  ASSERT_NE(layer, nullptr);
  auto t = build_layer_tilejson(*gpkg, *layer);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  // The catalogue's northern bound of 89.5 is kept, rather than clipped to the default 85.
  EXPECT_DOUBLE_EQ(t->bounds[3], 89.5);
  // Of the eleven columns, only label and attributes become fields.
  EXPECT_EQ(t->fields, (std::vector<std::string>{"label", "attributes"}));
  // NaN is written as null in a bounds array.
  EXPECT_EQ(json::write_value(std::array<double, 4>{1.0, std::nan(""), 3.0, 4.0}), "[1.0,null,3.0,4.0]");
}

TEST(NumericColumns, DeclaredTypesThatNameANumber) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  auto kinds = numeric_columns(*gpkg, "kinds");
  ASSERT_TRUE(kinds.has_value()) << kinds.error().text();
  const std::vector<std::pair<std::string, bool>> expected = {
      {"big", true},  {"price", true}, {"ratio", true}, {"done", true},   {"span", true},       {"label", false},
      {"day", false}, {"stamp", false}, {"raw", false}, {"shape", true}, {"attributes", false}};
  // INTERVAL and POINT count because they contain "INT", BOOLEAN and the decimal and double types
  // count as numbers, while DATE, DATETIME, BLOB and TEXT do not.
  EXPECT_EQ(*kinds, expected);  // neither fid nor geom
  auto missing = numeric_columns(*gpkg, "nope");
  ASSERT_FALSE(missing.has_value());
  // An unknown table gives the same "Unknown table" text as features_in_bbox.
  EXPECT_EQ(missing.error().text(), "Unknown table nope");
}

}  // namespace
}  // namespace ostramere
