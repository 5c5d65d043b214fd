/*
 * Reads the 19-byte local date-time prefix of a capture time and turns it into a count of days and
 * seconds, used to compare two times.
 */
#include "core/check/iso_time.h"

#include "core/base/text.h"

namespace ostramere {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign followed only by ASCII digits (at least one).
std::optional<std::int64_t> signed_field(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

}  // namespace

std::optional<std::string> iso_datetime_prefix(std::string_view text) {
  std::string_view t = trim_white(text);
  if (t.size() < 19 || t[4] != '-' || t[10] != 'T') return std::nullopt;
  // A cut inside a multi-byte character leaves no date-time prefix.
  if (t.size() > 19 && (static_cast<unsigned char>(t[19]) & 0xC0) == 0x80) return std::nullopt;
  return std::string(t.substr(0, 19));
}

std::optional<std::int64_t> parse_seconds_field(std::string_view prefix) {
  if (prefix.size() < 19) return std::nullopt;
  return signed_field(prefix.substr(17, 2));
}

std::optional<std::int64_t> iso_prefix_to_seconds(std::string_view text) {
  auto p = iso_datetime_prefix(text);
  if (!p) return std::nullopt;
  std::string_view s(*p);
  auto year = signed_field(s.substr(0, 4));
  auto month = signed_field(s.substr(5, 2));
  auto day = signed_field(s.substr(8, 2));
  auto hour = signed_field(s.substr(11, 2));
  auto minute = signed_field(s.substr(14, 2));
  auto second = parse_seconds_field(s);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The year is shifted to start in March so the leap day falls last: January 2024 becomes y =
  // 2023, m = 10.
  std::int64_t y = *month < 3 ? *year - 1 : *year;
  std::int64_t m = *month < 3 ? *month + 9 : *month - 3;
  // Eras round down for negative years: y = -1 gives era -1 and yoe 399, which keeps yoe within
  // 0..399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - 400 * era;
  std::int64_t days = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + (153 * m + 2) / 5 + *day - 1;
  // Example: 2000-03-01T00:00:00 gives y = 2000, m = 0, era 5, yoe 0 and days 730485.
  return 86400 * days + 3600 * *hour + 60 * *minute + *second;
}

}  // namespace ostramere
