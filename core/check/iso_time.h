// Capture times as the survey app writes them: ISO 8601 date-times read only
// as far as their local clock ("2024-05-01T10:00:00"), zones ignored, so that
// the check and the duplicate search compare what the surveyor's phone showed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostramere {

// The first 19 bytes of the text trimmed of Unicode white space, when it is
// that long, has "-" at byte 4 and "T" at byte 10, and the cut does not fall
// inside a character; none otherwise. The other bytes are not examined.
std::optional<std::string> iso_datetime_prefix(std::string_view text);

// Bytes 17 and 18 of a prefix as a signed number: "-5", "+5" or "05"; none
// for anything else.
std::optional<std::int64_t> parse_seconds_field(std::string_view prefix);

// The prefix as seconds on the proleptic Gregorian calendar (counted from
// 0000-03-01). Fields are read as signed numbers and not range-checked; only
// differences of two results mean something.
std::optional<std::int64_t> iso_prefix_to_seconds(std::string_view text);

}  // namespace ostramere
