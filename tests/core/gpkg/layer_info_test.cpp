/*
 * Tests LayerInfo serialisation and the helpers around it. A fully filled sample layer and a
 * default one are written as pretty JSON and compared with a golden file. Other tests check SQL
 * identifier validation and quoting, the thumbnail and child-item column tests, case-sensitive
 * layer lookup, the cursor walk over survey data layers, rowid shadowing, and conversion of SQLite
 * column values to JSON.
 */
#include "core/gpkg/layer_info.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/sqlite/sqlite.h"
#include "tests/support/project_dirs.h"

namespace ostramere {
namespace {

std::string read_golden(const std::string& name) {
  // The golden file is read from the source tree, not the build directory.
  std::ifstream in(testing::source_dir() / "tests/core/gpkg/golden" / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A survey layer with every kind of value, some absent.
LayerInfo sample_layer() {
  LayerInfo l;
  l.source = "survey";
  l.table = "trees";
  l.identifier = "Trees";
  l.data_type = "features";
  l.geometry_column = "geom";
  l.geometry_type = "POINT";
  // srs -1 is paired with WGS 84, as the catalogue reports it.
  l.srs_id = -1;
  l.feature_count = 12;
  // A NaN bound checks that non-finite numbers are written as JSON null.
  l.bounds = {10.0, 50.0, 11.5, std::nan("")};
  l.native_bounds = {10.0, 50.0, 11.5, 51.0};
  l.crs_name = "WGS 84";
  l.crs_code = "EPSG:4326";
  l.crs_units = "degree";
  l.fid_column = "fid";
  l.has_rtree = true;
  l.rtree_table = "rtree_trees_geom";
  l.min_zoom = 16;
  l.text_columns = {"name"};
  l.mappable = true;
  l.columns = {"fid", "geom", "name", "photo", "photo_thumb"};
  l.search_indexed = true;
  l.display_name = "Trees";
  l.colour = "#2e8b57";
  l.fields = {FieldInfo{"Photo", "photo", "Photo", "photo", true}};
  l.media_fields = {MediaField{"Photo", "Photo", "photo", "photo", "photo_thumb", std::nullopt, std::nullopt,
                               std::nullopt}};
  l.label_column = "name";
  return l;
}

TEST(LayerInfosJson, WritesEveryKeyInOrder) {
  json::Json answer = json::Json::object();
  answer["crs"] = nullptr;
  // A default LayerInfo pins down how every absent value is written.
  answer["layers"] = json::to_value(std::vector<LayerInfo>{sample_layer(), LayerInfo{}});
  answer["photo_count"] = 0;
  // write_pretty ends without a newline, while the golden file ends with one.
  EXPECT_EQ(json::write_pretty(answer) + "\n", read_golden("layers.json"));

  EXPECT_EQ(json::write_value(std::vector<LayerInfo>{}), "[]");
}

TEST(LayerHelpers, IdentifiersAndColumnTests) {
  EXPECT_TRUE(sqlite::is_valid_identifier("2nd_visit"));
  // 128 characters is valid and 129 is not, and a leading digit is allowed; the bad cases are
  // empty, too long, a space, a hyphen, UTF-8 "é" and a double quote.
  EXPECT_TRUE(sqlite::is_valid_identifier(std::string(128, 'a')));
  for (std::string bad : {std::string(), std::string(129, 'a'), std::string("a b"), std::string("a-b"),
                          std::string("caf\xC3\xA9"), std::string("a\"b")}) {
    EXPECT_FALSE(sqlite::is_valid_identifier(bad)) << bad;
  }
  // Embedded quotes are doubled in both identifiers and literals.
  EXPECT_EQ(sqlite::quote_identifier("we\"ird"), "\"we\"\"ird\"");
  EXPECT_EQ(sqlite::quote_literal("it's"), "'it''s'");
  EXPECT_TRUE(is_thumbnail_column("thumbnail_base64"));
  EXPECT_TRUE(is_thumbnail_column("_thumb"));
  EXPECT_TRUE(is_thumbnail_column("photo_thumb"));
  // The suffix must be "_thumb" with its underscore, though "_thumb" alone passes;
  // "thumbnail_base64" is matched as well.
  EXPECT_FALSE(is_thumbnail_column("photothumb"));
  // An items column counts only when a matching "_count" column is in the list.
  EXPECT_TRUE(is_child_items_column({"photo_count", "photo_items"}, "photo_items"));
  EXPECT_FALSE(is_child_items_column({"photo_items"}, "photo_items"));
  std::vector<LayerInfo> layers(2);
  layers[0].table = "Trees";
  layers[1].table = "trees";
  layers[1].source = "ref";
  // find_layer matches the table name case-sensitively and does not filter by source.
  EXPECT_EQ(find_layer(layers, "trees"), &layers[1]);
  EXPECT_EQ(find_layer(layers, "TREES"), nullptr);
  // The only "trees" entry has source "ref", so a lookup under "survey" finds nothing.
  EXPECT_EQ(find_source_layer(layers, "survey", "trees"), nullptr);
}

TEST(LayerHelpers, SurveyDataLayersWalk) {
  std::vector<LayerInfo> layers(6);
  const char* tables[] = {"a", "photos", "b", "ketlo_survey_layers", "c", "d"};
  for (std::size_t i = 0; i < layers.size(); ++i) {
    layers[i].table = tables[i];
    layers[i].source = "survey";
    layers[i].data_type = "features";
  }
  layers[4].data_type = "attributes";
  layers[5].source = "layers/roads.gpkg";
  std::vector<std::string> seen;
  std::size_t cursor = 0;
  while (const LayerInfo* l = next_survey_data_layer(layers, cursor)) seen.push_back(l->table);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(LayerHelpers, RowidNeverShadowedByAColumn) {
  LayerInfo l;
  l.fid_column = "rowid";
  l.columns = {"rowid", "oid", "name"};
  // With "rowid" and "oid" taken by columns, "_rowid_" is used; once that is taken too, no
  // expression exists.
  EXPECT_EQ(fid_expression(l, "t"), "t._rowid_");
  l.columns.push_back("_rowid_");
  EXPECT_FALSE(fid_expression(l, "t").has_value());
}

TEST(SqlValueToJson, Conversions) {
  auto conn = sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  // An integer, a real, text with an invalid 0xFF byte, a 3-byte blob, NULL, and NaN from inf −
  // inf.
  auto stmt = conn->prepare("SELECT 7, 1.5, CAST(x'61ff' AS TEXT), x'010203', NULL, 1e999 - 1e999");
  ASSERT_TRUE(stmt->step().value_or(false));
  json::Json row = json::Json::array();
  for (int i = 0; i < 6; ++i) row.push_back(sqlite::column_to_json(*stmt, i));
  // The invalid byte becomes U+FFFD, the blob becomes a placeholder with its length, and NaN
  // becomes null.
  EXPECT_EQ(json::write(row), "[7,1.5,\"a\xEF\xBF\xBD\",\"<blob 3 bytes>\",null,null]");
}

}  // namespace
}  // namespace ostramere
