// The one reader of JSON records: command arguments, build plans, job files
// and manifests all go through it, so they share one set of rules and one set
// of messages.
//
// Rules, in short:
// - integer fields take only numbers written without fraction or exponent;
//   f64 fields take any number; text fields take only strings;
// - records read from an object (keys in text order, unknown keys skipped
//   whatever they hold, a repeated known key fails even after a null) or from
//   an array holding the fields in declaration order;
// - optional fields may be absent or null; lists may be absent but not null;
// - arrays and objects nest at most 127 levels deep (a value skipped under an
//   unknown key does not count);
// - a message read from a whole text ends with " at line {} column {}".
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ostramere::json {

using Json = nlohmann::ordered_json;
class ShapeBook;

// A failed reading: the message and the byte offset where it was found.
struct ReadFailure {
  std::string message;
  std::size_t offset = 0;
};

// A JSON number as the reader saw it.
struct Number {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// A JSON value kept as its exact text, for records that carry free JSON
// (GeoJSON, style objects) to be read by another parser later.
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};

// Pull reader over one JSON text. Failures throw ReadFailure; the public
// entry points below turn them into values.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_ws();
  // The next significant byte, or 0 at the end of the text.
  char peek();
  std::size_t offset() const { return pos_; }
  bool at_end();
  void advance() { ++pos_; }

  [[noreturn]] void fail(std::string message) const { throw ReadFailure{std::move(message), pos_}; }
  [[noreturn]] void fail_at(std::size_t offset, std::string message) const {
    throw ReadFailure{std::move(message), offset};
  }
  // "invalid type: {found}, expected {expected}" for the value that starts here.
  [[noreturn]] void invalid_type(std::string_view expected);

  void enter();  // one nesting level deeper; fails past the limit
  void leave() { ++remaining_depth_; }

  std::string read_string();
  Number read_number();
  bool read_bool();
  void read_null();
  // Skips one well-formed value of any depth without using the stack.
  void skip_value();
  // Skips one value and answers its exact text.
  std::string_view value_text();

  // Separators inside arrays and objects. `first` tells whether an element
  // was read before; answers false at the closing bracket.
  bool next_array_element(bool first);
  bool next_object_key(bool first, std::string& key, std::size_t& key_offset);

  // What the value starting here is, for type errors: "null", "boolean `true`",
  // "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
  std::string describe_value();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
};

// "invalid length {}, expected {}".
std::string fmt_invalid_length(std::size_t found, const std::string& expected);
// Formats how a float is named inside messages ("1.0", "1.5", "1e30").
std::string float_text(double value);
std::string describe_number(const Number& n);
// Rust-like debug quoting of a text for messages: "a\"b".
std::string debug_quoted(std::string_view text);
// " at line {} column {}" for a byte offset of a text.
std::string position_suffix(std::string_view text, std::size_t offset);

// ---------------------------------------------------------------------------
// Typed values. Specialise ValueReader<T> for further types; records declare
// a RecordSpec<T> instead.

template <class T, class = void>
struct ValueReader;

// One field of a record: how it is read and, for a record that is written
// too (typed_write.h), how it is written and what it looks like on the wire.
template <class R>
struct FieldSpec {
  std::string_view key;
  bool required;
  void (*read)(Reader&, R&);  // none: the field is never read
  bool nullable;              // an explicit null is accepted (optional fields)
  Json (*value)(const R&) = nullptr;       // none: the field is never written
  bool (*present)(const R&) = nullptr;     // none: always written; else only when it answers true
  Json (*shape)(ShapeBook&) = nullptr;
  Json (*take)(R&) = nullptr;              // free JSON moved out of a record that is written once
  // Whether the builders set `read`, and `value` with `shape`. The checks
  // that every field is read or written look at these: a sanitizer build
  // does not take a function's address for a non-null constant.
  bool reads = false;
  bool writes = false;
};

// Specialise for a record type:
//   template <> struct RecordSpec<RowQuery> {
//     static constexpr std::string_view name = "RowQuery";
//     static constexpr auto fields = std::to_array<FieldSpec<RowQuery>>({
//         req<&RowQuery::page>("page"), opt<&RowQuery::sort>("sort")});
//   };
// A record that is written lists its fields with the writing builders of
// typed_write.h instead (`field`, `field_if_set`, or `req`/`opt` with a
// writing rule when it is read as well): one table for both directions.
template <class R>
struct RecordSpec;

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordSpec<T>::fields)>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
void read_value(Reader& r, T& out) {
  ValueReader<T>::read(r, out);
}

namespace detail {
template <class M>
struct member_traits;
template <class C, class T>
struct member_traits<T C::*> {
  using klass = C;
  using type = T;
};
}  // namespace detail

