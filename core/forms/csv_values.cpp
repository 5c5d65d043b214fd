/*
 * Checks and normalises the cell values of definition text: control characters, field ids,
 * required and checkbox words, plain and whole numbers, dates, times and date-times, and numbers
 * written back into a cell. The functions hold no shared state. parse_date_time_default builds on
 * parse_date_default and parse_time_default. suggest_field_id builds on the id predicates and
 * hands the search for a free suffix to a SuffixCounter, either the caller's or a fresh one per
 * call.
 */
#include "core/forms/csv_values.h"
#include "core/json/plain_decimal.h"
#include "core/base/text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace ostramere::forms {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// is_reserved_id compares against these exactly and case-sensitively, so "ID" is not reserved
// here.
constexpr std::array<std::string_view, 7> reserved_ids{"id", "geom", "fid", "rowid", "geometry", "ogc_fid", "oid"};

// The byte length of the control character at `i`, or 0.
std::size_t control_at(std::string_view text, std::size_t i) {
  // The cast makes bytes at or above 0x80 compare as large values instead of negative chars.
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  // U+0080 to U+009F are encoded in UTF-8 as C2 80 to C2 9F. The bound check keeps the second read
  // in range, so a lone C2 at the end counts as no control.
  if (c == 0xC2 && i + 1 < text.size()) {
    auto d = static_cast<unsigned char>(text[i + 1]);
    if (d >= 0x80 && d <= 0x9F) return 2;
  }
  return 0;
}

// Month must be 1 to 12, because it indexes the table. 1900 gets 28 days in February and 2000 gets
// 29.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return days[static_cast<std::size_t>(month - 1)];
}

// Needs at least two ASCII digits, and the callers check them first: "07" gives 7.
int two_digits(std::string_view t) { return (t[0] - '0') * 10 + (t[1] - '0'); }

}  // namespace

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (control_at(text, i) != 0) return true;
  }
  return false;
}

// Each control character becomes one space, so a two-byte C1 control shortens the text by a byte:
// "a\tb" becomes "a b".
std::string without_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = control_at(text, i);
    if (n != 0) {
      out.push_back(' ');
      i += n;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

bool is_valid_field_id(std::string_view text) {
  // Testing the first byte rejects a leading digit, an underscore or a non-ASCII byte. The loop
  // then checks every byte, the first included.
  if (text.empty() || !is_lower(text[0])) return false;
  for (char c : text) {
    if (!is_lower(c) && !is_digit(c) && c != '_') return false;
  }
  return true;
}

bool is_built_in_id(std::string_view id) { return id == "name" || id == "description"; }

bool is_reserved_id(std::string_view id) {
  for (auto r : reserved_ids) {
    if (id == r) return true;
  }
  return false;
}

// "First Name!" becomes "first_name_" and is trimmed to "first_name". "2nd" becomes "f_2nd". Text
// with no ASCII letter or digit becomes "field".
std::string suggest_field_id(std::string_view id, const std::function<bool(std::string_view)>& used,
                             SuffixCounter* counter) {
  constexpr std::size_t limit = 50;
  std::string base;
  for (char c : id) {
    if (c >= 'A' && c <= 'Z') {
      base.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (is_lower(c) || is_digit(c)) {
      base.push_back(c);
    } else if (base.empty() || base.back() != '_') {
      // Every other byte, each byte of a non-ASCII letter included, joins one run.
      base.push_back('_');
    }
  }
  std::size_t b = base.find_first_not_of('_');
  std::size_t e = base.find_last_not_of('_');
  base = b == std::string::npos ? std::string() : base.substr(b, e - b + 1);
  if (base.empty()) base = "field";
  if (is_digit(base[0])) base = "f_" + base;
  if (base.size() > limit) base.resize(limit);
  auto taken = [&](std::string_view c) { return is_built_in_id(c) || is_reserved_id(c) || used(c); };
  // A free base comes back with no suffix and without touching the counter.
  if (!taken(base)) return base;
  // Without a caller's counter, a fresh local one serves this one call.
  SuffixCounter once;
  return (counter ? *counter : once).first_free(
      base,
      [&](std::uint64_t n) {
        std::string suffix = "_" + std::to_string(n);
        // The base is cut so that base plus suffix stays within 50 bytes. For n = 12 the suffix
        // "_12" keeps 47 bytes of the base.
        return base.substr(0, std::min(base.size(), limit - suffix.size())) + suffix;
      },
      taken);
}

RequiredFlag parse_required_flag(std::string_view cell) {
  // The empty word is listed, so an empty cell means an optional field. The not-required words are
  // tried first.
  for (auto w : {"", "n", "no", "0", "false"}) {
    if (ascii_iequals(cell, w)) return RequiredFlag::not_required;
  }
  for (auto w : {"y", "yes", "1", "true"}) {
    if (ascii_iequals(cell, w)) return RequiredFlag::required;
  }
  return RequiredFlag::invalid;
}

std::optional<double> parse_plain_number(std::string_view text) {
  std::string_view t = text;
  bool negative = false;
  // The sign is stripped and applied only at the end, so the range check below works on the
  // magnitude.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  // A second "." lands in the fraction and fails its digit check, so "1.2.3" is rejected.
  std::size_t point = t.find('.');
  std::string_view whole = t.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  // A lone "+", "-" or "." has no digit and is rejected here.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (char c : whole) {
    if (!is_digit(c)) return std::nullopt;
  }
  for (char c : fraction) {
    if (!is_digit(c)) return std::nullopt;
  }
  // "5." and ".5" are numbers; from_chars wants digits on both sides.
  std::string digits = (whole.empty() ? "0" : std::string(whole)) + "." + (fraction.empty() ? "0" : std::string(fraction));
  double value = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars must consume the whole string. An out-of-range value sets ec and gives nullopt.
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  if (!std::isfinite(value) || value >= 1e15) return std::nullopt;
  // Returning 0.0 here keeps "-0" and "-0.0" from producing minus zero.
  if (value == 0) return 0.0;
  return negative ? -value : value;
}

std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::uint64_t lo, std::uint64_t hi) {
  // An empty text fails all_digits and gives nullopt.
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // "007" with hi 5 stops at the last digit, where 7 exceeds 5.
    if (value > hi) return std::nullopt;  // also stops any overflow
  }
  if (value < lo) return std::nullopt;
  return value;
}

