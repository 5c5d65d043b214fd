/*
 * Tests the layer catalogue that open_survey_gpkg builds. A suite-wide fixture builds one
 * GeoPackage with thirteen tables, each covering a case: an odd name, the srs ids 4326, 0 and -1,
 * an unrecognised local system, Web Mercator, a missing R*Tree, rowid and text keys, a missing
 * contents extent, an empty layer, and an attribute table holding JSON. Each test looks up a layer
 * by table name and checks fields of its LayerInfo. A separate test shows that opening fails when
 * gpkg_geometry_columns is missing.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/layer_catalogue.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/gpkg/gpkg.h"
#include "tests/support/temp_dir.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere {
namespace {

using testing::TempDir;
using testing::GpkgBuilder;
using testing::TableSpec;

// The srs is optional so that attribute tables can drop it.
TableSpec layer(const std::string& name, std::optional<std::int64_t> srs_id = 4326) {
  TableSpec spec;
  spec.name = name;
  spec.srs_id = srs_id;
  spec.columns = {{"name", "TEXT"}};
  return spec;
}

// One GeoPackage holding every case of the catalogue.
class Catalogue : public ::testing::Test {
 protected:
  // Runs once for the whole suite; dir_ and gpkg_ are static heap pointers, so the file and the
  // open Gpkg last across tests until TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto path = *dir_ / "catalogue.gpkg";
    {
      GpkgBuilder b(path);
      // srs 99999 has organisation "NONE", which the catalogue does not recognise.
      b.add_srs(99999, "Local grid", "NONE", 99999, "undefined");
      b.add_epsg(3857);
      for (auto [name, srs] : {std::pair{"bad-name", 4326}, {"in_4326", 4326}, {"in_0", 0}, {"in_minus_1", -1},
                               {"in_local", 99999}, {"in_mercator", 3857}}) {
        b.add_table(layer(name, srs));
        // Every layer gets the same two points, which are not valid degrees; the extents the tests
        // check come from the gpkg_contents rows updated below.
        b.add_feature(name, testing::point(1000, 2000), {std::string("a")});
        b.add_feature(name, testing::point(1010, 2010), {std::string("b")});
      }
      // WGS 84 layers are placed at real longitudes and latitudes.
      b.exec("UPDATE gpkg_contents SET min_x = 10, min_y = 50, max_x = 11, max_y = 51 WHERE srs_id IN (4326, 0, -1)");
      // Web Mercator metres of (10, 50) and (11, 51).
      b.exec("UPDATE gpkg_contents SET min_x = 1113194.9079327357, min_y = 6446275.841017158, "
             "max_x = 1224514.3987260093, max_y = 6621293.722740165 WHERE table_name = 'in_mercator'");

      auto no_index = layer("no_index");
      no_index.rtree = false;
      b.add_table(no_index);
      b.add_feature("no_index", testing::point(1, 1), {std::string("x")});

      // Both an unrecognised system and no R*Tree, to show which reason wins.
      auto both_faults = layer("local_no_index", 99999);
      both_faults.rtree = false;
      b.add_table(both_faults);

      auto by_rowid = layer("by_rowid");
      // With no fid column the table is keyed by rowid, and its first column, "code", is a plain
      // INTEGER.
      by_rowid.fid.reset();
      by_rowid.columns = {{"code", "INTEGER"}, {"name", "TEXT"}};
      b.add_table(by_rowid);

      auto text_key = layer("text_key");
      text_key.fid.reset();
      b.add_table(text_key);
      // A TEXT primary key is no rowid alias, so the catalogue falls back to rowid.
      b.exec("DROP TABLE text_key; CREATE TABLE text_key (code TEXT PRIMARY KEY, geom POINT, name TEXT)");

      auto no_extent = layer("no_extent");
      // With no extent in gpkg_contents, the bounds must come from the R*Tree: the square spans x
      // 3 to 5 and y 4 to 6.
      no_extent.contents_extent = false;
      b.add_table(no_extent);
      b.add_feature("no_extent", testing::polygon({testing::square(3, 4, 2)}), {std::string("p")});
      auto empty = layer("empty_layer");
      // No features and no extent to read.
      b.add_table(empty);

      auto attrs = layer("notes");
      attrs.data_type = "attributes";
      attrs.geometry_column.reset();
      attrs.srs_id.reset();
      // These names exercise the detection of text columns, thumbnail columns, child-item columns
      // and JSON.
      attrs.columns = {{"title", "VARCHAR(20)"}, {"photo_thumb", "TEXT"}, {"photo_items", "TEXT"},
                       {"photo_count", "INTEGER"}, {"attributes", "TEXT"}, {"custom_attributes", "TEXT"}};
      b.add_table(attrs);
      b.add_feature("notes", std::nullopt,
                    {std::string("t"), std::string("x"), std::string("[]"), std::int64_t{1},
                     std::string(R"({"ignored":1})"), std::string(R"({"colour":"red","n":2})")});
      b.add_feature("notes", std::nullopt,
                    {std::string("u"), {}, {}, {}, {}, std::string(R"({"n":3,"":4,"height":1.5})")});
      // Text that is not JSON adds no keys and does not fail the opening.
      b.add_feature("notes", std::nullopt, {std::string("v"), {}, {}, {}, {}, std::string("not json")});
    }
    auto gpkg = open_survey_gpkg(path, "survey", false);
    ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
    gpkg_ = new std::shared_ptr<Gpkg>(*gpkg);
  }
  static void TearDownTestSuite() {
    delete gpkg_;
    delete dir_;
  }
  // Throws for a missing layer, so a test fails with the table's name instead of dereferencing
  // null.
  static const LayerInfo& get(const std::string& table) {
    const LayerInfo* l = find_layer((*gpkg_)->layers(), table);
    if (!l) throw std::runtime_error("no layer " + table);
    return *l;
  }
  static TempDir* dir_;
  static std::shared_ptr<Gpkg>* gpkg_;
};
TempDir* Catalogue::dir_ = nullptr;
std::shared_ptr<Gpkg>* Catalogue::gpkg_ = nullptr;

TEST_F(Catalogue, KeepsTablesWhateverTheirNameInNameOrder) {
  const auto& odd = get("bad-name");
  // The R*Tree name is "rtree_<table>_<geometry column>", with the hyphen kept as it is.
  EXPECT_EQ(odd.rtree_table, "rtree_bad-name_geom");
  EXPECT_EQ(odd.feature_count, 2u);
  EXPECT_TRUE(odd.mappable);
  std::vector<std::string> names;
  for (const auto& l : (*gpkg_)->layers()) names.push_back(l.table);
  // Layers come sorted by table name, and 13 is every table built above, including "bad-name".
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.size(), 13u);
}

TEST_F(Catalogue, WgsLikeIdsAreWgs84) {
  // srs ids 0 and -1 are reported as WGS 84 under the code EPSG:4326.
  for (const char* t : {"in_4326", "in_0", "in_minus_1"}) {
    const auto& l = get(t);
    EXPECT_EQ(l.crs_name, "WGS 84") << t;
    EXPECT_EQ(l.crs_code, "EPSG:4326") << t;
    EXPECT_EQ(l.crs_units, "degree") << t;
    EXPECT_TRUE(l.wgs84 && l.crs_geographic && l.mappable) << t;
    ASSERT_TRUE(l.bounds.has_value()) << t;
    // No transform is needed, so the map bounds equal the native ones.
    EXPECT_EQ(l.bounds, l.native_bounds) << t;
    EXPECT_EQ(l.feature_count, 2u);
    EXPECT_EQ(l.rtree_table, std::string("rtree_") + t + "_geom");
    EXPECT_FALSE(l.unmappable_reason.has_value());
  }
}

TEST_F(Catalogue, UnrecognisedSystemIsShownButNotMapped) {
  const auto& l = get("in_local");
  EXPECT_EQ(l.unmappable_reason,
            "Coordinate system Local grid (NONE:99999) is not recognised; shown in Attributes and Search, not on the "
            "map.");
  EXPECT_FALSE(l.mappable);
  EXPECT_FALSE(l.wgs84);
  // The code falls back to "srs:" plus the id, rather than the organisation "NONE".
  EXPECT_EQ(l.crs_code, "srs:99999");
  EXPECT_EQ(l.crs_name, "Local grid");
  // Native bounds come from gpkg_contents, but with no transform there are no WGS 84 bounds.
  EXPECT_FALSE(l.bounds.has_value());
  EXPECT_TRUE(l.native_bounds.has_value());
  EXPECT_TRUE((*gpkg_)->crs_table().empty() || !(*gpkg_)->crs_table().contains(99999));
  // With both faults the coordinate system is the reason given.
  EXPECT_TRUE(get("local_no_index").unmappable_reason->starts_with("Coordinate system Local grid"));
}

TEST_F(Catalogue, ProjectedLayerGetsWgs84Bounds) {
  const auto& l = get("in_mercator");
  EXPECT_FALSE(l.wgs84);
  EXPECT_FALSE(l.crs_geographic);
  EXPECT_EQ(l.crs_code, "EPSG:3857");
  EXPECT_EQ(l.crs_units, "metre");
  ASSERT_TRUE(l.bounds.has_value());
  const std::array<double, 4> expected{10, 50, 11, 51};
  // The metre extent from gpkg_contents is converted back to 10, 50, 11, 51 degrees.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*l.bounds)[i], expected[i], 1e-6) << i;
  EXPECT_TRUE((*gpkg_)->crs_table().contains(3857));
}

TEST_F(Catalogue, LayerWithoutSpatialIndexIsNotMappable) {
  const auto& l = get("no_index");
  EXPECT_FALSE(l.has_rtree);
  EXPECT_FALSE(l.rtree_table.has_value());
  EXPECT_FALSE(l.mappable);
  // The reason names the table and is set only because the R*Tree is missing; this layer's srs is
  // 4326.
  EXPECT_EQ(l.unmappable_reason,
            "no_index has no spatial index; shown in Attributes and Search, not on the map. Export again with Ketlo "
            "0.7.x or newer.");
}

TEST_F(Catalogue, FeatureIdColumn) {
  EXPECT_EQ(get("in_4326").fid_column, "fid");
  EXPECT_EQ(get("by_rowid").fid_column, "rowid");
  EXPECT_EQ(get("text_key").fid_column, "rowid");
  // A rowid key is written bare, while a named key column is quoted.
  EXPECT_EQ(fid_expression(get("by_rowid"), "t"), "t.rowid");
  EXPECT_EQ(fid_expression(get("in_4326"), "t"), "t.\"fid\"");
}

TEST_F(Catalogue, ExtentComesFromTheRtreeWhenContentsHaveNone) {
  const auto& l = get("no_extent");
  ASSERT_TRUE(l.native_bounds.has_value());
  // The R*Tree keeps 32-bit floats, rounded outwards.
  EXPECT_NEAR((*l.native_bounds)[0], 3, 1e-5);
  EXPECT_NEAR((*l.native_bounds)[3], 6, 1e-5);
  // srs 4326, so the map bounds equal the R*Tree extent.
  EXPECT_EQ(l.bounds, l.native_bounds);
  const auto& empty = get("empty_layer");
  // With no features and no extent, both bounds stay unset rather than defaulting.
  EXPECT_FALSE(empty.native_bounds.has_value());
  EXPECT_FALSE(empty.bounds.has_value());
}

TEST_F(Catalogue, AttributeTableColumnsAndJsonKeys) {
  const auto& l = get("notes");
  EXPECT_FALSE(l.geometry_column.has_value());
  EXPECT_FALSE(l.crs_name.has_value());
  // With no srs, the table still reports wgs84 and geographic, but it is not mappable and gets no
  // unmappable_reason.
  EXPECT_TRUE(l.wgs84 && l.crs_geographic);
  EXPECT_FALSE(l.mappable);
  EXPECT_FALSE(l.unmappable_reason.has_value());
  EXPECT_EQ(l.fid_column, "fid");
  EXPECT_EQ(l.columns, (std::vector<std::string>{"fid", "title", "photo_thumb", "photo_items", "photo_count",
                                                  "attributes", "custom_attributes"}));
  // VARCHAR(20) counts as text. photo_thumb and photo_items are TEXT yet excluded: one is a
  // thumbnail name, and the other has a matching photo_count.
  EXPECT_EQ(l.text_columns, (std::vector<std::string>{"title", "attributes", "custom_attributes"}));
  // Keys come only from custom_attributes; the "ignored" key in the attributes column does not
  // appear.
  EXPECT_EQ(l.json_column, "custom_attributes");
  std::vector<std::string> keys = l.attr_keys;
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"colour", "height", "n"}));
  EXPECT_EQ(l.label_column, "title");
  EXPECT_EQ(l.display_name, "notes");
}

TEST(CatalogueFailure, MissingGeometryColumnsTableFailsTheOpening) {
  TempDir dir;
  const auto path = dir / "broken.gpkg";
  {
    GpkgBuilder b(path);
    b.exec("DROP TABLE gpkg_geometry_columns");
  }
  auto r = open_survey_gpkg(path, "survey", false);
  ASSERT_FALSE(r.has_value());
  // Removing this required table turns the whole opening into a Database error.
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Database);
}

}  // namespace
}  // namespace ostramere
