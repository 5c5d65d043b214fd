/*
 * Tests the JSON reader. RecordSpec tables tie struct members to keys, and from_text uses them to
 * read text into a type. On failure it returns a message that ends with a 1-based line and column.
 * check_syntax only validates text, and object_members splits an object into key and raw-text
 * pairs. The cases compare whole message strings, so any change to wording or to position counting
 * fails them.
 */
#include "core/json/json_read.h"

#include <gtest/gtest.h>

namespace ostramere::json {

// Element type of Sample::items. Its one field is required and must be a whole i64, so 1.5 is
// refused at the value's position.
struct Inner {
  std::int64_t n = 0;
};
struct Sample {
  std::string name;
  std::uint32_t count = 0;
  std::optional<double> scale;
  std::vector<Inner> items;
  bool flag = false;
};

// A table with one required field; Inner is read from either an object or a one-element array such
// as [5].
template <>
struct RecordSpec<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = std::to_array<FieldSpec<Inner>>({req<&Inner::n>("n")});
};
template <>
struct RecordSpec<Sample> {
  static constexpr std::string_view name = "Sample";
  // Table order fixes the array form: ["a",1,null,[],true] fills name, count, scale, items and
  // flag by position, and the five entries give the "5 elements" in the length message. req fields
  // must be present; opt fields keep the member default when the key is missing.
  static constexpr auto fields = std::to_array<FieldSpec<Sample>>({
      req<&Sample::name>("name"),
      req<&Sample::count>("count"),
      opt<&Sample::scale>("scale"),
      opt<&Sample::items>("items"),
      opt<&Sample::flag>("flag"),
  });
};

// Arrays in arrays, each level read (and counted) by the reader.
struct Nest {
  // Recursive type read through its own ValueReader instead of a RecordSpec, so each array level
  // is a value the reader reads and counts.
  std::vector<Nest> inner;
};
template <>
struct ValueReader<Nest> {
  // Reading the vector reads each element as a Nest again, one nesting level deeper.
  static void read(Reader& r, Nest& n) { read_value(r, n.inner); }
};
struct Deep {
  std::vector<Nest> list;
};
template <>
struct RecordSpec<Deep> {
  static constexpr std::string_view name = "Deep";
  static constexpr auto fields = std::to_array<FieldSpec<Deep>>({opt<&Deep::list>("list")});
};

// For example, nested_arrays(3) is "[[[]]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(RecordReader, FailuresCarryTheReaderTextAndPosition) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns point at the offending character. {"count":1} is 11 characters, so the missing name is
  // reported at its closing brace. The repeated "name" starts at column 23, and value errors point
  // at the value's first character, as with -1 at 21. A null in a required field fails before the
  // later duplicate is seen. A null optional still counts as set, so a second scale is a
  // duplicate.
  const std::vector<Case> cases = {
      {R"({"count":1})", "missing field `name` at line 1 column 11"},
      {R"({"name":"a","count":1,"name":"b"})", "duplicate field `name` at line 1 column 23"},
      {R"({"name":null,"count":1,"name":"b"})", "invalid type: null, expected a string at line 1 column 9"},
      {R"({"name":"a","scale":null,"scale":2,"count":1})", "duplicate field `scale` at line 1 column 26"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"name":"a","count":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 21"},
      {R"({"name":"a","count":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 21"},
      {R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"name":5,"count":1})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":"a","count":1,"items":null})", "invalid type: null, expected a sequence at line 1 column 31"},
      {R"({"name":"a","count":1,"items":[{"n":1.5}]})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 37"},
      {R"({"name":"a","count":1,"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 30"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 1"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 5 elements at line 1 column 5"},
      {R"(["a",1,null,[],true,7])", "trailing characters at line 1 column 21"},
      {R"(["a",1,null,[],true,])", "trailing comma at line 1 column 21"},
      {"{\n  \"name\": \"a\",\n  \"count\": 1,\n}", "trailing comma at line 4 column 1"},
      {R"({"name":"a" "count":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name":"a","count":1)", "EOF while parsing an object at line 1 column 22"},
      {R"({"name":"a","count":1} x)", "trailing characters at line 1 column 24"},
  };
  // ASSERT stops the loop at the first case that unexpectedly parses, naming its text.
  for (const auto& c : cases) {
    auto r = from_text<Sample>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(RecordReader, ReadsBothFormsWithDefaultsAndSkipsUnknownKeys) {
  // Keys match case-sensitively, so "Name" is skipped as unknown along with the nested "other"
  // value; scale null leaves the optional empty.
  auto a = from_text<Sample>(R"({"Name":1,"name":"x","other":{"deep":[1,[2,{"a":null}]]},"count":7,"scale":null})");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->name, "x");
  EXPECT_EQ(a->count, 7u);
  EXPECT_FALSE(a->scale.has_value());
  EXPECT_TRUE(a->items.empty());

  // Arrays read positionally and may stop before the optional fields. The last optional, flag,
  // keeps its default false, and items mixes object and array forms.
  auto b = from_text<Sample>(R"(["y", 3, 2.5, [{"n": -4}, [5]]])");
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(b->scale, 2.5);
  ASSERT_EQ(b->items.size(), 2u);
  EXPECT_EQ(b->items[0].n, -4);
  EXPECT_EQ(b->items[1].n, 5);
  EXPECT_FALSE(b->flag);
}

