/*
 * Covers the definition-text commands: reading CSV definitions into layers and forms with
 * diagnostics, writing a layer back as CSV, listing a layer's problems, and making table slugs and
 * column names. DefinitionCommandsTest needs no files. Its ok helper calls a command, records a
 * failure if the reply is not ok, and returns the parsed body or null. Replies are mostly compared
 * as exact JSON text, so key order, number formatting and message wording are all under test.
 * Later tests push sizes and repeats to show that every answer stays bounded.
 */
#include <functional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/forms/form_csv.h"
#include "tests/support/harness_client.h"

namespace ostramere {
namespace {

using testing::call;

// JSON-encodes a string so it can be spliced into hand-written argument text with its quotes and
// escapes in place.
std::string str(const std::string& s) { return json::write(Json(s)); }

struct DefinitionCommandsTest : ::testing::Test {
  App app = testing::make_app();
  Json ok(const std::string& name, const std::string& args) {
    auto r = call(app, name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    // Returns null Json on failure so the test goes on and reports every mismatch.
    return r.ok ? Json::parse(r.body) : Json();
  }
};

TEST_F(DefinitionCommandsTest, ReadDefinitionsReportsEveryProblemInOrder) {
  // height has a default of 12 above its max of 10, and Name breaks the id rule. Both errors are
  // reported in line order, only the first carries a field, and no definition is returned.
  auto reply = call(app, "read_definitions_csv",
                    R"({"csv":"# layer: Tree survey\n# geometry: point\nheight,N,Height,,12,,min=0;max=10\nName,T,Name","defaultKind":"layer"})");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body,
            R"({"definitions":[],"diagnostics":[)"
            R"({"line":3,"field":"height","severity":"error","code":"default_above_max","message":"The default 12 is above max (10)."},)"
            R"({"line":4,"severity":"error","code":"id_invalid","message":"The field id \"Name\" must start with a lower-case letter and use only a-z, 0-9 and _: write \"name_2\" instead."}],)"
            R"("separator":"comma"})");
  // A problem of the text as a whole has neither line nor field.
  EXPECT_EQ(ok("read_definitions_csv", R"({"csv":"","defaultKind":{"form":null}})")["diagnostics"][0].dump(),
            R"({"severity":"error","code":"empty","message":"There is nothing to read: the text has no field lines and no \"# layer:\" or \"# form:\" header."})");
}

