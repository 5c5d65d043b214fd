/*
 * Reads JSON text with a pull Reader, builds failure messages, and provides two whole-text entry
 * points. A Reader holds a borrowed string_view and a byte position. Each read method skips
 * whitespace, consumes one token or value, and on any violation throws ReadFailure carrying a
 * message and a byte offset. The typed readers peek first, so a wrong kind of value becomes a type
 * error instead of a syntax error. object_members and check_syntax catch ReadFailure and append
 * the line and column of its offset. skip_value tracks nesting with a heap stack, so deep input
 * does not grow the call stack.
 */
#include "core/json/json_read.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <unordered_map>

#include "core/json/json_write.h"

namespace ostramere::json {

namespace {

// Only these four bytes count as whitespace; any other byte, form feed included, stops skipping
// and is judged as the start of a token.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex byte; hex4 treats any negative result as an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point as 1 to 4 bytes. For example, 0xE9 gives 0xC0|(0xE9>>6)=0xC3, then
// 0x80|(0xE9&0x3F)=0xA9. The largest input read_string can pass is 0x10FFFF, from a surrogate
// pair.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len;
  std::uint32_t min;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) len = 2, min = 0x80;
  else if ((b & 0xF0) == 0xE0) len = 3, min = 0x800;
  else if ((b & 0xF8) == 0xF0) len = 4, min = 0x10000;
  else return 0;
  // A sequence cut short by the end of the text answers 0, so read_string reports an invalid code
  // point rather than EOF.
  if (i + len > s.size()) return 0;
  // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
  std::uint32_t cp = b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past 0x10FFFF, and surrogates
  // written directly as UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string fmt_invalid_length(std::size_t found, const std::string& expected) {
  return "invalid length " + std::to_string(found) + ", expected " + expected;
}

// Non-finite values are named here; every other value is formatted by format_double.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return format_double(value);
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::Signed:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Float:
      return "floating point `" + float_text(n.f) + "`";
  }
  return {};
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

// One name gives "`a`", two give "`a` or `b`", and three or more give "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `" + std::string(found) + "`, expected ";
  if (names.empty()) return out + "there are no variants";  // not reached in practice
  if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// ---------------------------------------------------------------------------

void Reader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Leaves pos_ on the significant byte, so callers can step past what they peeked with advance() or
// ++pos_.
char Reader::peek() {
  skip_ws();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool Reader::at_end() {
  skip_ws();
  return pos_ >= text_.size();
}

// remaining_depth_ starts at 128 and is decremented first, so 127 nested enters succeed and the
// 128th fails.
void Reader::enter() {
  if (--remaining_depth_ == 0) fail("recursion limit exceeded");
}

// The offset is saved before describe_value consumes the value, so the message points at the
// value's start. If describing itself fails (a malformed literal, say), that failure is thrown
// instead.
void Reader::invalid_type(std::string_view expected) {
  std::size_t at = pos_;
  std::string found = describe_value();
  fail_at(at, "invalid type: " + found + ", expected " + std::string(expected));
}

// Scalars are consumed so their contents can be quoted in the message; arrays and objects are
// named without being read. Every path either returns or throws.
std::string Reader::describe_value() {
  char c = peek();
  switch (c) {
    case 'n':
      read_null();
      return "null";
    case 't':
    case 'f':
      return read_bool() ? "boolean `true`" : "boolean `false`";
    case '"':
      return "string " + debug_quoted(read_string());
    case '[':
      return "sequence";
    case '{':
      return "map";
    case '\0':
      fail("EOF while parsing a value");
    default:
      if (c == '-' || is_digit(c)) return describe_number(read_number());
      fail("expected value");
  }
}

void Reader::read_null() {
  skip_ws();
  // An exact match consumes four bytes. When the rest of the text is a proper prefix of "null"
  // ("nul" at the end), the failure is EOF at the end of the text. Otherwise ("nulx") it is
  // "expected ident" at the literal's start.
  if (text_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return;
  }
  if (pos_ + 4 > text_.size() && std::string_view("null").starts_with(text_.substr(pos_))) {
    pos_ = text_.size();
    fail("EOF while parsing a value");
  }
  fail("expected ident");
}

bool Reader::read_bool() {
  char c = peek();
  // The first byte picks the expected word. Any other byte goes to invalid_type, which throws.
  std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "";
  if (word.empty()) invalid_type("a boolean");
  if (text_.substr(pos_, word.size()) == word) {
    pos_ += word.size();
    return c == 't';
  }
  // A longer remainder cannot be a prefix of the word, so only a truncated literal at the end of
  // the text reports EOF.
  if (word.starts_with(text_.substr(pos_))) {
    pos_ = text_.size();
    fail("EOF while parsing a value");
  }
  fail("expected ident");
}

std::string Reader::read_string() {
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != '"') invalid_type("a string");
  ++pos_;
  std::string out;
  while (true) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    auto uc = static_cast<unsigned char>(c);
    // Raw bytes below 0x20 are rejected before the backslash test; they must be written as
    // escapes.
    if (uc < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c == '\\') {
      ++pos_;
      if (pos_ >= text_.size()) fail("EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          // Reads exactly four hex digits. With fewer than four bytes left, the EOF failure is
          // placed at the end of the text.
          auto hex4 = [&]() -> std::uint32_t {
            if (pos_ + 4 > text_.size()) {
              pos_ = text_.size();
              fail("EOF while parsing a string");
            }
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              int h = hex_value(text_[pos_]);
              if (h < 0) fail("invalid escape");
              v = (v << 4) | static_cast<std::uint32_t>(h);
              ++pos_;
            }
            return v;
          };
          std::uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") fail("unexpected end of hex escape");
            pos_ += 2;
            std::uint32_t lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          // Steps back so the invalid-escape failure points at the letter after the backslash.
          --pos_;
          fail("invalid escape");
      }
      continue;
    }
    // Every other byte is copied as a whole validated UTF-8 sequence.
    std::size_t len = utf8_sequence(text_, pos_);
    if (len == 0) fail("invalid unicode code point");
    out.append(text_.substr(pos_, len));
    pos_ += len;
  }
}

