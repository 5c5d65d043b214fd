/*
 * Tests typed JSON writing. RecordSpec tables list a record's fields and how each is written, and
 * write_value follows the table order. shape_of adds each record type it reaches to a ShapeBook,
 * which lists the record schemas and reports two types that share one name. Option shows that a
 * table built with req and opt for reading also carries its writing rules.
 */
#include "core/json/typed_write.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ostramere::json::testing {

// EnumSpec below writes each variant as a lowercase string, and the shape lists them in table
// order.
enum class Tone { Warm, Cold };

struct Swatch {
  std::string name;
  Tone tone = Tone::Warm;
  std::optional<double> weight;
};

// Holds one member of each value kind the writer and shape book handle: numbers, optionals,
// vectors, fixed arrays, maps, pairs, raw Json and nested records.
struct Palette {
  std::string title;
  std::uint32_t count = 0;
  std::int64_t offset = 0;
  double ratio = 0;
  bool shared = false;
  std::optional<std::string> note;
  std::optional<std::string> hint;
  bool pinned = false;
  std::vector<Swatch> swatches;
  std::array<double, 4> bounds{};
  std::map<std::string, std::uint64_t> counts;
  std::pair<std::string, std::string> pair;
  // Raw JSON is written as given, keeping its own key order ("z" before "a").
  Json extra;
  std::optional<Swatch> favourite;
};

// Read and written: the writing rule rides on the reading table.
struct Option {
  std::string value;
  std::optional<std::string> label;
  bool multi = false;
};

// Refers to itself, so shape_of must name the record instead of expanding it without end.
struct Loop {
  std::string name;
  std::vector<Loop> children;
};

}  // namespace ostramere::json::testing

namespace ostramere::json {

using namespace testing;

template <>
struct EnumSpec<Tone> {
  static constexpr std::array<std::pair<std::string_view, Tone>, 2> variants{
      {{"warm", Tone::Warm}, {"cold", Tone::Cold}}};
};

template <>
struct RecordSpec<Swatch> {
  using R = Swatch;
  static constexpr std::string_view name = "Swatch";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({field<&R::name>("name"), field<&R::tone>("tone"), field<&R::weight>("weight")});
};

template <>
struct RecordSpec<Palette> {
  using R = Palette;
  static constexpr std::string_view name = "Palette";
  // field always writes its key, using null for an empty optional. field_if_set leaves the key out
  // when the value is unset or false, as shown by hint and pinned, and the shape marks such keys
  // optional.
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::title>("title"),
      field<&R::count>("count"),
      field<&R::offset>("offset"),
      field<&R::ratio>("ratio"),
      field<&R::shared>("shared"),
      field<&R::note>("note"),
      field_if_set<&R::hint>("hint"),
      field_if_set<&R::pinned>("pinned"),
      field<&R::swatches>("swatches"),
      field<&R::bounds>("bounds"),
      field<&R::counts>("counts"),
      field<&R::pair>("pair"),
      field<&R::extra>("extra"),
      field<&R::favourite>("favourite"),
  });
};

template <>
struct RecordSpec<Option> {
  using R = Option;
  static constexpr std::string_view name = "Option";
  // req and opt govern reading, while written and written_when_set govern writing. Output follows
  // table order, so a read with label first writes value first.
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      req<&R::value>("value", written),
      opt<&R::label>("label", written_when_set),
      opt<&R::multi>("multi", written_when_set),
  });
};

template <>
struct RecordSpec<Loop> {
  using R = Loop;
  static constexpr std::string_view name = "Loop";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({field<&R::name>("name"), field<&R::children>("children")});
};

