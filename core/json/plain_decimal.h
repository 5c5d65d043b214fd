// Numbers written as people and SQL write them, for texts that are not JSON:
// messages, VRT and index files, request parameters.
#pragma once

#include <string>

namespace ostramere::json {

// The shortest digits that read back as the same double (as format_double),
// in plain notation: never an exponent, no ".0" on whole numbers ("3",
// "0.25", "1000000000000000000000", "0.0000001"). Zero of either sign is
// "0". Not finite: "inf", "-inf", "nan".
std::string format_plain_decimal(double value);

}  // namespace ostramere::json
