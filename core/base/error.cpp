/*
 * Turns a CoreError into its display text and reads a decimal number from text, checking a strict
 * grammar by hand before handing the text to strtod_l under the C locale.
 */
#include "core/base/error.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>

#include "core/base/text.h"

namespace ostramere {

CoreError CoreError::io_errno() { return io(std::strerror(errno)); }

std::string CoreError::text() const {
  switch (kind_) {
    case Kind::Message:
    case Kind::Limit:
    case Kind::NotFound:
      return detail_;
    case Kind::Io:
      return "I/O error: " + detail_;
    case Kind::Database:
      return "Database error: " + detail_;
    case Kind::Archive:
      return "Archive error: " + detail_;
    case Kind::Json:
      return "JSON error: " + detail_;
  }
  // Reached only for a kind value outside the enumeration, since every enumerator returns above.
  return detail_;
}

std::optional<double> parse_number_text(std::string_view text) {
  std::string_view s = trim_white(text);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ascii_iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Validate the decimal grammar before strtod, which accepts more (hex, ...).
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
  }
  // A lone "." or an empty body after the sign has no digits, while ".5" and "5." both pass.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Any byte left over rejects the text: "0x10" stops at 'x', and "1e" has already failed above
  // for want of exponent digits.
  if (i != body.size()) return std::nullopt;
  // strtod rounds correctly and overflows to infinity; the C locale keeps the
  // decimal point a point whatever the desktop's locale says.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // The copy gives strtod_l a terminated string and still carries the sign: " -1.5e3 " becomes
  // "-1.5e3", read as -1500.
  std::string copy(s);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace ostramere
