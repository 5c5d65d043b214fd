/*
 * Tests layer definitions read from JSON. check_layer_definition lists problems as plain strings
 * in a fixed order, slugify and unique_table_name derive table names, is_allowed_table_name judges
 * them, and dbf_column_names maps ids to short unique column names. valid_layer is the sound
 * baseline that each case edits.
 */
#include <gtest/gtest.h>

#include "core/forms/layer_check.h"

namespace ostramere::forms {
namespace {

// The lower-case type "ta" is part of the valid baseline.
LayerDefinition valid_layer() {
  auto layer = read_layer_definition_value(R"({"name":"Trees","table_slug":"trees","geometry":"point","fields":[
      {"id":"name","type":"T","label":"Name","order":0},
      {"id":"height","type":"N","label":"Height","min":0,"max":10,"default":5,"order":2},
      {"id":"kind","type":"ta","label":"Kind","order":3}]})");
  return *layer;
}

TEST(LayerCheck, ValidLayerHasNoProblems) { EXPECT_TRUE(check_layer_definition(valid_layer()).empty()); }

TEST(LayerCheck, ProblemsInOrder) {
  const std::string slug_text =
      "\" must start with a letter, use only a-z, 0-9 and _, and not be one the app writes itself.";
  // Too long at 65 characters, upper case, a leading digit, a reserved name, a gpkg_ prefix,
  // empty, and a hyphen: each gives the same single message. 64 characters, bare gpkg, gpkga and
  // l_2024 pass.
  for (std::string slug : std::vector<std::string>{std::string(65, 'a'), "Trees", "1trees", "photos", "gpkg_x", "", "tr-ees"}) {
    LayerDefinition layer = valid_layer();
    layer.table_slug = slug;
    EXPECT_EQ(check_layer_definition(layer), std::vector<std::string>{"Table name \"" + slug + slug_text}) << slug;
  }
  for (std::string slug : std::vector<std::string>{std::string(64, 'a'), "gpkg", "gpkga", "l_2024"}) {
    LayerDefinition layer = valid_layer();
    layer.table_slug = slug;
    EXPECT_TRUE(check_layer_definition(layer).empty()) << slug;
  }

  LayerDefinition layer = valid_layer();
  layer.name = "Trees\n# form: Evil";
  // A line break in the name gives only the control message, not "no name".
  EXPECT_EQ(check_layer_definition(layer), std::vector<std::string>{"A value may not contain a tab or a line break."});

  layer = valid_layer();
  layer.name = "   ";
  layer.fields.clear();
  // A blank name is reported, and the empty field list adds no problem.
  EXPECT_EQ(check_layer_definition(layer), std::vector<std::string>{"The layer has no name."});

  layer = valid_layer();
  layer.name = " ";
  layer.table_slug = "photos";
  layer.geometry = "multipolygon";
  layer.label_field = "height";
  layer.fields[1].type = "X";
  layer.fields.push_back(layer.fields[2]);
  layer.fields.back().id = "geom";
  layer.fields.back().label = "G";
  // The order is fixed: name, table name, geometry, field types, field ids, label field. The
  // changed type X leaves height not a text field.
  EXPECT_EQ(check_layer_definition(layer),
            (std::vector<std::string>{
                "The layer has no name.",
                "Table name \"photos" + slug_text,
                R"("multipolygon" is not a geometry: write point, line or polygon.)",
                R"(Field "height": "X" is not a field type: write one of T, TA, N, O, C, D, TM, DT, R, P, V.)",
                R"(Field "geom": "geom" is reserved: the app writes a column of that name itself. Choose another id.)",
                R"(Label field "height" is not a text field of this layer.)",
            }));

  // The label field may be any text-like field, the plain built-in ones too.
  for (std::string label : {"kind", "name"}) {
    layer = valid_layer();
    layer.label_field = label;
    EXPECT_TRUE(check_layer_definition(layer).empty()) << label;
  }
  for (std::string label : {"height", "nope", ""}) {
    layer = valid_layer();
    layer.label_field = label;
    // height is a number, nope is absent, and an empty label field also counts as one problem.
    EXPECT_EQ(check_layer_definition(layer).size(), 1u) << label;
  }
}

TEST(LayerCheck, TableNames) {
  const std::vector<std::pair<std::string, std::string>> slugs{
      {"Tree Survey 2024", "tree_survey_2024"}, {"2024 trees", "l_2024_trees"}, {"__A--b__", "a_b"},
      {"Été", "t"},                              {"ÉÉ", ""},                     {"---", ""}};
  // Lower-cases, collapses runs of other characters into one underscore trimmed at both ends, and
  // prefixes l_ before a leading digit. Accented letters are dropped, so Été gives t and ÉÉ gives
  // an empty slug.
  for (const auto& [name, slug] : slugs) EXPECT_EQ(slugify(name), slug) << name;

  using Taken = std::set<std::string, std::less<>>;
  struct Case {
    std::string name;
    Taken taken;
    std::string expected;
  };
  // Suffixes _2, _3 and so on skip taken names and reserved ones such as photos, and a gpkg_ start
  // gets l_. An empty slug stays empty whatever is taken.
  const std::vector<Case> cases{
      {"Trees", {"trees"}, "trees_2"},
      {"Trees", {"trees", "trees_2"}, "trees_3"},
      {"Photos", {}, "photos_2"},
      {"2024 trees", {}, "l_2024_trees"},
      {"---", {"", "x"}, ""},
      {"gpkg_points", {}, "l_gpkg_points"},
      {"GPKG Points", {"l_gpkg_points"}, "l_gpkg_points_2"},
      {"gpkg", {}, "gpkg"},
  };
  for (const auto& c : cases) {
    std::string got = unique_table_name(c.name, c.taken);
    EXPECT_EQ(got, c.expected) << c.name;
    // Only a non-empty result must be allowed; empty means no usable name.
    if (!got.empty()) {
      EXPECT_TRUE(is_allowed_table_name(got));
    }
  }
}

TEST(LayerCheck, DbfColumnNames) {
  auto names = dbf_column_names({"observer_name_1", "observer_name_2", "!!", "a", "a", "Observer Name", "ΣΟΦΙΑ_x",
                                 "abcdefghij", "abcdefghij", "abcdefghij"});
  // Ids are cut to ten characters, and a clash replaces the tail with _2 or _3 to stay within ten,
  // as observer_name_2 becomes observer_2. An id with nothing usable becomes field, and the Greek
  // letters are dropped, which leaves x.
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"observer_name_1", "observer_n"},
                                                                     {"observer_name_2", "observer_2"},
                                                                     {"!!", "field"},
                                                                     {"a", "a"},
                                                                     {"a", "a_2"},
                                                                     {"Observer Name", "observer_3"},
                                                                     {"ΣΟΦΙΑ_x", "x"},
                                                                     {"abcdefghij", "abcdefghij"},
                                                                     {"abcdefghij", "abcdefgh_2"},
                                                                     {"abcdefghij", "abcdefgh_3"}}));
  EXPECT_TRUE(dbf_column_names({}).empty());
}

}  // namespace
}  // namespace ostramere::forms
