// Small text helpers shared by the readers and writers.
#pragma once

#include <string>
#include <string_view>

namespace ostramere {

// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space from both ends.
std::string_view trim_white(std::string_view text);

// Lower-cases the whole text with ICU's root full case mapping (a final
// capital sigma becomes "ς", "İ" two characters).
std::string lower_full(std::string_view text);

// The number of Unicode scalar values; an invalid byte counts as one.
std::size_t scalar_count(std::string_view text);

}  // namespace ostramere