// A field that must be present (it may still be an optional<> that takes null).
template <auto M>
constexpr FieldSpec<typename detail::member_traits<decltype(M)>::klass> req(std::string_view key) {
  using C = typename detail::member_traits<decltype(M)>::klass;
  using T = typename detail::member_traits<decltype(M)>::type;
  FieldSpec<C> f{key, true, [](Reader& r, C& c) { read_value(r, c.*M); }, is_optional<T>::value};
  f.reads = true;
  return f;
}
// A field that may be absent; it then keeps its default member value.
template <auto M>
constexpr FieldSpec<typename detail::member_traits<decltype(M)>::klass> opt(std::string_view key) {
  using C = typename detail::member_traits<decltype(M)>::klass;
  using T = typename detail::member_traits<decltype(M)>::type;
  FieldSpec<C> f{key, false, [](Reader& r, C& c) { read_value(r, c.*M); }, is_optional<T>::value};
  f.reads = true;
  return f;
}

template <class R>
constexpr bool every_field_read() {
  for (const auto& f : RecordSpec<R>::fields) {
    if (!f.reads) return false;
  }
  return true;
}

template <class R>
void read_record(Reader& r, R& out) {
  using Spec = RecordSpec<R>;
  static_assert(every_field_read<R>(), "a record that is only written has no reader");
  constexpr std::size_t n = Spec::fields.size();
  const std::string expectation = "struct " + std::string(Spec::name);
  r.skip_ws();
  char c = r.peek();
  if (c == '{') {
    r.enter();
    r.advance();
    std::array<bool, n> seen{};
    std::string key;
    std::size_t key_offset = 0;
    bool first = true;
    while (r.next_object_key(first, key, key_offset)) {
      first = false;
      std::size_t index = n;
      for (std::size_t i = 0; i < n; ++i) {
        if (Spec::fields[i].key == key) {
          index = i;
          break;
        }
      }
      if (index == n) {
        r.skip_value();
        continue;
      }
      if (seen[index]) r.fail_at(key_offset, "duplicate field `" + key + "`");
      Spec::fields[index].read(r, out);
      seen[index] = true;
    }
    std::size_t close = r.offset();
    r.advance();
    for (std::size_t i = 0; i < n; ++i) {
      if (Spec::fields[i].required && !seen[i]) {
        r.fail_at(close, "missing field `" + std::string(Spec::fields[i].key) + "`");
      }
    }
    r.leave();
    return;
  }
  if (c == '[') {
    r.enter();
    r.advance();
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!r.next_array_element(i == 0)) {
        for (std::size_t j = i; j < n; ++j) {
          if (Spec::fields[j].required) {
            r.fail(fmt_invalid_length(count, expectation + " with " + std::to_string(n) +
                                                 (n == 1 ? " element" : " elements")));
          }
        }
        r.advance();
        r.leave();
        return;
      }
      Spec::fields[i].read(r, out);
      ++count;
    }
    if (r.next_array_element(n == 0)) {
      r.fail("trailing characters");
    }
    r.advance();
    r.leave();
    return;
  }
  r.invalid_type(expectation);
}

template <class T>
struct ValueReader<T, std::enable_if_t<is_record<T>::value>> {
  static void read(Reader& r, T& out) { read_record(r, out); }
};

template <>
struct ValueReader<std::string> {
  static void read(Reader& r, std::string& out);
};
template <>
struct ValueReader<bool> {
  static void read(Reader& r, bool& out);
};
template <>
struct ValueReader<double> {
  static void read(Reader& r, double& out);
};
template <>
struct ValueReader<RawJson> {
  static void read(Reader& r, RawJson& out) { out.text = std::string(r.value_text()); }
};

std::int64_t read_signed(Reader& r, std::int64_t lo, std::int64_t hi, std::string_view expectation);
std::uint64_t read_unsigned(Reader& r, std::uint64_t hi, std::string_view expectation);

template <class T>
constexpr std::string_view integer_expectation() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

template <class T>
struct ValueReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void read(Reader& r, T& out) {
    if constexpr (std::is_unsigned_v<T>) {
      out = static_cast<T>(read_unsigned(r, std::numeric_limits<T>::max(), integer_expectation<T>()));
    } else {
      out = static_cast<T>(read_signed(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                       integer_expectation<T>()));
    }
  }
};

template <class T>
struct ValueReader<std::optional<T>> {
  static void read(Reader& r, std::optional<T>& out) {
    r.skip_ws();
    if (r.peek() == 'n') {
      r.read_null();
      out.reset();
      return;
    }
    T value{};
    read_value(r, value);
    out = std::move(value);
  }
};

