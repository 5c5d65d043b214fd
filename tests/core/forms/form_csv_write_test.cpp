/*
 * Tests the definitions CSV writer. format_csv_number writes numbers, render_form_csv turns a
 * CsvDefinition into text, write_definition_csv refuses values the text cannot carry and returns
 * the reader's diagnostics for what it wrote, and definition_from_layer and layer_to_csv_text
 * convert a stored LayerDefinition. The last test draws random valid definitions from a seeded
 * generator and requires that rendering, reading back with parse_definitions_csv and rendering
 * again give the same definition and the same bytes, which ties the writer to the reader.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/base/text.h"
#include "core/forms/csv_values.h"
#include "core/forms/form_csv.h"
#include "core/forms/form_csv_write.h"

namespace ostramere::forms {
namespace {

using K = DefinitionKind;
using T = FieldType;

// Numbers are written in plain decimal, never with an exponent, as 1e21 and 5e-324 show. Negative
// zero becomes 0, and 0.1 and 123.456 keep their short form rather than the digits of the nearest
// binary value.
TEST(FormCsvWriter, NumberFormat) {
  const std::vector<std::pair<double, std::string>> cases{
      {5, "5"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "0"},
      {999999999999999, "999999999999999"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {-0.25, "-0.25"},
      {123.456, "123.456"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_csv_number(value), text) << value;
}

TEST(FormCsvWriter, RendersCellsGuardedAndQuoted) {
  // The header name "Trees, old" appears unquoted in the output, because only field lines are
  // split into cells.
  CsvDefinition layer{K::layer, "Trees, old", GeometryWord::polygon, {}};
  auto field = [](std::string id, T type, std::string label) { return CsvField{.id = id, .type = type, .label = label}; };
  CsvField n = field("height", T::N, R"(Height "m", total)");
  n.default_value = Json(-2.5);
  // Negative zero must come out as "min=0".
  n.min = -0.0;
  n.decimal = 2;
  n.max = 1e21;
  CsvField r = field("rate", T::R, "Rate");
  r.default_value = Json(5);
  CsvField n5 = field("five", T::N, "Five");
  n5.default_value = Json(5);
  n5.required = true;
  CsvField o = field("pick", T::O, "Pick");
  // A choice whose label equals its value is written as the bare value, so a:a becomes "a". "=c"
  // sits mid-cell after "a|b:B|", so it gets no guard.
  o.options = {{"a", "a"}, {"b", "B"}, {"=c", "Sea"}};
  o.default_value = Json::array({"a", "b"});
  o.multi = true;
  CsvField t1 = field("t1", T::T, "=SUM(A1)");
  t1.default_value = Json("-x");
  t1.maxlen = 20;
  CsvField t2 = field("t2", T::T, "@home");
  t2.default_value = Json("'quoted");
  CsvField t3 = field("t3", T::T, "-");
  t3.default_value = Json("-5.");
  CsvField obj = field("obj", T::T, "Obj");
  // A JSON object default on a text field is written as its JSON text, which is quoted because it
  // holds commas and quotes.
  obj.default_value = Json::parse(R"({"k":[1,"two"]})");
  layer.fields = {n, r, n5, o, t1, t2, t3, obj};
  // A cell starting with =, @, ' or - gets an apostrophe guard, and "'quoted" becomes "''quoted",
  // while the number default -2.5 is written bare. Required is always written as Y or N, empty
  // trailing columns keep their commas, and the text has no final line break.
  EXPECT_EQ(render_form_csv(layer),
            "# layer: Trees, old\n"
            "# geometry: polygon\n"
            R"(height,N,"Height ""m"", total",N,-2.5,,min=0;max=1000000000000000000000;decimal=2)" "\n"
            "rate,R,Rate,N,5,,\n"
            "five,N,Five,Y,5,,\n"
            "pick,O,Pick,N,a|b,a|b:B|=c:Sea,multi=true\n"
            "t1,T,'=SUM(A1),N,'-x,,maxlen=20\n"
            "t2,T,'@home,N,''quoted,,\n"
            "t3,T,'-,N,'-5.,,\n"
            R"(obj,T,Obj,N,"{""k"":[1,""two""]}",,)");

  // A form never writes a geometry; a layer without name starts with its geometry.
  EXPECT_EQ(render_form_csv({K::form, "Visit", GeometryWord::point, {}}), "# form: Visit");
  // A nameless layer writes only its geometry line; with neither name nor geometry the text is
  // empty.
  EXPECT_EQ(render_form_csv({K::layer, std::nullopt, GeometryWord::line, {}}), "# geometry: line");
  EXPECT_EQ(render_form_csv({K::layer, std::nullopt, std::nullopt, {}}), "");
  // Control characters never reach the text as line breaks.
  EXPECT_EQ(render_form_csv({K::layer, "Trees\n# form: Evil", std::nullopt, {field("x", T::T, "a\r\nb")}}),
            "# layer: Trees # form: Evil\nx,T,a  b,N,,,");
}

TEST(FormCsvWriter, WriteCheckRefusesWhatTheTextCannotCarry) {
  auto field = [](std::string id, T type, std::string label) { return CsvField{.id = id, .type = type, .label = label}; };
  CsvField controls = field("a", T::O, "line\nbreak");
  controls.options = {{"x:y", "X"}};
  CsvField colon = field("b", T::O, "B");
  colon.options = {{"v:1", "V"}, {"w", "W|2"}, {"ok", "Ok"}};
  CsvField pipe_text = field("c", T::T, "C");
  pipe_text.default_value = Json("a|b");
  CsvField pipe_choice = field("d", T::O, "D");
  pipe_choice.options = {{"a", "A"}};
  pipe_choice.default_value = Json("a|b");
  // The tab in the name gives the first message, which has no field prefix; every other message
  // names its field.
  CsvDefinition def{K::form, "Visit\tmorning", std::nullopt, {controls, colon, pipe_text, pipe_choice}};
  std::vector<std::string> texts;
  // These checks look at values, not text, so no diagnostic carries a line number.
  for (const auto& d : write_definition_csv(def).diagnostics) {
    EXPECT_FALSE(d.line);
    texts.push_back(error_location_prefix(d));
  }
  const std::string tail = "\" cannot be written in the CSV: a choice value may not contain : or |, and a choice label "
                           "or a default may not contain |.";
  // Field c shows that | is accepted in a text default; the same default on the choice field d is
  // refused.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "A value may not contain a tab or a line break.",
                       "Field \"a\": A value may not contain a tab or a line break.",
                       "Field \"b\": \"v:1" + tail,
                       "Field \"b\": \"W|2" + tail,
                       "Field \"d\": \"a|b" + tail,
                   }));

  // A definition the reader would refuse comes back with its read-back errors.
  auto check = write_definition_csv({K::layer, "Trees", std::nullopt, {field("geom", T::T, "G")}});
  ASSERT_EQ(check.diagnostics.size(), 2u);
  EXPECT_EQ(check.diagnostics[0].code, DiagnosticCode::geometry_missing);
  EXPECT_EQ(error_location_prefix(check.diagnostics[1]),
            R"(Field "geom": "geom" is reserved: the app writes a column of that name itself. Choose another id.)");
  // Any error leaves the definition empty.
  EXPECT_FALSE(check.definition);
  Diagnostic located = new_diagnostic(DiagnosticCode::id_empty, 4, std::nullopt, "The field id is empty.");
  // A located diagnostic is prefixed with its line instead of a field.
  EXPECT_EQ(error_location_prefix(located), "Line 4: The field id is empty.");
}

TEST(FormCsvWriter, LayerConversionAndFieldOrder) {
  LayerDefinition layer;
  layer.name = "  Trees \u00A0";
  layer.geometry = "Polygon ";
  layer.table_slug = "trees";
  auto fd = [](std::string id, std::string type, std::uint32_t order) {
    FieldDefinition f;
    f.id = id;
    f.type = type;
    f.label = id;
    f.order = order;
    return f;
  };
  FieldDefinition required_name = fd("name", "T", 5);
  required_name.required = true;
  FieldDefinition nulled = fd("b", "n", 1);
  nulled.default_value = Json(nullptr);
  nulled.hint = "not carried";
  layer.fields = {fd("name", "t", 0), fd("description", "T", 0), fd("a", "TA", 2), nulled, fd("bad", "Q", 0),
                  fd("empty", " ", 0), required_name, fd("c", "T", 1)};
  auto ordered = order_fields(layer.fields);
  std::vector<std::string> ids;
  for (const FieldDefinition& f : ordered) ids.push_back(f.id);
  // Sorted by order, with ties kept in input order: bad and empty at 0, b and c at 1, a at 2, name
  // at 5. The built-in name and description lines of order 0 are left out, while the required name
  // is kept.
  EXPECT_EQ(ids, (std::vector<std::string>{"bad", "empty", "b", "c", "a", "name"}));

  auto conv = definition_from_layer(layer);
  // Fields with unknown or blank types become problems and are left out of the definition, which
  // leaves four fields.
  EXPECT_EQ(conv.problems, (std::vector<std::string>{
                               R"(Field "bad": "Q" is not a field type: write one of T, TA, N, O, C, D, TM, DT, R, P, V.)",
                               R"(Field "empty": The type is empty: write one of T, TA, N, O, C, D, TM, DT, R, P, V.)"}));
  // The name loses its spaces and trailing no-break space, and "Polygon " becomes polygon.
  EXPECT_EQ(conv.definition.name, "Trees");
  EXPECT_EQ(conv.definition.geometry, GeometryWord::polygon);
  ASSERT_EQ(conv.definition.fields.size(), 4u);
  // A JSON null default becomes no default, and the hint is not carried into the CSV.
  EXPECT_FALSE(conv.definition.fields[0].default_value);
  // The lower-case type n is written as N, and only the required name is written Y.
  EXPECT_EQ(layer_to_csv_text(layer), "# layer: Trees\n# geometry: polygon\nb,N,b,N,,,\nc,T,c,N,,,\na,TA,a,N,,,\nname,T,name,Y,,,");
}

// Random valid definitions: rendered, read back equal, rendered again to the
// same bytes.
class DefinitionGenerator {
 public:
  explicit DefinitionGenerator(unsigned seed) : rng_(seed) {}

  // A layer name gets a trailing x, so it always has a letter for a table name. Ids are unique
  // through their f<i> prefix, and labels are drawn again until they are unique after lower_full,
  // so no label_duplicate warning arises.
  CsvDefinition definition() {
    CsvDefinition def;
    def.kind = pick(2) == 0 ? K::layer : K::form;
    def.name = text(1, 40, true) + (def.kind == K::layer ? "x" : "");
    if (def.kind == K::layer) def.geometry = static_cast<GeometryWord>(pick(3));
    std::set<std::string> labels;
    const int n = 1 + pick(12);
    for (int i = 0; i < n; ++i) {
      CsvField f = field(static_cast<T>(pick(field_type_count)));
      f.id = "f" + std::to_string(i) + (pick(2) ? "_x" + std::to_string(pick(100)) : "");
      do f.label = text(1, 30, true);
      while (!labels.insert(lower_full(f.label)).second);
      f.required = pick(2) == 1;
      def.fields.push_back(std::move(f));
    }
    return def;
  }

 private:
  // Uniform in 0..n-1; n must be positive.
  int pick(std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_)); }

  // Trimmed, non-empty, no control characters; `rich` adds the characters
  // that need quoting or a formula guard.
  std::string text(int min_len, int max_len, bool rich, std::string_view avoid = "") {
    // The plain pieces include multi-byte letters, both sigma forms, an emoji and a no-break
    // space, so case folding and trimming are exercised. The special pieces are the separator,
    // quote, guard and choice punctuation.
    static const std::vector<std::string> plain{"a", "B", "z", "0", "7", " ", "é", "Ж", "ς", "Σ", "漢", "😀", "_", "\u00A0"};
    static const std::vector<std::string> special{",", "\"", "'", "=", "+", "-", "@", ";", ":", "|", "#", "."};
    for (;;) {
      std::string out;
      int len = min_len + pick(static_cast<std::size_t>(max_len - min_len + 1));
      for (int i = 0; i < len; ++i) {
        const auto& set = rich && pick(3) == 0 ? special : plain;
        const std::string& c = set[static_cast<std::size_t>(pick(set.size()))];
        // A piece that occurs in avoid is skipped, so the result can be shorter than len.
        if (avoid.find(c) != std::string_view::npos) continue;
        out += c;
      }
      std::string trimmed(trim_white(out));
      // Trimming can empty a text made only of spaces and no-break spaces; then another text is
      // drawn. A min_len of 0 therefore still yields a non-empty text.
      if (!trimmed.empty()) return trimmed;
    }
  }

  double number() {
    // Includes negative zero, the smallest subnormal and a 15-digit integer, to push
    // format_csv_number through its hardest cases.
    static const std::vector<double> values{0, -0.0, 1, -1, 2.5, 0.1, 1e-7, 123456.789, -98765.4321, 999999999999999,
                                            5e-324, 0.3333333333333333};
    return values[static_cast<std::size_t>(pick(values.size()))];
  }

  CsvField field(T type) {
    CsvField f;
    f.type = type;
    switch (type) {
      case T::T:
      case T::TA:
        if (pick(2)) f.maxlen = 40 + static_cast<std::uint32_t>(pick(100));
        if (pick(2)) f.default_value = Json(text(1, 30, true));
        break;
      case T::N: {
        double a = number(), b = number();
        // Taking the min and max of the same two draws keeps min at or below max when both are
        // set.
        if (pick(2)) f.min = std::min(a, b);
        if (pick(2)) f.max = std::max(a, b);
        if (pick(2)) f.decimal = static_cast<std::uint32_t>(pick(11));
        if (pick(2)) {
          // The default is clamped into [min, max], with ±1e14 standing for an absent bound, so no
          // below-min or above-max error can arise.
          double lo = f.min.value_or(-1e14), hi = f.max.value_or(1e14);
          double v = number();
          f.default_value = Json(v < lo ? lo : v > hi ? hi : v);
        }
        break;
      }
      case T::O: {
        const int n = 1 + pick(4);
        for (int i = 0; i < n; ++i) {
          // With at most four choices, the index prefix gives each value a different first
          // character, so values stay unique. ":", "|", "=" and ";" are kept out of values.
          std::string value = std::to_string(i) + text(0, 8, true, ":|=;");
          std::string label = pick(3) == 0 ? value : text(1, 20, true, "|");
          f.options.push_back({value, label});
        }
        f.multi = pick(2) == 1;
        if (pick(2)) {
          if (f.multi) {
            Json list = Json::array();
            // pick(3) is drawn again on each test of the loop condition. Every entry is an
            // existing option value, so default_not_a_choice cannot arise.
            for (int i = 0; i <= pick(3); ++i) list.push_back(f.options[static_cast<std::size_t>(pick(f.options.size()))].value);
            f.default_value = list;
          } else {
            f.default_value = Json(f.options[static_cast<std::size_t>(pick(f.options.size()))].value);
          }
        }
        break;
      }
      case T::C:
        if (pick(2)) f.default_value = Json(pick(2) == 1);
        break;
      // Fixed valid values: a leap day, boundary times, and a date-time with and without seconds.
      case T::D: f.default_value = Json("2024-02-29"); break;
      case T::TM: f.default_value = Json(pick(2) ? "00:00" : "23:59"); break;
      case T::DT: f.default_value = Json(pick(2) ? "2026-09-25T08:30" : "2000-12-31T23:59:59"); break;
      case T::R: f.default_value = Json(1 + pick(5)); break;
      case T::P:
      case T::V: break;
    }
    return f;
  }

  std::mt19937 rng_;
};

TEST(FormCsvWriter, RoundTripOfRandomDefinitions) {
  // A fixed seed makes a failure reproducible. Each of the 400 definitions must read back without
  // error as exactly one equal definition, render to identical bytes, and pass
  // write_definition_csv unchanged.
  DefinitionGenerator gen(20261213);
  for (int i = 0; i < 400; ++i) {
    CsvDefinition def = gen.definition();
    std::string text = render_form_csv(def);
    auto read = parse_definitions_csv(text, def.kind);
    ASSERT_FALSE(has_error(read.diagnostics)) << text << "\n" << read.diagnostics[0].message;
    ASSERT_EQ(read.definitions.size(), 1u) << text;
    EXPECT_EQ(read.definitions[0], def) << text;
    EXPECT_EQ(render_form_csv(read.definitions[0]), text);
    auto check = write_definition_csv(def);
    EXPECT_EQ(check.definition, def) << text;
  }
}

}  // namespace
}  // namespace ostramere::forms