TEST_F(DefinitionCommandsTest, ReadDefinitionsNamesTablesAndNormalisesText) {
  // Tab-separated text with four headers. Trees! and Trees? both slug to trees, so the second gets
  // trees_2. GPKG Points gets an l_ prefix, and the form keeps everything after its first colon as
  // its name.
  Json reply = ok("read_definitions_csv",
                  "{\"csv\":" + str("# layer: Trees!\n# geometry: point\nh\tN\tHeight\t\t\t\tmin=0\n"
                                    "# layer: Trees?\n# geometry: line\n# layer: GPKG Points\n# geometry: polygon\n"
                                    "# form: Visit: morning\nnote\tTA\t\"Note, long\"\tY\tnone\n") +
                      ",\"defaultKind\":\"form\"}");
  EXPECT_EQ(reply["separator"], "tab");
  EXPECT_TRUE(reply["diagnostics"].empty()) << reply["diagnostics"].dump();
  const Json& defs = reply["definitions"];
  ASSERT_EQ(defs.size(), 4u);
  std::vector<std::string> slugs;
  for (const auto& d : defs) slugs.push_back(d["table_slug"]);
  // A form's table_slug is empty.
  EXPECT_EQ(slugs, (std::vector<std::string>{"trees", "trees_2", "l_gpkg_points", ""}));
  // Each definition's csv is rewritten in comma form with the empty columns filled in; the
  // required column becomes N, and min=0 is kept.
  EXPECT_EQ(defs[0].dump(),
            R"({"kind":"layer","name":"Trees!","geometry":"point","table_slug":"trees","fields":[{"id":"h","type":"N","label":"Height","min":0.0,"order":0}],"csv":"# layer: Trees!\n# geometry: point\nh,N,Height,N,,,min=0"})");
  // Note, long is quoted again when written because it holds a comma.
  EXPECT_EQ(defs[3].dump(),
            R"({"kind":"form","name":"Visit: morning","table_slug":"","fields":[{"id":"note","type":"TA","label":"Note, long","required":true,"default":"none","order":0}],"csv":"# form: Visit: morning\nnote,TA,\"Note, long\",Y,none,,"})");

  // With no header, defaultKind picks the kind, and the reply has neither a name nor a geometry.
  Json headerless = ok("read_definitions_csv", R"({"csv":"x,T,X","defaultKind":"layer"})")["definitions"][0];
  EXPECT_EQ(headerless.dump(),
            R"({"kind":"layer","table_slug":"","fields":[{"id":"x","type":"T","label":"X","order":0}],"csv":"x,T,X,N,,,"})");

  // Only layer and form are valid kinds; the error comes from argument parsing.
  auto bad_kind = call(app, "read_definitions_csv", R"({"csv":"","defaultKind":"table"})");
  EXPECT_FALSE(bad_kind.ok);
  EXPECT_EQ(bad_kind.body,
            "invalid args `defaultKind` for command `read_definitions_csv`: unknown variant `table`, expected `layer` or `form`");
}

TEST_F(DefinitionCommandsTest, LayerTextRoundTripsThroughTheReader) {
  const std::string layer =
      R"({"name":"Trees","table_slug":"trees","geometry":"Point","label_field":"kind","fields":[
          {"id":"kind","type":"O","label":"Kind, main","options":[{"value":"oak","label":"Oak"},{"value":"ash","label":"ash"}],"default":["oak"],"multi":true,"order":3},
          {"id":"name","type":"T","label":"Name"},
          {"id":"h","type":"N","label":"=Height","default":-2.5,"min":-10,"order":1},
          {"id":"odd","type":"?","label":"Odd"},
          {"id":"when","type":"dt","label":"When","default":"2026-09-25T08:30","order":2}]})";
  // In this layer only the fields given an order appear, sorted by it: h, when, kind.
  Json text = ok("layer_to_csv", "{\"definition\":" + layer + "}");
  // The label =Height is written with a leading ', dt is upper-cased, and an option whose label
  // equals its value is written as the value alone (ash).
  EXPECT_EQ(text,
            "# layer: Trees\n# geometry: point\nh,N,'=Height,N,-2.5,,min=-10\nwhen,DT,When,N,2026-09-25T08:30,,\n"
            "kind,O,\"Kind, main\",N,oak,oak:Oak|ash,multi=true");
  Json read = ok("read_definitions_csv", "{\"csv\":" + text.dump() + ",\"defaultKind\":\"form\"}");
  EXPECT_TRUE(read["diagnostics"].empty());
  // Reading the text back reproduces it exactly.
  EXPECT_EQ(read["definitions"][0]["csv"], text);

  // The odd type, absent from the text above, is reported here.
  EXPECT_EQ(ok("layer_problems", "{\"definition\":" + layer + "}").dump(),
            R"(["Field \"odd\": \"?\" is not a field type: write one of T, TA, N, O, C, D, TM, DT, R, P, V."])");
  // A blank name yields empty text rather than an error.
  EXPECT_EQ(ok("layer_to_csv", R"({"definition":{"name":" ","table_slug":"","geometry":"","fields":[{"id":"x","type":"","label":"X"}]}})"),
            "");
}

TEST_F(DefinitionCommandsTest, LayerProblemsAndHostileNames) {
  const std::string valid = R"({"name":"Trees","table_slug":"trees","geometry":"point"})";
  EXPECT_EQ(ok("layer_problems", "{\"definition\":" + valid + "}").dump(), "[]");
  const std::string evil = R"({"name":"Trees\n# form: Evil","table_slug":"trees","geometry":"point",
                               "fields":[{"id":"x","type":"T","label":"X"}]})";
  // The line break in the name becomes a space, so the name cannot start a new form header;
  // layer_problems still reports it.
  EXPECT_EQ(ok("layer_to_csv", "{\"definition\":" + evil + "}"), "# layer: Trees # form: Evil\n# geometry: point\nx,T,X,N,,,");
  EXPECT_EQ(ok("layer_problems", "{\"definition\":" + evil + "}").dump(),
            R"(["A value may not contain a tab or a line break."])");
  // geometry is required in a definition, and its absence fails argument parsing.
  auto missing = call(app, "layer_problems", R"({"definition":{"name":"A","table_slug":"a"}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "invalid args `definition` for command `layer_problems`: missing field `geometry`");
}

