/*
 * Checks CoreError's display texts, the strict decimal parser parse_number_text, and the JSON
 * writer's number and string output against fixed expected strings.
 */
#include "core/base/error.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/json/json_write.h"

namespace ostramere {

TEST(CoreError, DisplayTexts) {
  EXPECT_EQ(CoreError::message("Backup is not open").text(), "Backup is not open");
  // A limit error is displayed with exactly the text of a plain message.
  EXPECT_EQ(CoreError::limit("Backup is not open").text(), CoreError::message("Backup is not open").text());
  EXPECT_EQ(CoreError::io(std::make_error_code(std::errc::no_such_file_or_directory)).text(),
            "I/O error: No such file or directory");
  EXPECT_EQ(CoreError::database("no such table: x").text(), "Database error: no such table: x");
  EXPECT_EQ(CoreError::archive("bad zip").text(), "Archive error: bad zip");
  EXPECT_EQ(CoreError::json("EOF").text(), "JSON error: EOF");
}

TEST(ParseNumberText, AcceptsDecimalNumbersOnly) {
  const std::vector<std::pair<std::string, double>> good = {
      {" 12.5 ", 12.5}, {"1e3", 1000}, {".5", 0.5}, {"5.", 5}, {"+7", 7}, {"\t-2E-2\n", -0.02},
      {"\xE2\x80\x83" "3\xC2\xA0", 3},  // em space and no-break space around
  };
  for (const auto& [text, value] : good) {
    auto r = parse_number_text(text);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_EQ(*r, value) << text;
  }
  auto zero = parse_number_text("-0");
  ASSERT_TRUE(zero.has_value());
  // A minus on zero is kept: the result compares equal to zero but carries the sign bit.
  EXPECT_TRUE(*zero == 0 && std::signbit(*zero));
  EXPECT_TRUE(std::isinf(*parse_number_text("inf")));
  EXPECT_TRUE(std::isinf(*parse_number_text("-Infinity")));
  EXPECT_TRUE(std::isnan(*parse_number_text("NaN")));
  // Overflow is not a failure: a decimal beyond the double range comes back as infinity.
  EXPECT_TRUE(std::isinf(*parse_number_text("1e400")));
  for (std::string bad : {"12,5", "0x10", "1 000", "12 m", "", "   ", ".", "e5", "1e", "--1", "infinit", "0x1p3"}) {
    EXPECT_FALSE(parse_number_text(bad).has_value()) << bad;
  }
}

TEST(JsonWriter, NumbersAndStrings) {
  // Whole values keep a trailing .0, plain notation runs from 0.00001 up to 1e15 and the exponent
  // form takes over past that; the last case expects the shortest digits that read back as the
  // same double, not the literal's digits.
  const std::vector<std::pair<double, std::string>> numbers = {
      {1.0, "1.0"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1e21"}, {1.5e-7, "1.5e-7"}, {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {0.00001, "0.00001"}, {0.000001, "1e-6"}, {0.0, "0.0"},
      {-0.0, "-0.0"}, {123.0, "123.0"}, {-1.25e21, "-1.25e21"}, {0.000123, "0.000123"}, {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"}, {-48.123456789012345, "-48.123456789012344"},
  };
  for (const auto& [v, text] : numbers) {
    EXPECT_EQ(json::format_double(v), text) << v;
    // The files of conversion, tiling and bundles write the exponent's sign.
    std::string with_sign = text;
    // Adds a plus right after the e unless a minus is already there: 1e21 becomes 1e+21, while
    // 1.5e-7 stays as it is.
    if (auto e = with_sign.find('e'); e != std::string::npos && with_sign[e + 1] != '-') with_sign.insert(e + 1, "+");
    EXPECT_EQ(json::format_double(v, json::ExponentSign::always), with_sign) << v;
  }
  EXPECT_EQ(json::format_double(1e16, json::ExponentSign::always), "1e+16");
  json::Json j;
  j["b"] = "q\"\\\n\x01/é";
  j["a"] = std::nan("");
  j["c"] = json::Json::array();
  // Keys come out in the order they were set, NaN is written as null, a control byte as a
  // u-escape, and the slash and accented letter are left unescaped.
  EXPECT_EQ(json::write(j), "{\"b\":\"q\\\"\\\\\\n\\u0001/é\",\"a\":null,\"c\":[]}");
  EXPECT_EQ(json::write_pretty(json::Json{{"x", 1}, {"l", {"a", "b"}}, {"e", json::Json::array()}}),
            "{\n  \"x\": 1,\n  \"l\": [\n    \"a\",\n    \"b\"\n  ],\n  \"e\": []\n}");
  std::string out;
  json::write_string(out, "a\xff" "b");
  // A byte that is not valid UTF-8 is replaced by a replacement sequence instead of passing
  // through.
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace ostramere
