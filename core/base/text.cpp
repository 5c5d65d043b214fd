/*
 * Decodes, trims, case-maps and counts UTF-8 text with ICU's byte-level macros and UnicodeString,
 * and formats sizes and counts for display. utf8_lossy cuts huge inputs into windows so each
 * append_lossy call fits ICU's 32-bit offsets.
 */
#include "core/base/text.h"

#include <cstdint>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace ostramere {

namespace {

// Appends the decoded window; the window must end at a sequence boundary or
// at the end of the text.
void append_lossy(std::string& out, std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT consumes exactly one maximal subpart of an ill-formed sequence.
    U8_NEXT(s, i, length, c);
    // A negative c marks an ill-formed subpart; a well-formed sequence is copied as its own bytes,
    // so valid input comes out byte for byte.
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Output is never shorter than the input, so reserving its size avoids most regrowth.
  out.reserve(bytes.size());
  // ICU counts in 32-bit offsets: longer texts go in windows cut before a
  // lead byte, where no sequence can straddle the cut.
  constexpr std::size_t kWindow = std::size_t{1} << 30;
  while (bytes.size() > kWindow) {
    auto continuation = [&](std::size_t k) { return (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; };
    // Steps back over at most three continuation bytes: if bytes kWindow and kWindow-1 are
    // continuations and kWindow-2 is a lead, the cut is kWindow-2 and that sequence starts the
    // next window.
    std::size_t cut = kWindow;
    while (cut > kWindow - 3 && continuation(cut)) --cut;
    // Four continuation bytes in a row: no sequence spans the window's end.
    if (continuation(cut)) cut = kWindow;
    append_lossy(out, bytes.substr(0, cut));
    bytes.remove_prefix(cut);
  }
  append_lossy(out, bytes);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Different lengths answer false before any byte is compared.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_white(std::string_view s) {
  // Tells whether the scalar at i is white space and sets next past it; an ill-formed byte counts
  // as not white, so trimming stops there.
  auto is_space_at = [&](int32_t i, int32_t& next) {
    UChar32 c;
    next = i;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), next, static_cast<int32_t>(s.size()), c);
    return c >= 0 && u_isUWhiteSpace(c);
  };
  int32_t begin = 0, next = 0;
  while (begin < static_cast<int32_t>(s.size()) && is_space_at(begin, next)) begin = next;
  int32_t end = static_cast<int32_t>(s.size());
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    // begin is the lower bound, so the backward scan never steps into bytes the front loop already
    // trimmed.
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

std::string lower_full(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  // Text of ASCII bytes only maps A to Z alone, the same as ICU's root lower-casing, and skips the
  // UTF-16 round trip.
  if (ascii) {
    out.reserve(text.size());
    for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string upper_full(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    ++count;
  }
  return count;
}

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = 1073741824;
  // Below 1 GiB the division truncates: 5767168 bytes is "5 MB"; 1610612736 bytes is "1.5 GB".
  if (bytes < kGiB) return fmt::format("{} MB", bytes / 1048576);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

std::string format_count(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit with a multiple of three digits after it: for 12345 only i =
    // 2 qualifies, giving "12,345".
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace ostramere
