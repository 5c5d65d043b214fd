// How the back end writes JSON: records keep their keys in the order they are
// built (ordered_json), maps are built in byte order, and numbers are written
// the same way everywhere.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace ostramere::json {

using Json = nlohmann::ordered_json;

// How a positive exponent is written. Command results write "1e16"; the
// files and answers of conversion, tiling and bundles ("manifest.json", a
// bundle's GeoJSON, their commands' results) write "1e+16".
enum class ExponentSign { when_negative, always };

// Shortest text that reads back as the same double: whole numbers keep ".0",
// exponents are used below 1e-5 and from 1e16 on ("1e21" or "1e+21",
// "1.5e-7"). A value that is not finite has no JSON form: the writers put
// null.
std::string format_double(double value, ExponentSign sign = ExponentSign::when_negative);

// Compact JSON, as sent in replies and event payloads.
std::string write(const Json& value, ExponentSign sign = ExponentSign::when_negative);
// The same for a value whose objects keep their keys in byte order.
std::string write(const nlohmann::json& value, ExponentSign sign = ExponentSign::when_negative);
// Two-space indentation, one member per line, an empty list as [].
std::string write_pretty(const Json& value, ExponentSign sign = ExponentSign::when_negative);
// Appends a JSON string literal: only '"', '\' and control characters are
// escaped; invalid UTF-8 becomes U+FFFD.
void write_string(std::string& out, std::string_view text);

// A double as a JSON value: null when it is not finite.
Json number_or_null(double value);
// The value, or null when there is none (a double that is not finite is
// null too).
template <class T>
Json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_floating_point_v<T>) {
    return number_or_null(*value);
  } else {
    return Json(*value);
  }
}
inline Json text_or_null(const std::optional<std::string>& text) { return or_null(text); }
// An array of numbers, each null when it is not finite.
Json numbers(std::span<const double> values);

}  // namespace ostramere::json
