// Small text helpers shared by the readers and writers: the one lossy UTF-8
// decoder and the one ASCII case fold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostramere {

// The bytes as UTF-8 with each maximal ill-formed subsequence replaced by one
// U+FFFD, as ICU, the WHATWG encoding standard and browsers' TextDecoder do:
// "a\xE2\x82\xFF" reads "a\uFFFD\uFFFD" (the cut-off sequence E2 82 is one,
// FF is another). Every path from stored bytes to shown text goes through it,
// so the same cell reads the same everywhere.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space from both ends.
std::string_view trim_white(std::string_view text);

// Lower-cases the whole text with ICU's root full case mapping (a final
// capital sigma becomes "ς", "İ" two characters).
std::string lower_full(std::string_view text);
// The same, to upper case.
std::string upper_full(std::string_view text);

// The number of Unicode scalar values; an invalid byte counts as one.
std::size_t scalar_count(std::string_view text);

// "A".."Z" to "a".."z"; every other byte as it is (no locale).
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
// "a".."z" to "A".."Z"; every other byte as it is.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_upper(std::string_view text);

// Equal when folded with ascii_lower byte by byte.
bool ascii_iequals(std::string_view a, std::string_view b);

// A byte count as the user reads it: "{} MB" with whole mebibytes (rounded
// down) below 1 GiB, else "{} GB" in gibibytes with one decimal.
std::string format_size(std::uint64_t bytes);

// Decimal digits with "," between groups of three: 1234567 is "1,234,567".
std::string format_count(std::uint64_t count);

}  // namespace ostramere
