/*
 * Builds a slug by decoding UTF-8 one character at a time with ICU, keeping letters and numbers
 * lower-cased and folding other runs into single hyphens.
 */
#include "core/base/file_slug.h"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace ostramere {

namespace {

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  // Digits, letter numbers such as Roman numerals and other numbers such as superscripts all count
  // as kept characters.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void append_lower(std::string& out, UChar32 c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return;
  }
  // The full mapping (U+0130 gives two characters), not the simple one.
  icu::UnicodeString(c).toLower(icu::Locale::getRoot()).toUTF8String(out);
}

}  // namespace

std::string file_slug(std::string_view text) {
  std::string out;
  bool separated = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int64_t i = 0;
  const auto length = static_cast<std::int64_t>(text.size());
  while (i < length) {
    // U8_NEXT counts in 32-bit offsets; decode from a window at i.
    const auto window = static_cast<std::int32_t>(std::min<std::int64_t>(length - i, 4));
    std::int32_t step = 0;
    UChar32 c = 0;
    // An invalid sequence sets c negative and still advances step, so it acts as a separator.
    U8_NEXT(bytes + i, step, window, c);
    i += step;
    if (c >= 0 && is_alphanumeric(c)) {
      append_lower(out, c);
      separated = false;
    } else if (!out.empty() && !separated) {
      out.push_back('-');
      separated = true;
    }
    // A multi-byte character is appended whole before this test, so the slug can end a few bytes
    // past 59.
    if (out.size() > 59) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // "Hello, World!" gives "hello-world": ", " becomes one hyphen and the hyphen left by the final
  // "!" is trimmed.
  return out.empty() ? std::string("item") : out;
}

}  // namespace ostramere
