#include "core/base/file_slug.h"

#include <gtest/gtest.h>

namespace ostramere {
namespace {

TEST(FileSlug, KeepsLettersAndDigitsOfAnyScriptWithOneDashBetweenRuns) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Hello World!", "hello-world"},
      {"a  /- b", "a-b"},
      {"  #12 Main St.", "12-main-st"},
      {"___", "item"},
      {"", "item"},
      {"   ", "item"},
      {"École Nord", "école-nord"},
      {"Straße", "straße"},
      {"Ζώνη Α", "ζώνη-α"},
      {"x²", "x²"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // U+0130 maps to two characters
      {"a\xFF" "b", "a-b"},                      // a stray byte separates
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // each letter alone: no final sigma
  };
  for (const auto& c : cases) EXPECT_EQ(file_slug(c.in), c.out) << c.in;
}

TEST(FileSlug, StopsPastFiftyNineBytesWithoutCuttingACharacter) {
  EXPECT_EQ(file_slug(std::string(100, 'A')), std::string(60, 'a'));
  EXPECT_EQ(file_slug(std::string(59, 'a') + " bcd"), std::string(59, 'a'));
  std::string greek;
  for (int i = 0; i < 40; ++i) greek += "Ω";  // two bytes each
  const auto slug = file_slug(greek);
  EXPECT_EQ(slug.size(), 60u);
  EXPECT_EQ(slug.substr(0, 2), "ω");
  // A four-byte letter after 59 bytes is kept whole: 63 bytes.
  EXPECT_EQ(file_slug(std::string(59, 'a') + "\xF0\x9D\x90\x80" "b"), std::string(59, 'a') + "\xF0\x9D\x90\x80");
}

}  // namespace
}  // namespace ostramere