namespace {

TEST(TypedWrite, WritesFieldsInTableOrderWithTheNumberWriter) {
  Palette p;
  p.title = "Autumn";
  p.count = 3;
  p.offset = -2;
  p.ratio = 2;
  p.note = std::nullopt;
  p.swatches = {{"rust", Tone::Warm, 0.5}, {"slate", Tone::Cold, std::nullopt}};
  p.bounds = {1, std::numeric_limits<double>::quiet_NaN(), 1e21, 1.5e-7};
  p.counts = {{"b", 2}, {"a", 1}};
  p.pair = {"x", "y"};
  p.extra = Json::parse(R"({"z":1,"a":[true]})");
  // Doubles always show a fraction or exponent: 2 is written as 2.0, 1e21 keeps its exponent, and
  // NaN becomes null. Map keys come out sorted, with "a" before "b".
  EXPECT_EQ(write_value(p),
            R"({"title":"Autumn","count":3,"offset":-2,"ratio":2.0,"shared":false,"note":null,)"
            R"("swatches":[{"name":"rust","tone":"warm","weight":0.5},{"name":"slate","tone":"cold","weight":null}],)"
            R"("bounds":[1.0,null,1e21,1.5e-7],"counts":{"a":1,"b":2},"pair":["x","y"],"extra":{"z":1,"a":[true]},)"
            R"("favourite":null})");
  p.hint = "h";
  p.pinned = true;
  p.favourite = Swatch{"gold", Tone::Warm, 1};
  const std::string text = write_value(p);
  EXPECT_NE(text.find(R"("note":null,"hint":"h","pinned":true,"swatches")"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(R"("favourite":{"name":"gold","tone":"warm","weight":1.0}})")) << text;
}

TEST(TypedWrite, ARecordReadAndWrittenKeepsOneTable) {
  auto read = from_text<Option>(R"({"label":"L","value":"v"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(write_value(*read), R"({"value":"v","label":"L"})");
  EXPECT_EQ(write_value(Option{"v", std::nullopt, true}), R"({"value":"v","multi":true})");
  // The column, 13, is the closing brace where the missing required key is noticed.
  EXPECT_EQ(from_text<Option>(R"({"label":"L"})").error(), "missing field `value` at line 1 column 13");
}

TEST(TypedWrite, ShapesListEachRecordOnceInTheOrderMet) {
  ShapeBook book;
  // The vector and optional wrappers appear inline, while Palette is recorded once in the book
  // even though it is reached twice.
  EXPECT_EQ(write(shape_of<std::vector<Palette>>(book)), R"({"array":{"record":"Palette"}})");
  EXPECT_EQ(write(shape_of<std::optional<Palette>>(book)), R"({"nullable":{"record":"Palette"}})");
  EXPECT_EQ(write(shape_of<Loop>(book)), R"({"record":"Loop"})");
  EXPECT_EQ(write(shape_of<Option>(book)), R"({"record":"Option"})");
  // Records are listed in the order first met. Swatch comes after Palette because it is found
  // inside Palette's fields, and Loop lists itself only by name in its children.
  EXPECT_EQ(write(book.records()),
            R"([{"name":"Palette","fields":[)"
            R"({"key":"title","type":"string","optional":false},)"
            R"({"key":"count","type":"integer","optional":false},)"
            R"({"key":"offset","type":"integer","optional":false},)"
            R"({"key":"ratio","type":"number","optional":false},)"
            R"({"key":"shared","type":"boolean","optional":false},)"
            R"({"key":"note","type":{"nullable":"string"},"optional":false},)"
            R"({"key":"hint","type":"string","optional":true},)"
            R"({"key":"pinned","type":"boolean","optional":true},)"
            R"({"key":"swatches","type":{"array":{"record":"Swatch"}},"optional":false},)"
            R"({"key":"bounds","type":{"tuple":["number","number","number","number"]},"optional":false},)"
            R"({"key":"counts","type":{"map":"integer"},"optional":false},)"
            R"({"key":"pair","type":{"tuple":["string","string"]},"optional":false},)"
            R"({"key":"extra","type":"json","optional":false},)"
            R"({"key":"favourite","type":{"nullable":{"record":"Swatch"}},"optional":false}]},)"
            R"({"name":"Swatch","fields":[)"
            R"({"key":"name","type":"string","optional":false},)"
            R"({"key":"tone","type":{"enum":["warm","cold"]},"optional":false},)"
            R"({"key":"weight","type":{"nullable":"number"},"optional":false}]},)"
            R"({"name":"Loop","fields":[{"key":"name","type":"string","optional":false},)"
            R"({"key":"children","type":{"array":{"record":"Loop"}},"optional":false}]},)"
            R"({"name":"Option","fields":[{"key":"value","type":"string","optional":false},)"
            R"({"key":"label","type":"string","optional":true},{"key":"multi","type":"boolean","optional":true}]}])");
  EXPECT_TRUE(book.clashes().empty());
}

// Shares the record name "Swatch" with a different field table, to provoke a clash.
struct OtherSwatch {
  std::string name;
};

}  // namespace

template <>
struct RecordSpec<OtherSwatch> {
  using R = OtherSwatch;
  static constexpr std::string_view name = "Swatch";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::name>("name")});
};

namespace {

// Two types under one name would give the page one type for two shapes.
TEST(TypedWrite, TwoRecordsUnderOneNameAreReported) {
  ShapeBook book;
  shape_of<Swatch>(book);
  shape_of<OtherSwatch>(book);
  shape_of<Swatch>(book);
  // Asking for Swatch a second time adds no further clash, so the same pair of types is reported
  // once.
  EXPECT_EQ(book.clashes(), std::vector<std::string>{"Two different records are named Swatch."});
}

}  // namespace
}  // namespace ostramere::json