// Unlike the required flag, an empty text here gives nullopt, not false.
std::optional<bool> parse_checkbox_word(std::string_view text) {
  for (auto w : {"1", "y", "yes", "true"}) {
    if (ascii_iequals(text, w)) return true;
  }
  for (auto w : {"0", "n", "no", "false"}) {
    if (ascii_iequals(text, w)) return false;
  }
  return std::nullopt;
}

bool parse_date_default(std::string_view t) {
  // The dash positions fix the layout, so "2026-9-25" fails on length alone.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  if (!all_digits(t.substr(0, 4)) || !all_digits(t.substr(5, 2)) || !all_digits(t.substr(8, 2))) return false;
  int year = std::stoi(std::string(t.substr(0, 4)));
  int month = two_digits(t.substr(5, 2));
  int day = two_digits(t.substr(8, 2));
  // The month range is tested first, and && short-circuits, so days_in_month only sees 1 to 12.
  // "2024-02-29" passes and "2023-02-29" fails.
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

std::optional<std::string> parse_time_default(std::string_view t) {
  // The split is at the first colon, so "08:30:00" leaves "30:00" as the minute and fails. That is
  // why the date-time parser splits off seconds first.
  std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view hour = t.substr(0, colon);
  std::string_view minute = t.substr(colon + 1);
  if (hour.empty() || hour.size() > 2 || !all_digits(hour)) return std::nullopt;
  if (minute.size() != 2 || !all_digits(minute)) return std::nullopt;
  int h = hour.size() == 1 ? hour[0] - '0' : two_digits(hour);
  int m = two_digits(minute);
  if (h > 23 || m > 59) return std::nullopt;
  // The hour is rebuilt zero-padded and the minute is copied as typed: "8:05" gives "08:05".
  std::string out = "00:00";
  out[0] = static_cast<char>('0' + h / 10);
  out[1] = static_cast<char>('0' + h % 10);
  out[3] = minute[0];
  out[4] = minute[1];
  return out;
}

std::optional<std::string> parse_date_time_default(std::string_view t) {
  // Twelve bytes are the least that hold a date, a separator and a non-empty rest.
  if (t.size() < 12) return std::nullopt;
  std::string_view date = t.substr(0, 10);
  if (!parse_date_default(date)) return std::nullopt;
  // A lower-case "t" or a space is accepted, and the answer always uses "T".
  if (t[10] != ' ' && t[10] != 'T' && t[10] != 't') return std::nullopt;
  std::string_view rest = t.substr(11);
  std::size_t colons = 0;
  // The colon count picks the form. "2026-09-25 8:30:05" has two colons and gives
  // "2026-09-25T08:30:05".
  for (char c : rest) colons += c == ':';
  if (colons == 1) {
    auto time = parse_time_default(rest);
    if (!time) return std::nullopt;
    return std::string(date) + "T" + *time;
  }
  if (colons == 2) {
    // rfind splits off the seconds so parse_time_default sees only H:MM or HH:MM.
    std::size_t last = rest.rfind(':');
    auto time = parse_time_default(rest.substr(0, last));
    std::string_view seconds = rest.substr(last + 1);
    if (!time || seconds.size() != 2 || !all_digits(seconds) || two_digits(seconds) > 59) return std::nullopt;
    return std::string(date) + "T" + *time + ":" + std::string(seconds);
  }
  return std::nullopt;
}

std::string format_csv_number(double value) {
  // NaN and both infinities are written as "0" and never reach the decimal formatter.
  if (!std::isfinite(value)) return "0";
  return json::format_plain_decimal(value);
}

}  // namespace ostramere::forms