// Accepts the JSON number grammar: an optional minus sign, no leading zero before another digit
// ("01" fails at the 1), and at least one digit after '.' and after the exponent mark. digits
// spans the whole token, sign included.
Number Reader::read_number() {
  skip_ws();
  std::size_t start = pos_;
  bool negative = false;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) fail("EOF while parsing a value");
  if (!is_digit(text_[pos_])) fail("invalid number");
  bool is_float = false;
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) fail("invalid number");
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  std::string_view digits = text_.substr(start, pos_ - start);
  Number n;
  if (!is_float) {
    std::string_view magnitude = negative ? digits.substr(1) : digits;
    std::uint64_t u = 0;
    // A magnitude that overflows uint64 (such as 18446744073709551616) makes from_chars fail, so
    // the token falls through to the float path.
    auto [p, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), u);
    if (ec == std::errc() && p == magnitude.data() + magnitude.size()) {
      if (!negative) {
        n.kind = Number::Kind::Unsigned;
        n.u = u;
        return n;
      }
      // Negative magnitudes up to 2^63 fit. 0 - u wraps in unsigned arithmetic, and the cast
      // yields -u: for u = 2^63 it gives INT64_MIN.
      if (u != 0 && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        n.kind = Number::Kind::Signed;
        n.i = static_cast<std::int64_t>(0 - u);
        return n;
      }
      // "-0" and integers below the signed range read as floats.
    }
  }
  // The C locale makes '.' the decimal point whatever the process locale is; the locale object is
  // created once and kept.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string copy(digits);
  errno = 0;
  double value = strtod_l(copy.c_str(), nullptr, c_locale);
  // Overflow to infinity fails at the token start. Underflow toward zero is accepted.
  if (std::isinf(value)) fail_at(start, "number out of range");
  n.kind = Number::Kind::Float;
  n.f = value;
  return n;
}