template <class T>
struct ValueReader<std::vector<T>> {
  static void read(Reader& r, std::vector<T>& out) {
    r.skip_ws();
    if (r.peek() != '[') r.invalid_type("a sequence");
    r.enter();
    r.advance();
    out.clear();
    bool first = true;
    while (r.next_array_element(first)) {
      first = false;
      T value{};
      read_value(r, value);
      out.push_back(std::move(value));
    }
    r.advance();
    r.leave();
  }
};

// A fixed-length array such as a map centre [lon, lat].
template <class T, std::size_t N>
struct ValueReader<std::array<T, N>> {
  static void read(Reader& r, std::array<T, N>& out) {
    r.skip_ws();
    const std::string expectation = "an array of length " + std::to_string(N);
    if (r.peek() != '[') r.invalid_type(expectation);
    r.enter();
    r.advance();
    for (std::size_t i = 0; i < N; ++i) {
      if (!r.next_array_element(i == 0)) r.fail(fmt_invalid_length(i, expectation));
      read_value(r, out[i]);
    }
    if (r.next_array_element(N == 0)) r.fail("trailing characters");
    r.advance();
    r.leave();
  }
};

template <class A, class B>
struct ValueReader<std::pair<A, B>> {
  static void read(Reader& r, std::pair<A, B>& out) {
    r.skip_ws();
    const std::string expectation = "a tuple of size 2";
    if (r.peek() != '[') r.invalid_type(expectation);
    r.enter();
    r.advance();
    if (!r.next_array_element(true)) r.fail(fmt_invalid_length(0, expectation));
    read_value(r, out.first);
    if (!r.next_array_element(false)) r.fail(fmt_invalid_length(1, expectation));
    read_value(r, out.second);
    if (r.next_array_element(false)) r.fail("trailing characters");
    r.advance();
    r.leave();
  }
};

// Maps keep their keys in byte order.
template <class T>
struct ValueReader<std::map<std::string, T>> {
  static void read(Reader& r, std::map<std::string, T>& out) {
    r.skip_ws();
    if (r.peek() != '{') r.invalid_type("a map");
    r.enter();
    r.advance();
    out.clear();
    std::string key;
    std::size_t key_offset = 0;
    bool first = true;
    while (r.next_object_key(first, key, key_offset)) {
      first = false;
      T value{};
      read_value(r, value);
      out.insert_or_assign(key, std::move(value));
    }
    r.advance();
    r.leave();
  }
};

// Text-named choices ("layer" or "form"). Specialise EnumSpec<E> with
//   static constexpr std::array<std::pair<std::string_view, E>, N> variants;
template <class E>
struct EnumSpec;

std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names);

template <class E>
struct ValueReader<E, std::enable_if_t<std::is_enum_v<E>>> {
  static void read(Reader& r, E& out) {
    r.skip_ws();
    if (r.peek() != '"') r.invalid_type("variant identifier");
    std::size_t at = r.offset();
    std::string name = r.read_string();
    for (const auto& [text, value] : EnumSpec<E>::variants) {
      if (text == name) {
        out = value;
        return;
      }
    }
    std::vector<std::string_view> names;
    for (const auto& v : EnumSpec<E>::variants) names.push_back(v.first);
    r.fail_at(at, unknown_variant(name, names));
  }
};

// A key recogniser: the position of the record's field that `key` names
// exactly, or the field count when it names none.
template <class R>
std::size_t field_position(std::string_view key) {
  const auto& fields = RecordSpec<R>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return i;
  }
  return fields.size();
}

// ---------------------------------------------------------------------------
// Entry points.

// Reads a whole text as one T; the message of a failure ends with the
// position (" at line {} column {}").
template <class T>
std::expected<T, std::string> from_text(std::string_view text) {
  Reader r(text);
  try {
    T value{};
    read_value(r, value);
    if (!r.at_end()) r.fail("trailing characters");
    return value;
  } catch (const ReadFailure& f) {
    return std::unexpected(f.message + position_suffix(text, f.offset));
  }
}

// Reads one value that is a part of a larger message (a command argument):
// the message carries no position.
template <class T>
std::expected<T, std::string> from_value_text(std::string_view text) {
  Reader r(text);
  try {
    T value{};
    read_value(r, value);
    return value;
  } catch (const ReadFailure& f) {
    return std::unexpected(f.message);
  }
}

// The members of a top-level object as (key, exact value text), in text
// order; a repeated key keeps its last value. Not an object: none.
std::expected<std::optional<std::vector<std::pair<std::string, std::string_view>>>, std::string>
object_members(std::string_view text);

// Checks that a text is one well-formed JSON value; the message has the position.
std::expected<void, std::string> check_syntax(std::string_view text);

}  // namespace ostramere::json
