/*
 * Lays out a double as a plain decimal from to_chars' shortest scientific digits, so it shares the
 * JSON writer's digits but never writes an exponent.
 */
#include "core/json/plain_decimal.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace ostramere::json {

std::string format_plain_decimal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Also catches -0.0, which compares equal to zero.
  if (value == 0) return "0";
  // Shortest round-trip digits in scientific form, then laid out plainly.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars rejects a leading '+' but reads the '-' of a negative exponent.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int n = static_cast<int>(digits.size());
  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    // 0.25 is 2.5e-01: 0., no zeros, then 25.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (n <= exponent + 1) {
    // 1e21 has digits 1 and exponent 21, so 21 zeros follow.
    out += digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  return out;
}

}  // namespace ostramere::json