// Each entry in open is the closer expected for a container still open. The outer loop reads the
// start of one value. Containers push their closer and continue, reading their first element next.
// Tracing "[1,[2]]": push ']', read 1, comma, push ']', read 2, then pop twice and return.
// skip_value never calls enter, so skipped values do not count toward the depth limit.
void Reader::skip_value() {
  // An explicit stack of open brackets: skipped values may nest deeper than
  // the reading limit without touching the call stack.
  std::vector<char> open;
  while (true) {
    char c = peek();
    switch (c) {
      case '[':
        ++pos_;
        // An empty container is a complete value and goes straight to the closing logic.
        if (peek() == ']') {
          ++pos_;
          break;
        }
        open.push_back(']');
        continue;
      case '{': {
        ++pos_;
        // For an object, the first key and its colon are consumed before the member's value, so
        // the outer loop always starts at a value.
        char k = peek();
        if (k == '}') {
          ++pos_;
          break;
        }
        if (k != '"') fail(k == '\0' ? "EOF while parsing an object" : "key must be a string");
        read_string();
        if (peek() != ':') fail(at_end() ? "EOF while parsing an object" : "expected `:`");
        ++pos_;
        open.push_back('}');
        continue;
      }
      case '"':
        read_string();
        break;
      case 'n':
        read_null();
        break;
      case 't':
      case 'f':
        read_bool();
        break;
      case '\0':
        fail("EOF while parsing a value");
      default:
        if (c == '-' || is_digit(c)) {
          read_number();
          break;
        }
        fail("expected value");
    }
    // A value ended: close what it ends, or move to the next member.
    while (true) {
      if (open.empty()) return;
      char closer = open.back();
      char d = peek();
      // Closing one container may complete the enclosing one, so the check repeats against the
      // next closer.
      if (d == closer) {
        ++pos_;
        open.pop_back();
        continue;
      }
      // After a comma inside an object, the next key and colon are consumed here, keeping the
      // outer loop at a value.
      if (d == ',') {
        ++pos_;
        char e = peek();
        if (e == closer) fail("trailing comma");
        if (closer == '}') {
          if (e != '"') fail(e == '\0' ? "EOF while parsing an object" : "key must be a string");
          read_string();
          if (peek() != ':') fail(at_end() ? "EOF while parsing an object" : "expected `:`");
          ++pos_;
        }
        break;
      }
      if (d == '\0') fail(closer == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      fail(closer == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
    }
  }
}

// Leading whitespace is skipped first, and skip_value stops right after the value, so the view
// holds exactly the value. It borrows from the text passed to the Reader.
std::string_view Reader::value_text() {
  skip_ws();
  std::size_t start = pos_;
  skip_value();
  return text_.substr(start, pos_ - start);
}

// first means no element has been read yet, so no comma is expected. On false, pos_ rests on ']'
// and the caller must advance past it.
bool Reader::next_array_element(bool first) {
  char c = peek();
  if (c == ']') return false;
  if (c == '\0') fail("EOF while parsing a list");
  if (!first) {
    if (c != ',') fail("expected `,` or `]`");
    ++pos_;
    char d = peek();
    if (d == ']') fail("trailing comma");
    if (d == '\0') fail("EOF while parsing a value");
  }
  return true;
}

// key_offset is the offset of the key's opening quote, which read_record uses for duplicate-field
// messages. On true, pos_ is just past the colon.
bool Reader::next_object_key(bool first, std::string& key, std::size_t& key_offset) {
  char c = peek();
  if (c == '}') return false;
  if (c == '\0') fail("EOF while parsing an object");
  if (!first) {
    if (c != ',') fail("expected `,` or `}`");
    ++pos_;
    c = peek();
    if (c == '}') fail("trailing comma");
    if (c == '\0') fail("EOF while parsing an object");
  }
  if (c != '"') fail("key must be a string");
  key_offset = pos_;
  key = read_string();
  char colon = peek();
  if (colon != ':') fail(colon == '\0' ? "EOF while parsing an object" : "expected `:`");
  ++pos_;
  return true;
}

// ---------------------------------------------------------------------------

void ValueReader<std::string>::read(Reader& r, std::string& out) { out = r.read_string(); }

void ValueReader<bool>::read(Reader& r, bool& out) {
  char c = r.peek();
  if (c != 't' && c != 'f') r.invalid_type("a boolean");
  out = r.read_bool();
}

// Integers are converted, so uint64 values above 2^53 round: 9007199254740993 becomes
// 9007199254740992.
void ValueReader<double>::read(Reader& r, double& out) {
  char c = r.peek();
  if (c != '-' && !(c >= '0' && c <= '9')) r.invalid_type("f64");
  Number n = r.read_number();
  switch (n.kind) {
    case Number::Kind::Unsigned: out = static_cast<double>(n.u); break;
    case Number::Kind::Signed: out = static_cast<double>(n.i); break;
    case Number::Kind::Float: out = n.f; break;
  }
}

// at is taken after peek, so failures point at the number's first byte. A fraction or exponent is
// a type error, such as "invalid type: floating point `1.5`, expected i32". Integers below the
// int64 range were read as floats and fail the same way.
std::int64_t read_signed(Reader& r, std::int64_t lo, std::int64_t hi, std::string_view expectation) {
  char c = r.peek();
  if (c != '-' && !(c >= '0' && c <= '9')) r.invalid_type(expectation);
  std::size_t at = r.offset();
  Number n = r.read_number();
  auto invalid_value = [&] {
    r.fail_at(at, "invalid value: " + describe_number(n) + ", expected " + std::string(expectation));
  };
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.u > static_cast<std::uint64_t>(hi)) invalid_value();
      return static_cast<std::int64_t>(n.u);
    case Number::Kind::Signed:
      if (n.i < lo || n.i > hi) invalid_value();
      return n.i;
    case Number::Kind::Float:
      r.fail_at(at, "invalid type: " + describe_number(n) + ", expected " + std::string(expectation));
  }
  return 0;
}