// Texts the editor may be handed while the user types: every answer stays
// bounded in its diagnostics and its size, whatever the repeats.
TEST_F(DefinitionCommandsTest, HostileTextsGetBoundedAnswers) {
  // Joins n copies of piece, each formatted with its index; for example, repeat("c{}", 3, "|")
  // gives c0|c1|c2.
  auto repeat = [](const std::string& piece, int n, const std::string& separator = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? separator : "") + fmt::format(fmt::runtime(piece), i);
    return out;
  };
  struct Case {
    std::string name;
    std::string csv;
    std::size_t diagnostics;
  };
  // Diagnostics stop at 1000 however many problems the text holds; the last case is valid because
  // c19999 is among its choices.
  const std::vector<Case> cases = {
      {"5,000 repeats of one field", "# form: F\n" + repeat("height,T,Height\n", 5000), 1000},
      {"5,000 headers without a name", repeat("# form:\n", 5000), 1000},
      {"a default of 2,000 pieces, none among 2,000 choices",
       "pick,O,Pick,," + repeat("x{}", 2000, "|") + "," + repeat("c{}", 2000, "|") + ",multi=true", 1000},
      {"20,000 choices", "pick,O,Pick,,c19999," + repeat("c{}", 20'000, "|"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call(app, "read_definitions_csv", Json{{"csv", c.csv}, {"defaultKind", "layer"}}.dump());
    ASSERT_TRUE(reply.ok) << reply.body.substr(0, 300);
    Json read = Json::parse(reply.body);
    EXPECT_EQ(read["diagnostics"].size(), c.diagnostics);
    // In proportion to the text, or to 1000 short sentences.
    EXPECT_LT(reply.body.size(), std::max<std::size_t>(8 * c.csv.size(), 400'000));
  }
  // Only the first 20 choices are listed, then an ellipsis, however many there are.
  const std::string listed = "The default \"x0\" is not one of the choice values (" + repeat("c{}", 20, ", ") +
                             ", \u2026); values are case-sensitive.";
  auto refused = call(app, "read_definitions_csv", Json{{"csv", cases[2].csv}, {"defaultKind", "layer"}}.dump());
  EXPECT_EQ(Json::parse(refused.body)["diagnostics"][0]["message"], listed);

  // The largest text read, and one byte more.
  std::string largest = "# form: F\nnote,T,Note,,,,\n# ";
  // Pads the text to exactly 1,048,576 bytes, the largest that is accepted.
  largest += std::string(1'048'576 - largest.size(), 'x');
  EXPECT_TRUE(call(app, "read_definitions_csv", Json{{"csv", largest}, {"defaultKind", "form"}}.dump()).ok);
  // One byte more is refused outright, with the length in the message.
  auto over = call(app, "read_definitions_csv", Json{{"csv", largest + "x"}, {"defaultKind", "form"}}.dump());
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.body,
            "The definition text is 1048577 bytes long; Ostramere reads definition texts of up to 1048576 bytes.");

  // A layer whose every choice value holds a colon: the first 1000 problems.
  Json options = Json::array();
  // Every value holds a colon, giving 5000 problems, of which the first 1000 are returned.
  for (int i = 0; i < 5000; ++i) options.push_back({{"value", fmt::format("v:{}", i)}, {"label", "L"}});
  Json layer = {{"name", "Trees"}, {"table_slug", "trees"}, {"geometry", "point"},
                {"fields", Json::array({{{"id", "kind"}, {"type", "O"}, {"label", "Kind"}, {"options", options}}})}};
  Json problems = ok("layer_problems", Json{{"definition", layer}}.dump());
  EXPECT_EQ(problems.size(), 1000u);
  EXPECT_EQ(problems[0], R"(Field "kind": "v:0" cannot be written in the CSV: a choice value may not contain : or |, )"
                         "and a choice label or a default may not contain |.");

  // Column names for 5,000 equal ids: all different, the last one suffixed.
  Json ids = Json::array();
  for (int i = 0; i < 5000; ++i) ids.push_back("a");
  // dbf_names answers with [id, name] pairs.
  Json names = ok("dbf_names", Json{{"ids", ids}}.dump());
  std::set<std::string> distinct;
  for (const auto& pair : names) distinct.insert(pair[1].get<std::string>());
  EXPECT_EQ(distinct.size(), 5000u);
  // The 5000th a becomes a_5000.
  EXPECT_EQ(names.back()[1], "a_5000");
}

// A layer or its ids sent as JSON longer than a definition text may be is
// refused before it is read; the longest one allowed is answered.
TEST_F(DefinitionCommandsTest, DefinitionsBeyondTheTextLimitAreRefused) {
  // The argument's JSON text, `length` bytes long: a label or an id padded.
  auto padded = [](std::string_view head, std::string_view tail, std::size_t length) {
    // Pads between head and tail so the result is exactly length bytes; length must cover both.
    return std::string(head) + std::string(length - head.size() - tail.size(), 'x') + std::string(tail);
  };
  auto layer = [&](std::size_t length) {
    return padded(R"({"name":"Trees","table_slug":"trees","geometry":"point","fields":[{"id":"x","type":"T","label":")",
                  R"("}]})", length);
  };
  auto ids = [&](std::size_t length) { return padded(R"(["a",")", R"("])", length); };
  struct Case {
    std::string command;
    std::string key;
    std::function<std::string(std::size_t)> argument;
  };
  const std::vector<Case> cases = {
      {"layer_to_csv", "definition", layer},
      {"layer_problems", "definition", layer},
      {"dbf_names", "ids", ids},
  };
  // The argument's own JSON text is measured: limit bytes is answered, while limit + 1 is refused
  // with the same message read_definitions_csv gives.
  const std::size_t limit = forms::kDefinitionTextLimit;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto largest = call(app, c.command, "{\"" + c.key + "\":" + c.argument(limit) + "}");
    EXPECT_TRUE(largest.ok) << largest.body.substr(0, 300);
    auto over = call(app, c.command, "{\"" + c.key + "\":" + c.argument(limit + 1) + "}");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.body.substr(0, 300),
              "The definition text is 1048577 bytes long; Ostramere reads definition texts of up to 1048576 bytes.");
  }
}

