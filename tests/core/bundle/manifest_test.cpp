/*
 * Tests parse_manifest, which reads manifest JSON into a Manifest or returns an error text. It
 * also tests two writers: write_manifest_json, which writes indented text, and
 * ManifestInReply::write, which writes a compact form with every list present. Reads are checked
 * for defaults, duplicate keys, strict number types and exact error starts. The *_field
 * recognisers are checked for the positions they give key names. A full manifest is written byte
 * for byte and read back as equal.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/bundle/manifest.h"
#include "core/bundle/manifest_write.h"

namespace ostramere::bundle {
namespace {

constexpr const char* kMinimal = R"({"format":"ketlo-bundle","version":1})";

// Expects a failure and returns its text. On an unexpected success it returns an empty string,
// which no expected prefix matches.
std::string read_error(const std::string& text) {
  auto m = parse_manifest(text);
  EXPECT_FALSE(m.has_value()) << text;
  return m ? std::string() : m.error();
}

// members goes after the required pair; the comma is already supplied.
std::string with(const std::string& members) {
  return std::string(R"({"format":"ketlo-bundle","version":1,)") + members + "}";
}

TEST(ManifestRecords, MinimalManifestTakesEveryDefaultAndWritesSevenMembers) {
  auto m = parse_manifest(kMinimal);
  ASSERT_TRUE(m) << m.error();
  Manifest expected;
  expected.format = "ketlo-bundle";
  expected.version = 1;
  EXPECT_EQ(*m, expected);
  // The indented form writes the four strings even when empty, but leaves out empty optionals and
  // lists, giving seven members.
  EXPECT_EQ(write_manifest_json(*m),
            "{\n  \"format\": \"ketlo-bundle\",\n  \"version\": 1,\n  \"generator\": \"\",\n  \"created\": \"\",\n"
            "  \"title\": \"\",\n  \"min_app_version\": \"\",\n  \"files\": {}\n}");
  // The reply form writes every list, even when empty.
  EXPECT_EQ(json::write(ManifestInReply::write(*m)),
            R"({"format":"ketlo-bundle","version":1,"generator":"","created":"","title":"",)"
            R"("min_app_version":"","basemaps":[],"online_basemaps":[],"datasets":[],"layers":[],"forms":[],)"
            R"("geofences":[],"landmarks":[],"destinations":[],"files":{}})");
}

TEST(ManifestRecords, FailuresNameTheOffendingValue) {
  struct Case {
    std::string text;
    std::string message_start;
  };
  // Numbers are strict: a string, a float 1.0 or a negative fails for u32, and 256 fails for u8.
  // Key names are case-sensitive. null is refused where a map, sequence, struct or string is
  // expected. A repeated struct field is refused, unlike a repeated key in files. Array records
  // must give all 8 positions. Nesting 130 deep fails, and a leading byte-order mark is refused.
  const Case cases[] = {
      {R"({"format":"ketlo-bundle","version":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"format":"ketlo-bundle","version":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"format":"ketlo-bundle","version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"format":"ketlo-bundle"})", "missing field `version`"},
      {R"({"Format":"ketlo-bundle","version":1})", "missing field `format`"},
      {with(R"("files":null)"), "invalid type: null, expected a map"},
      {with(R"("basemaps":null)"), "invalid type: null, expected a sequence"},
      {with(R"("basemaps":[null])"), "invalid type: null, expected struct BasemapEntry"},
      {with(R"("view":{"center":[1]})"), "invalid length 1, expected an array of length 2"},
      {with(R"("view":{"center":[1,2,3]})"), "trailing characters"},
      {with(R"("basemaps":[["a.mbtiles"]])"), "invalid length 1, expected struct BasemapEntry with 8 elements"},
      {with(R"("basemaps":[{"file":"a","name":"b","min_zoom":256}])"), "invalid value: integer `256`, expected u8"},
      {with(R"("files":{"a":{"sha256":"x","size":-1}})"), "invalid value: integer `-1`, expected u64"},
      {with(R"("title":null)"), "invalid type: null, expected a string"},
      {with(R"("title":"a","title":"b")"), "duplicate field `title`"},
      {with(R"("layers":[{"order":0,"definition":null}])"), "invalid type: null, expected struct LayerDefinition"},
      {with(R"("layers":[{"definition":{"name":"a","table_slug":"a","geometry":"point","fields":[{"id":"a","type":"T","label":"A","default":)" +
            std::string(130, '[') + std::string(130, ']') + "}]}}]"),
       "recursion limit exceeded"},
      {"\xEF\xBB\xBF" + std::string(kMinimal), "expected value"},
  };
  // Only the start of each message is compared, so any position text after it is not pinned.
  for (const auto& c : cases) {
    EXPECT_TRUE(read_error(c.text).starts_with(c.message_start)) << c.text << "\n  -> " << read_error(c.text);
  }
}

TEST(ManifestRecords, DefaultsAndMapsReadAsThePhoneWritesThem) {
  // cutline's unknown content is accepted, and null description and survey read as unset. An empty
  // view object gives a View with its defaults.
  auto m = parse_manifest(with(
      R"("cutline":{"x":[1,2]},"description":null,"survey":null,"view":{},)"
      R"("basemaps":[{"file":"a.mbtiles","name":"A"}],"online_basemaps":[{"name":"O","url_template":"u"}],)"
      R"("datasets":[{"file":"d.gpkg","table":"t","name":"D","colour":5,"color":-16777216}],)"
      R"("files":{"b":{"sha256":"1","size":1},"B":{"sha256":"2","size":18446744073709551615},"b":{"sha256":"3","size":3}})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_FALSE(m->description);
  EXPECT_FALSE(m->survey);
  ASSERT_TRUE(m->view);
  EXPECT_EQ(*m->view, View{});
  // A basemap's max_zoom defaults to 0, while an online basemap's defaults to 18.
  EXPECT_EQ(m->basemaps[0].max_zoom, 0);
  EXPECT_EQ(m->basemaps[0].opacity, 1.0);
  EXPECT_EQ(m->online_basemaps[0].max_zoom, 18);
  // A negative color is read as written.
  EXPECT_EQ(m->datasets[0].color, -16777216);
  // In files, a repeated key keeps its later value. Keys are held in byte order, so "B" comes
  // before "b". The largest u64 is accepted as a size.
  ASSERT_EQ(m->files.size(), 2u);
  EXPECT_EQ(m->files.begin()->first, "B");
  EXPECT_EQ(m->files.at("B").size, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(m->files.at("b").sha256, "3");  // the later value wins
}

TEST(ManifestRecords, RecognisersAnswerPositionsExactly) {
  // Each recogniser returns a position for a key name. Several names here differ from a real
  // member only by spelling, case or a trailing space, so the exact numbers pin how such
  // near-misses are answered.
  EXPECT_EQ(dataset_entry_field("color"), 5u);
  EXPECT_EQ(dataset_entry_field("colour"), 16u);
  EXPECT_EQ(online_basemap_entry_field("max_zoom"), 3u);
  EXPECT_EQ(layer_entry_field("definition"), 2u);
  EXPECT_EQ(view_field("Center"), 3u);
  EXPECT_EQ(survey_defaults_field("export_crs"), 2u);
  EXPECT_EQ(forms::layer_definition_field("colour"), 6u);
  EXPECT_EQ(forms::layer_style_field("fill_color"), 6u);
  EXPECT_EQ(forms::field_definition_field("max_media"), 12u);
  EXPECT_EQ(forms::field_option_field("label "), 2u);
}

TEST(ManifestWriting, FullManifestWritesByteExactInBothForms) {
  Manifest m;
  m.format = "ketlo-bundle";
  m.version = 1;
  m.generator = "Ostramere 1.0";
  m.created = "2026-01-02T03:04:05Z";
  m.title = "Trees \"north\"\x01/é";
  m.survey = SurveyDefaults{};
  // A NaN zoom is written as null.
  m.view = View{std::nullopt, std::array<double, 2>{5.5, 52.0}, std::nan("")};
  // Without bounds, plain writes no "bounds" member. Opacity 1 is written as 1.0, because doubles
  // keep a decimal point.
  BasemapEntry plain{"basemaps/a.mbtiles", "A", "png", std::nullopt, 0, 14, 1, 0};
  BasemapEntry bounded{"basemaps/b.mbtiles", "B", "jpg", Bounds{53, 50.5, 7, 3}, 2, 3, 0.5, 1};
  m.basemaps = {plain, bounded};
  forms::LayerDefinition def;
  def.name = "Trees";
  def.table_slug = "trees";
  def.geometry = "point";
  forms::FieldDefinition f;
  f.id = "kind";
  f.type = "O";
  f.label = "Kind";
  f.required = true;
  // The default object's keys are written sorted, a before z.
  f.default_value = json::Json::parse(R"({"z":1,"a":[true,null]})");
  // An options list set to empty is written as [], while unset optionals are left out.
  f.options = std::vector<forms::FieldOption>{};
  def.fields = {f};
  def.style = forms::LayerStyle{};
  m.layers = {LayerEntry{"layers/trees.csv", 0, def}};
  // Files are written in key byte order, so B.csv comes before a.csv.
  m.files = {{"a.csv", {"ab", 3}}, {"B.csv", {"cd", 4}}};
  EXPECT_EQ(write_manifest_json(m), R"({
  "format": "ketlo-bundle",
  "version": 1,
  "generator": "Ostramere 1.0",
  "created": "2026-01-02T03:04:05Z",
  "title": "Trees \"north\"\u0001/é",
  "min_app_version": "",
  "survey": {},
  "view": {
    "center": [
      5.5,
      52.0
    ],
    "zoom": null
  },
  "basemaps": [
    {
      "file": "basemaps/a.mbtiles",
      "name": "A",
      "format": "png",
      "min_zoom": 0,
      "max_zoom": 14,
      "opacity": 1.0,
      "order": 0
    },
    {
      "file": "basemaps/b.mbtiles",
      "name": "B",
      "format": "jpg",
      "bounds": {
        "north": 53.0,
        "south": 50.5,
        "east": 7.0,
        "west": 3.0
      },
      "min_zoom": 2,
      "max_zoom": 3,
      "opacity": 0.5,
      "order": 1
    }
  ],
  "layers": [
    {
      "file": "layers/trees.csv",
      "order": 0,
      "definition": {
        "name": "Trees",
        "table_slug": "trees",
        "geometry": "point",
        "fields": [
          {
            "id": "kind",
            "type": "O",
            "label": "Kind",
            "required": true,
            "default": {
              "a": [
                true,
                null
              ],
              "z": 1
            },
            "options": [],
            "order": 0
          }
        ],
        "style": {}
      }
    }
  ],
  "files": {
    "B.csv": {
      "sha256": "cd",
      "size": 4
    },
    "a.csv": {
      "sha256": "ab",
      "size": 3
    }
  }
})");
  // The written text reads back as the same manifest (the NaN zoom aside).
  auto back = parse_manifest(write_manifest_json(m));
  ASSERT_TRUE(back) << back.error();
  // The null written for the NaN zoom reads back as unset, so the expectation drops the zoom.
  m.view->zoom.reset();
  // The expected default is given its written key order before the two manifests are compared.
  m.layers[0].definition.fields[0].default_value = json::Json::parse(R"({"a":[true,null],"z":1})");
  EXPECT_EQ(*back, m);
}

}  // namespace
}  // namespace ostramere::bundle