// fail_at throws, so the Signed case never reaches the Float case. A negative integer is an
// invalid value, while "-0" is read as a float and is therefore an invalid type.
std::uint64_t read_unsigned(Reader& r, std::uint64_t hi, std::string_view expectation) {
  char c = r.peek();
  if (c != '-' && !(c >= '0' && c <= '9')) r.invalid_type(expectation);
  std::size_t at = r.offset();
  Number n = r.read_number();
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.u > hi) {
        r.fail_at(at, "invalid value: " + describe_number(n) + ", expected " + std::string(expectation));
      }
      return n.u;
    case Number::Kind::Signed:
      r.fail_at(at, "invalid value: " + describe_number(n) + ", expected " + std::string(expectation));
    case Number::Kind::Float:
      r.fail_at(at, "invalid type: " + describe_number(n) + ", expected " + std::string(expectation));
  }
  return 0;
}

std::expected<std::optional<std::vector<std::pair<std::string, std::string_view>>>, std::string>
object_members(std::string_view text) {
  Reader r(text);
  try {
    // A top-level value that is not an object is still checked in full, then answered as nullopt.
    if (r.peek() != '{') {
      r.skip_value();
      if (!r.at_end()) r.fail("trailing characters");
      return std::nullopt;
    }
    // Steps past the '{' that peek left pos_ on; the matching advance below steps past the '}'.
    r.advance();
    std::vector<std::pair<std::string, std::string_view>> members;
    std::string key;
    std::size_t key_offset = 0;
    bool first = true;
    while (r.next_object_key(first, key, key_offset)) {
      first = false;
      std::string_view value = r.value_text();
      members.emplace_back(std::move(key), value);
      key.clear();
    }
    r.advance();
    if (!r.at_end()) r.fail("trailing characters");
    // Repeated keys found through a hash of the finished list, so a payload
    // of many keys is read in linear time.
    std::unordered_map<std::string_view, std::size_t> first_at;
    first_at.reserve(members.size());
    std::vector<bool> repeated(members.size(), false);
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto [it, inserted] = first_at.try_emplace(members[i].first, i);
      if (!inserted) {
        // The first occurrence keeps its place but takes the latest value. For a:1,b:2,a:3 the
        // result is (a,"3"),(b,"2").
        members[it->second].second = members[i].second;
        repeated[i] = true;
      }
    }
    // Stable compaction drops the later occurrences and keeps the remaining members in text order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (repeated[i]) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.resize(kept);
    return members;
  } catch (const ReadFailure& f) {
    return std::unexpected(f.message + position_suffix(text, f.offset));
  }
}

std::expected<void, std::string> check_syntax(std::string_view text) {
  Reader r(text);
  try {
    r.skip_value();
    if (!r.at_end()) r.fail("trailing characters");
    return {};
  } catch (const ReadFailure& f) {
    return std::unexpected(f.message + position_suffix(text, f.offset));
  }
}

}  // namespace ostramere::json
