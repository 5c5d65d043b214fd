// Small text helpers shared by the readers and writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostramere {

// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space from both ends.
std::string_view trim_white(std::string_view text);

// A byte count as the user reads it: "{} MB" with whole mebibytes (rounded
// down) below 1 GiB, else "{} GB" in gibibytes with one decimal.
std::string format_size(std::uint64_t bytes);

}  // namespace ostramere
