// The custom "ostramere" scheme: what every route shares.
#pragma once

#include <string>
#include <string_view>

namespace ostramere {

// Each "%" followed by two hexadecimal digits becomes that byte; any other
// "%" stays as it is ("%%41" gives "%A"); "+" stays "+". The bytes are then
// read as UTF-8 with invalid sequences replaced by U+FFFD. Never fails.
std::string percent_decode(std::string_view text);

}  // namespace ostramere
