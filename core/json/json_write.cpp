/*
 * Turns Json trees into text with one layout for every double. append_double lays each double out
 * from to_chars' shortest scientific digits, write_string escapes text, and the write_value
 * template recurses through arrays and objects for both key orderings and both the compact and the
 * indented form.
 */
#include "core/json/json_write.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/base/text.h"

namespace ostramere::json {

namespace {

// format_double's layout appended to `out` without a temporary string: the
// answer of a clip layer at its limits holds four million numbers.
void append_double(std::string& out, double value, ExponentSign sign) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    // Both zeros keep their sign and a '.0', so -0.0 reads back as negative zero.
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form, then laid out ourselves.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  const char* e = std::find(p, end, 'e');
  char digits[32];
  int n = 0;
  for (const char* q = p; q < e; ++q) {
    // digits holds the mantissa without its point: 1.2345e+03 gives 12345, with n 5.
    if (*q != '.') digits[n++] = *q;
  }
  int exponent = 0;
  const char* x = e + 1;
  const bool negative_exponent = *x == '-';
  // The sign is handled here because from_chars does not accept a leading '+'.
  if (*x == '-' || *x == '+') ++x;
  std::from_chars(x, end, exponent);
  if (negative_exponent) exponent = -exponent;
  // Plain layout covers exponents -5 to 15, that is magnitudes from 1e-5 up to just below 1e16.
  if (exponent >= -5 && exponent < 16) {
    if (exponent >= 0) {
      // Every digit sits left of the point, so zeros pad the whole part: 100 is 1e+02, digits 1,
      // giving 100.0.
      if (n <= exponent + 1) {
        out.append(digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
        out += ".0";
      } else {
        // The point falls inside the digits: 1234.5 gives 1234, a point, then 5.
        out.append(digits, static_cast<std::size_t>(exponent + 1));
        out.push_back('.');
        out.append(digits + exponent + 1, static_cast<std::size_t>(n - exponent - 1));
      }
    } else {
      // A negative exponent: 0.00025 is 2.5e-04, giving 0., three zeros, then 25.
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    }
    return;
  }
  // Outside that range: the first digit, the rest after a point, then the exponent, as in 1.5e-7
  // or 1e16.
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out.push_back('e');
  if (exponent >= 0 && sign == ExponentSign::always) out.push_back('+');
  out += std::to_string(exponent);
}

}  // namespace

std::string format_double(double value, ExponentSign sign) {
  std::string out;
  append_double(out, value, sign);
  return out;
}

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json numbers(std::span<const double> values) {
  Json a = Json::array();
  for (double v : values) a.push_back(number_or_null(v));
  return a;
}

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char ch : utf8_lossy(text)) {
    // Widened to unsigned so bytes from 0x80 up compare above 0x20 and are copied unchanged
    // instead of being escaped.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

namespace {

// Written the same for records (ordered_json) and for values whose objects
// keep their keys in byte order (nlohmann::json).
template <class J>
void write_value(std::string& out, const J& v, int indent, int level, ExponentSign sign) {
  auto newline = [&](int lvl) {
    out.push_back('\n');
    // Only called when indent is nonzero; the break is followed by indent times lvl spaces.
    out.append(static_cast<std::size_t>(indent * lvl), ' ');
  };
  switch (v.type()) {
    case J::value_t::null:
    case J::value_t::discarded:
      out += "null";
      break;
    case J::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      break;
    case J::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      break;
    case J::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      break;
    case J::value_t::number_float:
      append_double(out, v.template get<double>(), sign);
      break;
    case J::value_t::string:
      write_string(out, v.template get_ref<const std::string&>());
      break;
    case J::value_t::binary:
      out += "null";
      break;
    case J::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        if (indent) newline(level + 1);
        write_value(out, item, indent, level + 1, sign);
      }
      // The closing bracket goes on its own line at the parent's level: [1] with indent 2 becomes
      // '[', a break, two spaces, 1, a break, ']'.
      if (indent) newline(level);
      out.push_back(']');
      break;
    }
    case J::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      // items() visits members in the container's own order: insertion order for Json, key order
      // for nlohmann::json's map.
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (indent) newline(level + 1);
        write_string(out, key);
        out += indent ? ": " : ":";
        write_value(out, item, indent, level + 1, sign);
      }
      if (indent) newline(level);
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

std::string write(const Json& value, ExponentSign sign) {
  std::string out;
  write_value(out, value, 0, 0, sign);
  return out;
}

std::string write(const nlohmann::json& value, ExponentSign sign) {
  std::string out;
  write_value(out, value, 0, 0, sign);
  return out;
}

std::string write_pretty(const Json& value, ExponentSign sign) {
  std::string out;
  write_value(out, value, 2, 0, sign);
  return out;
}

}  // namespace ostramere::json
