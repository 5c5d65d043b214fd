/*
 * Tests JSON reading and writing of form definitions. A FieldDefinition is read from an object or
 * a 14-element positional array; written back, it omits absent or default-valued members and
 * carries order, 0 when not given. Reading errors are reported as exact messages. A parsed value
 * keeps the last of a repeated key, while reading raw text refuses the repeat. Also covered are
 * layer definitions read as an argument, the built-in name and description fields, and the compact
 * record built from a CsvField.
 */
#include <gtest/gtest.h>

#include "core/forms/definition.h"
#include "core/forms/definition_records.h"

namespace ostramere::forms {
namespace {

// Wraps the fields under "fields" and writes them out, so every case compares exact serialized
// text.
std::string fields_json(const std::vector<FieldDefinition>& fields) {
  Json o = Json::object();
  o["fields"] = json::to_value(fields);
  return json::write(o);
}

TEST(DefinitionRecords, FieldReadingAndWriting) {
  struct Case {
    std::string in;
    std::string out;  // the fields entry written back, or the reading error
  };
  // The written form drops required false, null options and default, and unknown keys, writes min
  // 2 as 2.0, and turns option pairs into value/label objects. The positional array form must have
  // 14 elements.
  const std::vector<Case> cases{
      {R"({"id":"a","type":"T","label":"A"})", R"({"fields":[{"id":"a","type":"T","label":"A","order":0}]})"},
      {R"({"id":"a","type":"N","label":"A","required":false,"options":null,"default":null,"min":2,"hint":"h","ignored":[[1]]})",
       R"({"fields":[{"id":"a","type":"N","label":"A","hint":"h","min":2.0,"order":0}]})"},
      {R"({"id":"a","type":"O","label":"A","required":true,"options":[],"multi":true,"default":5,"max_media":3,"order":7})",
       R"({"fields":[{"id":"a","type":"O","label":"A","required":true,"default":5,"options":[],"multi":true,"max_media":3,"order":7}]})"},
      {R"({"id":"a","type":"O","label":"A","default":"5","options":[["v","V"]]})",
       R"({"fields":[{"id":"a","type":"O","label":"A","default":"5","options":[{"value":"v","label":"V"}],"order":0}]})"},
      {R"(["a","T","A",null,false,[1,-2,2.5,{"b":null}]])",
       R"({"fields":[{"id":"a","type":"T","label":"A","default":[1,-2,2.5,{"b":null}],"order":0}]})"},
      {R"({"ID":"a","type":"T","label":"A"})", "missing field `id`"},
      {R"({"id":"a","type":"T","label":"A","maxlen":5.5})", "invalid type: floating point `5.5`, expected u32"},
      {R"({"id":"a","type":"T","label":"A","maxlen":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","type":"T","label":"A","required":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"a","type":"T","label":"A","options":[{"value":"v"}]})", "missing field `label`"},
      {R"(["a","T"])", "invalid length 2, expected struct FieldDefinition with 14 elements"},
  };
  for (const auto& c : cases) {
    auto f = json::from_value_text<FieldDefinition>(c.in);
    // A successful read is compared as rewritten text, a failed one by its error message.
    EXPECT_EQ(f ? fields_json({*f}) : f.error(), c.out) << c.in;
  }
  // Read straight from text (a manifest), a repeated key is refused.
  auto dup = json::from_text<FieldDefinition>(R"({"id":"a","type":"T","label":"A","id":"b"})");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().starts_with("duplicate field `id`")) << dup.error();
}

TEST(DefinitionRecords, LayerDefinitionAsAnArgument) {
  // An argument is a value already parsed: the last of a repeated key counts.
  auto layer = read_layer_definition_value(
      R"({"name":"A","name":"B","table_slug":"b","geometry":"line","style":{"point_size":3,"show_fill":true},
          "colour":4278190080,"fields":[{"id":"x","type":"T","label":"X","label":"Y"}]})");
  ASSERT_TRUE(layer) << layer.error();
  EXPECT_EQ(layer->name, "B");
  EXPECT_EQ(layer->fields.at(0).label, "Y");
  EXPECT_EQ(layer->colour, 4278190080);
  EXPECT_EQ(layer->style->point_size, 3.0);
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"name":"A","table_slug":"a"})", "missing field `geometry`"},
           {R"({"name":"A","table_slug":"a","geometry":"point","fields":null})", "invalid type: null, expected a sequence"},
           {R"("layer")", "invalid type: string \"layer\", expected struct LayerDefinition"},
       }) {
    // Missing geometry, a null fields list and a non-object value are each refused with their own
    // message.
    auto bad = read_layer_definition_value(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error(), error);
  }
}

TEST(DefinitionRecords, BuiltInPairAndCompactRecord) {
  // The built-in pair is name then description, given orders 0 and 1.
  EXPECT_EQ(fields_json(built_in_fields()),
            R"({"fields":[{"id":"name","type":"T","label":"Name","order":0},{"id":"description","type":"T","label":"Description","order":1}]})");
  CsvField f{.id = "n", .type = FieldType::DT, .label = "N", .required = true, .default_value = Json("2026-01-01T00:00")};
  // The compact record takes its order from the second argument (4 here) and keeps only set
  // members: required true and the default.
  EXPECT_EQ(fields_json({compact_field_record(f, 4)}),
            R"({"fields":[{"id":"n","type":"DT","label":"N","required":true,"default":"2026-01-01T00:00","order":4}]})");
}

}  // namespace
}  // namespace ostramere::forms
