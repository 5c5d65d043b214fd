/*
 * Tests that format_plain_decimal writes a double in the shortest digits that read back exactly,
 * never in exponent form. Negative zero prints as "0", and infinity and NaN print as "inf" and
 * "nan". The second loop parses each text back with from_chars and requires the very same number.
 */
#include "core/json/plain_decimal.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ostramere::json {
namespace {

TEST(PlainDecimal, ShortestDigitsWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{3.0, "3"},
                                         {0.25, "0.25"},
                                         {-0.0, "0"},
                                         {-12.5, "-12.5"},
                                         {0.1 + 0.2, "0.30000000000000004"},
                                         {1e21, "1000000000000000000000"},
                                         {1.5e-7, "0.00000015"},
                                         {123456.789, "123456.789"},
                                         {1e16, "10000000000000000"},
                                         {std::numeric_limits<double>::infinity(), "inf"},
                                         {std::nan(""), "nan"}}) {
    EXPECT_EQ(format_plain_decimal(c.value), c.text) << c.text;
  }
  // Every text reads back as the same number.
  for (double v : {5e-324, 1.7976931348623157e308, 2.0 / 3, -1e-5}) {
    std::string text = format_plain_decimal(v);
    EXPECT_EQ(text.find('e'), std::string::npos);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
}

}  // namespace
}  // namespace ostramere::json