TEST(RecordReader, NestingLimitCountsOnlyReadValues) {
  // The outer record is level 1, its list level 2: 127 levels read, 128 fail.
  auto ok = from_text<Deep>("{\"list\":[" + nested_arrays(125) + "]}");
  // The depth-125 run keeps the list just under the limit; 130 levels passes it.
  EXPECT_TRUE(ok.has_value()) << ok.error();
  auto deep = from_text<Deep>("{\"list\":[" + nested_arrays(130) + "]}");
  ASSERT_FALSE(deep.has_value());
  EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded at line 1 column")) << deep.error();
  // Unknown keys are skipped without counting toward the limit, so the same 130 levels are
  // accepted here.
  auto skipped = from_text<Deep>("{\"unknown\":" + nested_arrays(130) + "}");
  EXPECT_TRUE(skipped.has_value()) << skipped.error();
  // Far deeper skipped values do not touch the call stack.
  EXPECT_TRUE(from_text<Deep>("{\"unknown\":" + nested_arrays(200000) + "}").has_value());
}

TEST(RecordReader, SyntaxMessages) {
  // Number errors differ in position: "01" is refused at the second digit, while an out-of-range
  // "1e999" points at the number's start.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 1"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
  };
  for (const auto& [text, message] : cases) {
    auto r = check_syntax(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

TEST(RecordReader, StringsDecodeEscapesAndRefuseBrokenText) {
  // The escaped surrogate pair joins into one four-byte UTF-8 sequence. A lone high surrogate, or
  // a raw byte that is not UTF-8, is refused.
  auto s = from_text<std::string>(R"("a\u00e9\ud83d\ude00\n")");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, "a\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_FALSE(from_text<std::string>("\"\\ud83d\"").has_value());
  EXPECT_FALSE(from_text<std::string>("\"\xff\"").has_value());
}

TEST(RecordReader, IntegerRanges) {
  // The extremes of each width are accepted exactly; one past i64's maximum is an invalid value,
  // not a wrap.
  EXPECT_EQ(from_text<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(from_text<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
  EXPECT_EQ(from_text<std::int64_t>("9223372036854775808").error(),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 1");
  EXPECT_EQ(from_text<std::uint8_t>("256").error(), "invalid value: integer `256`, expected u8 at line 1 column 1");
  // 5e0 is a floating point value even though it is whole, so integer fields refuse it; an integer
  // token is still accepted as a double.
  EXPECT_EQ(from_text<std::int64_t>("5e0").error(), "invalid type: floating point `5.0`, expected i64 at line 1 column 1");
  EXPECT_EQ(from_text<double>("5").value(), 5.0);
}

}  // namespace ostramere::json

namespace ostramere::json {
namespace {

// Many keys are read in linear time; a repeated key keeps its last value in
// its first place.
TEST(ObjectMembers, ManyKeysAndRepeatedOnes) {
  // Builds 200,000 keys k0..k199999, then repeats k0 with a string value, giving 200,001 members
  // in the text.
  std::string text = "{";
  for (int i = 0; i < 200'000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k0":"last"})";
  // Linear: a fraction of a second where the pairwise check took over 20
  // (no timed assertion: the test machine's load decides wall time).
  auto members = object_members(text);
  // Both optional layers must hold a value for the members to be usable.
  ASSERT_TRUE(members.has_value() && members->has_value());
  ASSERT_EQ((*members)->size(), 200'000u);
  // The repeated k0 does not add an entry; it stays at index 0 and its value keeps its quotes as
  // raw text.
  EXPECT_EQ((**members)[0].first, "k0");
  EXPECT_EQ((**members)[0].second, "\"last\"");
  EXPECT_EQ((**members)[199'999].second, "199999");
}

}  // namespace
}  // namespace ostramere::json