TEST_F(DefinitionCommandsTest, NamesForTablesAndColumns) {
  struct SlugCase {
    std::string args;
    std::string expected;
  };
  // taken may repeat names. Photos gets _2 even with nothing taken, a name of only punctuation
  // gives an empty slug, and a leading digit or gpkg brings the l_ prefix.
  for (const auto& c : std::vector<SlugCase>{
           {R"({"name":"Trees","taken":["trees","trees_2","trees"]})", "trees_3"},
           {R"({"name":"Photos","taken":[]})", "photos_2"},
           {R"({"name":"2024 trees","taken":[]})", "l_2024_trees"},
           {R"({"name":"---","taken":[""]})", ""},
           {R"({"name":"gpkg_points","taken":[]})", "l_gpkg_points"},
       }) {
    EXPECT_EQ(ok("layer_slug", c.args), c.expected) << c.args;
  }
  // Names are cut to 10 characters and kept unique: observer_name_2 would also cut to observer_n,
  // so it becomes observer_2, and !! has no usable character, so it becomes field.
  EXPECT_EQ(ok("dbf_names", R"({"ids":["observer_name_1","observer_name_2","!!","a","a"]})").dump(),
            R"([["observer_name_1","observer_n"],["observer_name_2","observer_2"],["!!","field"],["a","a"],["a","a_2"]])");
  EXPECT_EQ(ok("dbf_names", R"({"ids":[]})").dump(), "[]");
}

}  // namespace
}  // namespace ostramere
