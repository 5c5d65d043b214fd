// The value grammars of definition text: numbers, whole numbers, dates,
// times, checkbox words, required flags and field ids, and the one way a
// number is written into a cell.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/forms/name_suffix.h"

namespace ostramere::forms {

// U+0000 to U+001F or U+007F to U+009F (the tab is one).
bool has_control_char(std::string_view text);
// Every such character becomes a space, so a value can never end a line.
std::string without_control_chars(std::string_view text);

// One ASCII lower-case letter, then lower-case letters, digits and "_".
bool is_valid_field_id(std::string_view text);
bool is_built_in_id(std::string_view id);
bool is_reserved_id(std::string_view id);
// A valid id made from any text, never built-in, reserved or `used`. A
// `counter` kept for one definition makes repeated suggestions cheap.
std::string suggest_field_id(std::string_view id, const std::function<bool(std::string_view)>& used,
                             SuffixCounter* counter = nullptr);

enum class RequiredFlag { not_required, required, invalid };
RequiredFlag parse_required_flag(std::string_view cell);

// Optional sign, digits with an optional "." part, at least one digit, no
// exponent; finite and below 10^15 in absolute value; minus zero is zero.
std::optional<double> parse_plain_number(std::string_view text);
// ASCII digits only (leading zeros allowed), within lo..hi.
std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::uint64_t lo, std::uint64_t hi);
std::optional<bool> parse_checkbox_word(std::string_view text);
// YYYY-MM-DD of the Gregorian calendar; the default keeps the text as typed.
bool parse_date_default(std::string_view text);
// H:MM or HH:MM on the 24-hour clock, answered as HH:MM.
std::optional<std::string> parse_time_default(std::string_view text);
// A date, a space or "T", and a time with optional seconds, answered as
// YYYY-MM-DDTHH:MM[:SS].
std::optional<std::string> parse_date_time_default(std::string_view text);

// Zero (either sign) as "0"; any other value as its shortest round-trip
// digits laid out positionally, never with an exponent or a trailing ".0".
std::string format_csv_number(double value);

}  // namespace ostramere::forms
