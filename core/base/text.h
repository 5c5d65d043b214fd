// Small text helpers shared by the readers and writers.
#pragma once

#include <string>
#include <string_view>

namespace ostramere {

// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode white space from both ends.
std::string_view trim_white(std::string_view text);

}  // namespace ostramere
