/*
 * Tests the definitions CSV reader. parse_definitions_csv turns text into definitions plus
 * diagnostics, and read_cells splits one line into cells. The tests compare diagnostics as compact
 * strings built by describe, so one assertion checks message, code, severity and position
 * together. A catalogue of small texts aims to raise every diagnostic code, and the writer's check
 * supplies the one code the reader cannot raise. The other tests cover line breaks, byte-order
 * marks, Unicode white space, header rows, choice of separator, quoting, normalised values, and
 * the rule that any error empties every definition while still listing all problems.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/forms/form_csv.h"
#include "core/forms/form_csv_write.h"

namespace ostramere::forms {
namespace {

using K = DefinitionKind;

// "line|field|severity|code|message", "-" for an absent line or field.
std::string describe(const Diagnostic& d) {
  return (d.line ? std::to_string(*d.line) : "-") + "|" + d.field.value_or("-") + "|" +
         (d.severity == Severity::Error ? "E" : "W") + "|" + std::string(code_name(d.code)) + "|" + d.message;
}

// Keeps the reader's order, so each case also checks the order in which diagnostics are reported.
std::vector<std::string> describe_all(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(describe(d));
  return out;
}

// One catalogue entry: the text, the kind given to a definition that starts without a header, and
// the expected diagnostics in reading order.
struct Case {
  std::string text;
  K kind;
  std::vector<std::string> expected;
};

// Makes n valid text fields f0, f1 and so on, one per line; n = 51 is one past the 50-field
// threshold named in the many_fields message.
std::string fields_text(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "f" + std::to_string(i) + ",T,Field " + std::to_string(i) + "\n";
  return out;
}

// Cases run roughly from empty input through headers, names, geometry, line structure, ids, types,
// labels, options and validations to defaults. Several cases put more than one fault in a text,
// which shows that reading goes on after an error and that each fault is reported with its own
// line and field.
std::vector<Case> catalogue_cases() {
  // a101 is one character past the 100-character limit for names and labels, and a51 is one past
  // the 50-character limit for ids.
  const std::string a101(101, 'a');
  const std::string a51(51, 'a');
  // The first two cases show that blank lines, "#" notes and malformed headers such as "## layer:"
  // or "# layer Trees" count as nothing, so such a text is empty under either kind.
  return {
      {"", K::layer,
       {R"(-|-|E|empty|There is nothing to read: the text has no field lines and no "# layer:" or "# form:" header.)"}},
      {"\n  \n# just a note\n## layer: Trees\n# layer Trees", K::form,
       {R"(-|-|E|empty|There is nothing to read: the text has no field lines and no "# layer:" or "# form:" header.)"}},
      {"# FORM:", K::layer,
       {R"(1|-|E|name_empty|"# form:" needs a name after the colon.)", "1|-|E|no_fields|The form has no fields."}},
      {"# layer:\nx,T,X", K::form, {R"(1|-|E|name_empty|"# layer:" needs a name after the colon.)"}},
      {"# form: " + a101 + "\nx,T,X\n# form: " + a101 + "\nx,T,X", K::form,
       {"1|-|E|name_too_long|The name is longer than 100 characters.",
        "3|-|E|name_too_long|The name is longer than 100 characters."}},
      {"# form: Trees\nx,T,X\n# form: TREES\nx,T,X", K::form,
       {R"(3|-|E|name_duplicate|Another definition in this text is already called "TREES".)"}},
      // Names compare after full lower-casing: a final capital sigma becomes "ς".
      {"# form: ΟΔΟΣ\nx,T,X\n# form: οδος\nx,T,X\n# form: οδοσ\nx,T,X", K::form,
       {R"(3|-|E|name_duplicate|Another definition in this text is already called "οδος".)"}},
      {"# layer: Trees\n# geometry: polygons\nx,T,X", K::layer,
       {R"(2|-|E|geometry_unknown|"polygons" is not a geometry: write point, line or polygon.)"}},
      {"# form: Visit\n# geometry: point\nx,T,X\n# geometry: line", K::layer,
       {R"(2|-|E|geometry_on_form|A form has no geometry: remove this line, or write "# layer:" instead of "# form:".)",
        R"(4|-|E|geometry_on_form|A form has no geometry: remove this line, or write "# layer:" instead of "# form:".)"}},
      {"# layer: Trees\nx,T,X\n# geometry: point", K::layer,
       {R"(1|-|E|geometry_missing|The layer "Trees" has no geometry: add "# geometry: point", "line" or "polygon" under its "# layer:" line.)",
        R"(3|-|E|geometry_after_fields|"# geometry:" must come before the first field of its layer.)"}},
      {"# layer: Trees\n# geometry: blob\n# geometry: point\nx,T,X", K::layer,
       {R"(2|-|E|geometry_unknown|"blob" is not a geometry: write point, line or polygon.)",
        "3|-|E|geometry_repeated|The geometry is given twice for the same layer."}},
      {"# layer: ---\n# geometry: point\nx,T,X", K::layer,
       {R"(1|-|E|name_unusable|The layer name "---" has no letter or digit to make a table name from.)"}},
      {"# form: Visit\n# form: Other\nx,y", K::form,
       {R"(1|-|E|no_fields|The form "Visit" has no fields.)",
        "3|-|E|columns_too_few|A field line needs at least three columns (id, type, label); this one has 2."}},
      {fields_text(51), K::layer,
       {"-|-|W|many_fields|This definition has 51 fields; a form with more than 50 is hard to fill in on a phone."}},
      {"# form: Big\n" + fields_text(51), K::layer,
       {"1|-|W|many_fields|This definition has 51 fields; a form with more than 50 is hard to fill in on a phone."}},
      {"x,\"T,X\n\"x\"y,T,X", K::layer,
       {"1|-|E|quote_unclosed|A double quote opens a value that is never closed.",
        R"(2|-|E|quote_stray|Text follows a closing double quote; a double quote inside a quoted value is written twice ("").)"}},
      {"x,T,X,,,,,extra", K::layer,
       {"1|x|W|columns_ignored|Only seven columns are read; the text after the seventh is ignored."}},
      {"x,T,\"A\tB\"", K::layer, {"1|x|E|value_control|A value may not contain a tab or a line break."}},
      {",T,X\nTree Height,T,Y\n" + a51 + ",T,Z", K::layer,
       {"1|-|E|id_empty|The field id is empty.",
        R"(2|-|E|id_invalid|The field id "Tree Height" must start with a lower-case letter and use only a-z, 0-9 and _: write "tree_height" instead.)",
        "3|" + a51 + "|E|id_too_long|The field id \"" + a51 + "\" is longer than 50 characters."}},
      {"fid,T,X\nname,T,Name\nx,T,A\nx,T,B\nx,T,C", K::form,
       {R"(1|fid|E|id_reserved|"fid" is reserved: the app writes a column of that name itself. Choose another id.)",
        R"(2|name|E|id_built_in|"name" is built into every layer: delete this line, or choose another id for a field of your own.)",
        R"(4|x|E|id_duplicate|Another field already has the id "x": write "x_2" instead.)",
        R"(5|x|E|id_duplicate|Another field already has the id "x": write "x_2" instead.)"}},
      {"name,T,Name\ndescription, t ,Notes,N\nname,T,Name,Y\nname,TA,Title", K::layer,
       {R"(1|name|W|built_in_skipped|"name" is built into every layer, so this line was skipped.)",
        R"(2|description|W|built_in_skipped|"description" is built into every layer, so this line was skipped.)",
        R"(3|name|E|id_built_in|"name" is built into every layer: delete this line, or choose another id for a field of your own.)",
        R"(4|name|E|id_built_in|"name" is built into every layer: delete this line, or choose another id for a field of your own.)"}},
      {"x,,X,,,,bad\ny,Q,Y", K::layer,
       {"1|x|E|type_empty|The type is empty: write one of T, TA, N, O, C, D, TM, DT, R, P, V.",
        R"(2|y|E|type_unknown|"Q" is not a field type: write one of T, TA, N, O, C, D, TM, DT, R, P, V.)"}},
      {"x,T,\ny,T," + a101 + "\na,T,Height\nb,T,height\nc,T,Other,maybe", K::layer,
       {"1|x|E|label_empty|The label is empty: write what the surveyor will see above the field.",
        "2|y|E|label_too_long|The label is longer than 100 characters.",
        R"(4|b|W|label_duplicate|The field "a" has the same label; surveyors will not tell the two apart.)",
        R"(5|c|E|required_invalid|"maybe" is not a required flag: write Y for a required field, or N or nothing for an optional one.)"}},
      {"count,N,Count,,,maxlen=5\npick,O,Pick\nc,C,Check,,,a=b", K::layer,
       {R"(1|count|E|validations_in_options_column|"maxlen=5" is in the sixth column, which holds choices; validations go in the seventh: add an empty column before it.)",
        "2|pick|E|options_missing|An options field (O) needs its choices in the sixth column, written value:Label|value:Label.",
        "3|c|W|options_ignored|Only an options field (O) has choices; the sixth column is ignored for a field of type C (Checkbox)."}},
      {"pick,O,Pick,x,,:Apple|a:Apple|a:Avocado|a", K::layer,
       {R"(1|pick|E|required_invalid|"x" is not a required flag: write Y for a required field, or N or nothing for an optional one.)",
        "1|pick|E|choice_value_empty|Choice 1 has no value before its colon.",
        R"(1|pick|E|choice_duplicate|The choice value "a" is given twice.)",
        R"(1|pick|E|choice_duplicate|The choice value "a" is given twice.)"}},
      {"x,N,X,,,,min\ny,N,Y,,,,foo=1;FOO=2\nnote,T,Note,,,,decimal=2", K::layer,
       {R"(1|x|E|validation_malformed|"min" is not written key=value.)",
        R"(2|y|E|validation_repeated|"foo" is given twice.)",
        R"(2|y|W|validation_unknown|"foo" is not a validation (maxlen, min, max, decimal, multi); it is ignored.)",
        R"(3|note|W|validation_not_applicable|"decimal" has no effect on a field of type T (Text); it is ignored.)"}},
      {"a,T,A,,,,maxlen=10001\nb,N,B,,,,min=abc;max=1e3;decimal=11\nc,O,C,,,a|b,multi=yes", K::layer,
       {R"(1|a|E|maxlen_invalid|maxlen must be a whole number from 1 to 10000; "10001" is not.)",
        R"(2|b|E|min_invalid|min must be a number, such as 0 or 2.5; "abc" is not.)",
        R"(2|b|E|max_invalid|max must be a number, such as 100 or 2.5; "1e3" is not.)",
        R"(2|b|E|decimal_invalid|decimal must be a whole number from 0 to 10; "11" is not.)",
        R"(3|c|E|multi_invalid|multi must be true or false; "yes" is not.)"}},
      {"x,N,X,,,,min=10;max=2.5\nvideo,V,Video,,x\nn,N,N,,\"1,5\"", K::layer,
       {"1|x|E|min_above_max|min (10) is greater than max (2.5).",
        R"(2|video|W|default_ignored|A field of type V (Video) has no default; "x" is ignored.)",
        R"(3|n|E|default_not_number|The default "1,5" is not a number: write digits, with a full stop for decimals, such as 2.5.)"}},
      {"r,R,Rate,,3.0\nc,C,Check,,on\nd,D,Day,,2023-02-29\nt,TM,Time,,24:00\ndt,DT,When,,2026-09-25", K::layer,
       {R"(1|r|E|default_rating|A rating default is a whole number from 1 to 5; "3.0" is not.)",
        R"(2|c|E|default_checkbox|A checkbox default is true or false; "on" is not.)",
        R"(3|d|E|default_date|A date default is written YYYY-MM-DD, such as 2026-09-25; "2023-02-29" is not a date.)",
        R"(4|t|E|default_time|A time default is written HH:MM on the 24-hour clock, such as 08:30; "24:00" is not a time.)",
        R"(5|dt|E|default_date_time|A date-and-time default is written YYYY-MM-DDTHH:MM, such as 2026-09-25T08:30; "2026-09-25" is not one.)"}},
      {"pick,O,Pick,,x,a:Apple|b:Banana\nm,O,M,,a|x|y,a|b,multi=true\ncode,T,Code,,ABCD,,maxlen=3", K::layer,
       {R"(1|pick|E|default_not_a_choice|The default "x" is not one of the choice values (a, b); values are case-sensitive.)",
        R"(2|m|E|default_not_a_choice|The default "x" is not one of the choice values (a, b); values are case-sensitive.)",
        R"(2|m|E|default_not_a_choice|The default "y" is not one of the choice values (a, b); values are case-sensitive.)",
        "3|code|E|default_too_long|The default is longer than maxlen (3)."}},
      {"x,N,X,,-0.5,,min=0\n\n\n\n\n\nheight,N,Height,,12,,min=0;max=10", K::layer,
       {"1|x|E|default_below_min|The default -0.5 is below min (0).",
        "7|height|E|default_above_max|The default 12 is above max (10)."}},
  };
}

// Runs every catalogue case and collects the distinct codes seen, so the whole catalogue together
// must reach every code.
TEST(FormCsvReader, CatalogueOfDiagnostics) {
  std::set<DiagnosticCode> seen;
  for (const auto& c : catalogue_cases()) {
    CsvReadResult r = parse_definitions_csv(c.text, c.kind);
    // The text is streamed on failure so that the failing case can be identified among the
    // catalogue entries.
    EXPECT_EQ(describe_all(r.diagnostics), c.expected) << c.text;
    // Definitions come back exactly when no diagnostic is an error; warnings alone, such as
    // many_fields, still yield definitions.
    EXPECT_EQ(r.definitions.empty(), has_error(r.diagnostics)) << c.text;
    for (const auto& d : r.diagnostics) seen.insert(d.code);
  }
  // The one code the reader never raises comes from the writer's check.
  CsvDefinition unwritable{K::form, "F", std::nullopt, {CsvField{.id = "o", .type = FieldType::O, .label = "O",
                                                                 .options = {{"a:b", "A"}}}}};
  // The option value "a:b" holds a colon, which the writer's check refuses because the CSV
  // separates a choice value from its label with a colon.
  for (const auto& d : write_definition_csv(unwritable).diagnostics) seen.insert(d.code);
  // Equality with diagnostic_code_count means every code was raised somewhere, so a new code added
  // without a catalogue case makes this fail.
  EXPECT_EQ(seen.size(), diagnostic_code_count);

  std::set<int> warnings;
  // Walks the codes by their enum position and keeps those whose severity_of is Warning.
  for (std::size_t i = 0; i < diagnostic_code_count; ++i) {
    if (severity_of(static_cast<DiagnosticCode>(i)) == Severity::Warning) warnings.insert(static_cast<int>(i));
  }
  // The expected positions pin both which codes are warnings and where they sit in the enum, so
  // inserting a code before them or changing a severity fails here.
  EXPECT_EQ(warnings, (std::set<int>{11, 15, 23, 29, 33, 38, 39, 46}));
}

TEST(FormCsvReader, LinesHeadersAndWhiteSpace) {
  // Every kind of line break, and a byte-order mark, numbers lines alike.
  for (std::string br : {"\n", "\r\n", "\r"}) {
    for (std::string bom : {"", "\xEF\xBB\xBF"}) {
      std::string text = bom + "# layer: Trees" + br + "# geometry: point" + br + br + "x,T,X" + br + "x,T,Y" + br;
      // The "# layer:" header decides the kind, so passing K::form does not turn this into a form.
      auto r = parse_definitions_csv(text, K::form);
      ASSERT_EQ(r.diagnostics.size(), 1u);
      // A reader that counted "\r\n" as two breaks, or the mark as a line, would report a
      // different number here.
      EXPECT_EQ(r.diagnostics[0].line, 5u) << text;
    }
  }
  // U+00A0 and U+3000 are white space at the ends of lines and cells.
  auto r = parse_definitions_csv("\u3000# LAYER : Trees\u00A0\n# Geometry:Polygon\n\u00A0x,\u3000t ,\u3000Height\u00A0",
                                 K::form);
  // Also shows that header words match case-insensitively, allow a space before the colon and none
  // after it, and that the type cell "t" is read as T.
  ASSERT_TRUE(r.diagnostics.empty()) << describe_all(r.diagnostics)[0];
  ASSERT_EQ(r.definitions.size(), 1u);
  EXPECT_EQ(r.definitions[0].name, "Trees");
  // "Polygon" is read case-insensitively into GeometryWord::polygon.
  EXPECT_EQ(r.definitions[0].geometry, GeometryWord::polygon);
  EXPECT_EQ(r.definitions[0].fields.at(0).label, "Height");

  // A header row is skipped anywhere; one with a stray title is a field line.
  r = parse_definitions_csv("id,type,label\n# form: Visit: morning\nID,Type,Label,,default\nx,T,X", K::layer);
  // Text before the first header forms a nameless definition of the passed kind, here a layer. The
  // form name keeps everything after the first colon, and "ID,Type,Label,,default" is also taken
  // as a header row and skipped, so Visit keeps only x.
  ASSERT_EQ(r.definitions.size(), 2u);
  EXPECT_EQ(r.definitions[0].kind, K::layer);
  EXPECT_FALSE(r.definitions[0].name);
  EXPECT_EQ(r.definitions[1].name, "Visit: morning");
  EXPECT_EQ(r.definitions[1].fields.size(), 1u);
  // The extra non-empty fourth cell makes this a field line, and its id "id" is then refused as
  // reserved.
  EXPECT_EQ(parse_definitions_csv("id,type,label,x", K::layer).diagnostics.at(0).code, DiagnosticCode::id_reserved);
  r = parse_definitions_csv("id,type,label", K::form);
  // A header row alone leaves a form with no field lines, and the error carries no line number.
  EXPECT_EQ(describe_all(r.diagnostics), std::vector<std::string>{"-|-|E|no_fields|The form has no fields."});

  // The separator comes from the first field line alone.
  r = parse_definitions_csv("# form: F\nx\tT\tX\ny,T,Y", K::form);
  // The first field line is tab-separated, so the later comma line is one cell and falls short of
  // three columns.
  EXPECT_EQ(r.separator, Separator::tab);
  EXPECT_EQ(describe_all(r.diagnostics),
            std::vector<std::string>{"3|-|E|columns_too_few|A field line needs at least three columns (id, type, label); this one has 1."});
  // The tab sits inside quotes, so it does not make the line tab-separated; the comma wins.
  EXPECT_EQ(parse_definitions_csv("x,T,\"a\tb\"", K::form).separator, Separator::comma);
  // A line of only tabs is treated as blank and raises nothing.
  EXPECT_EQ(parse_definitions_csv("# form: F\n\t\t\nx\tT\tX", K::form).diagnostics.size(), 0u);
}

TEST(FormCsvReader, Cells) {
  struct CellCase {
    std::string line;
    std::vector<std::string> cells;
  };
  // Quotes and the white space around a quoted cell are removed, and doubled quotes become one. A
  // quote inside an unquoted cell stays literal, and a trailing separator adds an empty cell. A
  // leading apostrophe is dropped as a formula guard, so "''x" keeps one apostrophe and "'abc"
  // loses its apostrophe too.
  const std::vector<CellCase> cases{
      {R"(a,"b,c",d)", {"a", "b,c", "d"}},
      {R"("say ""hi""")", {R"(say "hi")"}},
      {R"("a" ,b)", {"a", "b"}},
      {R"("  a  ",b)", {"a", "b"}},
      {R"(ab"c,d)", {R"(ab"c)", "d"}},
      {"a,b,", {"a", "b", ""}},
      {",,,", {"", "", "", ""}},
      {"'=SUM(A1),'-5,''x,'abc", {"=SUM(A1)", "-5", "'x", "'abc"}},
  };
  for (const auto& c : cases) {
    // read_cells returns an expected-like result whose value is the cell list and whose error is a
    // DiagnosticCode.
    auto cells = read_cells(c.line, Separator::comma);
    ASSERT_TRUE(cells) << c.line;
    EXPECT_EQ(*cells, c.cells) << c.line;
  }
  // Text after a closing quote, and a quote never closed, are the two failures reported at cell
  // level.
  EXPECT_EQ(read_cells(R"("a"x,b)", Separator::comma).error(), DiagnosticCode::quote_stray);
  EXPECT_EQ(read_cells(R"("a,b)", Separator::comma).error(), DiagnosticCode::quote_unclosed);
  // With the tab separator, commas and spaces are ordinary text; only the space before the quoted
  // cell is trimmed.
  EXPECT_EQ(*read_cells("a, b\t\" c\"\t", Separator::tab), (std::vector<std::string>{"a, b", "c", ""}));
}

// Values that pass are stored in one normal form. "8:05" gains a leading zero, and a lower-case t
// or a space in a date-time becomes T, with seconds kept. "yes" makes the field required, "05"
// becomes the unsigned number 5, FALSE becomes false and "+.5" becomes 0.5. Validation keys match
// case-insensitively and "010" reads as 10. A multi-choice default becomes an array, and a bare
// choice value is its own label.
TEST(FormCsvReader, DefaultsAndValuesKept) {
  auto r = parse_definitions_csv(
      "# layer: Trees\n# geometry: point\n"
      "t,TM,T,,8:05\ndt,DT,DT,,2026-09-25t08:30:05\ndt2,DT,DT2,,2026-09-25 8:30\nr,R,R,yes,05\nc,C,C,,FALSE\n"
      "n,N,N,,+.5,,min=-1;MAX=5.;decimal=010\nm,O,M,,a|b,a|b:B|c,multi=TRUE\nd,D,D,,2024-02-29\n"
      "code,T,Code,,ÄBC,,maxlen=3\nphoto,P,Photo,,x",
      K::form);
  // Only errors fail this assertion; the photo default raises a warning, which is allowed.
  ASSERT_FALSE(has_error(r.diagnostics)) << describe_all(r.diagnostics)[0];
  // "ÄBC" under maxlen=3 raises no error, so maxlen counts characters, although the Ä takes two
  // bytes in UTF-8.
  const auto& f = r.definitions.at(0).fields;
  ASSERT_EQ(f.size(), 10u);
  EXPECT_EQ(f[0].default_value, Json("08:05"));
  EXPECT_EQ(f[1].default_value, Json("2026-09-25T08:30:05"));
  EXPECT_EQ(f[2].default_value, Json("2026-09-25T08:30"));
  EXPECT_TRUE(f[3].required);
  // The rating default must be held as an unsigned integer, not as a float or a string.
  EXPECT_TRUE(f[3].default_value->is_number_unsigned());
  EXPECT_EQ(f[3].default_value, Json(5));
  EXPECT_EQ(f[4].default_value, Json(false));
  EXPECT_EQ(f[5].default_value, Json(0.5));
  EXPECT_EQ(f[5].min, -1.0);
  EXPECT_EQ(f[5].max, 5.0);
  EXPECT_EQ(f[5].decimal, 10u);
  EXPECT_EQ(f[6].default_value, Json::array({"a", "b"}));
  EXPECT_EQ(f[6].options, (std::vector<FieldOption>{{"a", "a"}, {"b", "B"}, {"c", "c"}}));
  EXPECT_TRUE(f[6].multi);
  EXPECT_EQ(f[7].default_value, Json("2024-02-29"));
  // The photo field's "x" default is dropped rather than kept after its default_ignored warning.
  EXPECT_FALSE(f[9].default_value);
}

TEST(FormCsvReader, AnyErrorEmptiesEveryDefinitionButListsAllProblems) {
  // Form A is sound, yet nothing comes back, because form B's unknown type Q is an error; only
  // that one diagnostic is listed.
  auto r = parse_definitions_csv("# form: A\nx,T,X\n# form: B\ny,T,Y\nz,Q,Z", K::form);
  EXPECT_TRUE(r.definitions.empty());
  EXPECT_EQ(r.diagnostics.size(), 1u);
  // Here there are only warnings, the duplicate label Height/HEIGHT and the ignored photo default,
  // so form A keeps all three fields.
  r = parse_definitions_csv("# form: A\nx,T,Height\ny,T,HEIGHT\nphoto,P,Photo,,x", K::form);
  EXPECT_EQ(r.definitions.at(0).fields.size(), 3u);
  EXPECT_EQ(r.diagnostics.size(), 2u);
}

TEST(FormCsvReader, LongTextsStayLinear) {
  // The editor reads on every keystroke: a large text must be quick, and a
  // line of many quote characters must not go quadratic.
  std::string text = "# form: Big\n";
  // Each label holds a quoted comma and each field carries a validation, so all 20000 lines go
  // through the quoted-cell and validation paths.
  for (int i = 0; i < 20000; ++i) text += "f" + std::to_string(i) + ",T,\"Label, " + std::to_string(i) + "\",,,,maxlen=5\n";
  // A last line of 200000 quote characters, with no separator or line break, forms one quoted cell
  // that must still be scanned in linear time.
  text += std::string(200000, '"');
  // Reading is expected to finish quickly enough for the test run to stay short.
  auto r = parse_definitions_csv(text, K::form);
  EXPECT_EQ(r.diagnostics.size(), 2u);  // many fields, and one cell of quotes
}

}  // namespace
}  // namespace ostramere::forms
