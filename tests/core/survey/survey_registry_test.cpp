/*
 * Tests the survey registry helpers and how opening a survey GeoPackage enriches its layers.
 * registry_colour turns a registry JSON value into a lowercase #rrggbb or nothing,
 * sanitize_column_name maps field ids to column names, and field_kind maps type codes to kinds.
 * The SurveyRegistry tests build files with GpkgBuilder, add registry rows holding JSON settings
 * and reopen them with open_survey_gpkg. They then check each LayerInfo: display name, colour,
 * label column, declared fields, media fields with their companion columns, child tables and
 * required columns.
 */
#include "core/survey/survey_registry.h"

#include <gtest/gtest.h>

#include "core/gpkg/gpkg.h"
#include "tests/support/temp_dir.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere {
namespace {

using testing::TempDir;
using testing::GpkgBuilder;
using testing::TableSpec;

TEST(RegistryColour, OnlyRealColoursCount) {
  // Integers keep their low 24 bits: 16711680 is 0xFF0000 and gives #ff0000, and 4294967295 is
  // 0xFFFFFFFF and gives #ffffff. Strings may carry extra leading hashes or eight hex digits, of
  // which the last six are used. Names, bad digits and seven digits fail. The "color" spelling is
  // read only when "colour" is absent: a present but bad or null "colour" yields nothing even
  // beside a good "color".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"colour":16711680})", "#ff0000"},
      {R"({"colour":255})", "#0000ff"},
      {R"({"colour":4294967295})", "#ffffff"},
      {R"({"colour":"#FFAA00"})", "#ffaa00"},
      {R"({"colour":"80FFAA00"})", "#ffaa00"},
      {R"({"colour":"##ffaa00"})", "#ffaa00"},
      {R"({"color":"#00ff00"})", "#00ff00"},
      {R"({"colour":"red"})", std::nullopt},
      {R"({"colour":"orange"})", std::nullopt},
      {R"({"colour":"#GGGGGG"})", std::nullopt},
      {R"({"colour":"80FFAA0"})", std::nullopt},
      {R"({"colour":-1,"color":"#00ff00"})", std::nullopt},
      {R"({"colour":1.5})", std::nullopt},
      {R"({"colour":true})", std::nullopt},
      {R"({"colour":null,"color":"#00ff00"})", std::nullopt},
      {R"(["#ff0000"])", std::nullopt},
  };
  // Each case prints its JSON text on failure.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(registry_colour(json::Json::parse(text)), expected) << text;
  }
}

// Runs of other characters become one underscore, case is lowered and edge underscores are
// trimmed. A leading digit gets "f_" in front, nothing left gives "field", and the non-ASCII bytes
// of é are dropped.
TEST(SanitizeColumnName, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Tree Height (m)", "tree_height_m"}, {"2nd visit", "f_2nd_visit"}, {"***", "field"},
      {"Caf\xC3\xA9", "caf"},               {"__a__b__", "a_b"},          {"Photo 1", "photo_1"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(sanitize_column_name(id), expected) << id;
}

// Short codes and full names both map, without regard to case. An empty code stays empty while a
// missing one means text.
TEST(FieldKind, FromTypeCodes) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"p", "photo"}, {"Video", "video"}, {"dt", "datetime"}, {"NUMERIC", "numeric"}, {"", ""},
      {"Signature", "signature"}, {std::nullopt, "text"}};
  for (const auto& [type, kind] : cases) EXPECT_EQ(field_kind(type), kind) << type.value_or("(none)");
}

// A survey GeoPackage with declared fields, media columns, a child table and
// an undeclared video column.
TEST(SurveyRegistry, EnrichesSurveyLayers) {
  TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    // The builder lives in its own scope, so it is gone before the file is reopened below.
    GpkgBuilder b(path);
    TableSpec trees;
    trees.name = "trees";
    trees.columns = {{"name", "TEXT"},         {"tree_height_m", "REAL"}, {"photo_1", "TEXT"},
                     {"photo_1_thumb", "TEXT"}, {"photo_1_count", "INTEGER"}, {"photo", "TEXT"},
                     {"photo_items", "TEXT"},  {"photo_count", "INTEGER"}, {"species", "TEXT"},
                     {"clip", "TEXT"},         {"clip_thumb", "TEXT"}, {"snap", "TEXT"}, {"snap_count", "INTEGER"}};
    b.add_table(trees);
    b.add_feature("trees", testing::point(1, 1),
                  {std::string("Oak"), 12.5, std::string("photos/a.jpg"), {}, std::int64_t{1}, {}, {}, {},
                   std::string("quercus"), std::string("videos/x.MP4"), {}, std::string("photos/b.jpg")});
    // The child is named after the parent table and a media field id, and it has no geometry. It
    // is linked to the "photo" field and gets trees as its parent_table.
    TableSpec child;
    child.name = "trees__photo";
    child.data_type = "attributes";
    child.geometry_column.reset();
    child.srs_id.reset();
    child.columns = {{"parent_fid", "INTEGER"}, {"path", "TEXT"}};
    b.add_table(child);
    // Of the six field entries only four count: "missing" has no column, one entry has no id, and
    // 7 is not an object. "required" counts only as true, so the string "yes" on species leaves it
    // optional.
    b.add_registry_row("trees", "Trees", "POINT", R"j({"colour":"#2E8B57","label_field":"species","fields":[
        {"id":"Tree Height (m)","type":"N","label":"Height","required":true},
        {"id":"Photo 1","type":"P","required":true},
        {"id":"photo","type":"photo","label":"More photos"},
        {"id":"species","type":"T","required":"yes"},
        {"id":"missing","type":"T"},
        {"type":"T"}, 7]})j");
    // A row written under another table name does not override the first: the display name stays
    // "Trees" and the colour stays #2e8b57.
    b.add_registry_row("trees", "Ignored", "POINT", R"({"colour":"#000000"})", "kantorive_survey_layers");
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  const LayerInfo* trees = find_layer((*gpkg)->layers(), "trees");
  ASSERT_NE(trees, nullptr);
  EXPECT_EQ(trees->display_name, "Trees");
  EXPECT_EQ(trees->colour, "#2e8b57");
  EXPECT_EQ(trees->label_column, "species");

  // The four fields keep registry order: height, Photo 1, photo and species.
  ASSERT_EQ(trees->fields.size(), 4u);
  EXPECT_EQ(trees->fields[0].column, "tree_height_m");
  EXPECT_EQ(trees->fields[0].label, "Height");
  EXPECT_EQ(trees->fields[0].kind, "numeric");
  EXPECT_TRUE(trees->fields[0].required);
  EXPECT_EQ(trees->fields[1].column, "photo_1");
  // With no label given, the id stands in.
  EXPECT_EQ(trees->fields[1].label, "Photo 1");
  EXPECT_FALSE(trees->fields[3].required);

  // Two media fields come from the registry, "Photo 1" and "photo". Two more come from columns
  // that have companions but no declaration.
  ASSERT_EQ(trees->media_fields.size(), 4u);
  const MediaField& photo1 = trees->media_fields[0];
  EXPECT_EQ(photo1.id, "Photo 1");
  EXPECT_EQ(photo1.column, "photo_1");
  // Companions are found by the _thumb and _count suffixes on the sanitized column.
  EXPECT_EQ(photo1.thumb_column, "photo_1_thumb");
  EXPECT_EQ(photo1.count_column, "photo_1_count");
  EXPECT_FALSE(photo1.items_column.has_value());
  EXPECT_FALSE(photo1.child_table.has_value());
  const MediaField& photo = trees->media_fields[1];
  // Only this field has an _items column and a child table named after it.
  EXPECT_EQ(photo.items_column, "photo_items");
  EXPECT_EQ(photo.child_table, "trees__photo");
  EXPECT_EQ(photo.label, "More photos");
  // Undeclared media columns, found by their companions.
  EXPECT_EQ(trees->media_fields[2].column, "clip");
  EXPECT_EQ(trees->media_fields[2].kind, "video");
  EXPECT_EQ(trees->media_fields[3].column, "snap");
  EXPECT_EQ(trees->media_fields[3].kind, "photo");
  EXPECT_EQ(trees->media_fields[3].count_column, "snap_count");

  // Pairs of column and label for required fields only; species, marked "yes", is not among them.
  auto required = required_field_columns(*trees);
  EXPECT_EQ(required, (std::vector<std::pair<std::string, std::string>>{{"tree_height_m", "Height"},
                                                                        {"photo_1", "Photo 1"}}));
  const LayerInfo* child = find_layer((*gpkg)->layers(), "trees__photo");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent_table, "trees");
  // A child table gets no colour of its own.
  EXPECT_FALSE(find_layer((*gpkg)->layers(), "trees__photo")->colour.has_value());
}

TEST(SurveyRegistry, LabelColumnFallbacksAndDuplicateIds) {
  TempDir dir;
  const auto path = dir / "labels.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec plain;
    plain.name = "plain";
    // plain has no registry row; "name" is still taken as its label column even though "title"
    // comes first.
    plain.columns = {{"title", "TEXT"}, {"name", "TEXT"}};
    b.add_table(plain);
    TableSpec dup;
    dup.name = "dup";
    dup.identifier = "Duplicates";
    dup.columns = {{"name", "TEXT"}, {"name_2", "TEXT"}};
    b.add_table(dup);
    // The empty display name falls back to the identifier "Duplicates", and "nope" is no colour.
    // "Name" and "NAME" both sanitize to "name", so the second becomes name_2.
    b.add_registry_row("dup", "", "POINT", R"({"colour":"nope","fields":[{"id":"Name"},{"id":"NAME"}]})");
    // A registry row for a table not in the file, holding bad JSON, does not stop the file from
    // opening.
    b.add_registry_row("broken", "Broken", "POINT", "{not json");
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  const LayerInfo* plain = find_layer((*gpkg)->layers(), "plain");
  EXPECT_EQ(plain->label_column, "name");
  EXPECT_EQ(plain->display_name, "plain");
  const LayerInfo* dup = find_layer((*gpkg)->layers(), "dup");
  EXPECT_EQ(dup->display_name, "Duplicates");
  ASSERT_EQ(dup->fields.size(), 2u);
  EXPECT_EQ(dup->fields[0].column, "name");
  EXPECT_EQ(dup->fields[1].column, "name_2");
  EXPECT_FALSE(dup->colour.has_value());
}

}  // namespace
}  // namespace ostramere
