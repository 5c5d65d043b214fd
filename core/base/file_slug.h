// Short file names made from user-given names: a bundle's entries and the
// hand-off folder of a survey both use this, so the result must not drift.
#pragma once

#include <string>
#include <string_view>

namespace ostramere {

// Letters and digits of any script, lower-cased by their full mapping; every
// run of other characters between two kept ones becomes one "-". Reading
// stops once the slug passes 59 bytes (a character is never cut). "item"
// when nothing is kept. Invalid UTF-8 bytes count as separators.
std::string file_slug(std::string_view text);

}  // namespace ostramere
