// Typed values written as JSON, and the shape each type has on the wire.
//
// A record that is written declares its fields once, in its RecordSpec (the
// table the reader uses), with the builders below: `field` (always written),
// `field_if_set` (written only when it holds a value, or is true), or, for a
// record that is read as well, `req`/`opt` with a writing rule. `to_value`
// writes any such value through json_write's number writer, and `shape_of`
// describes it for the page, whose types are generated from these shapes:
// the writer and the page's type follow from the one table.
//
// A shape is a JSON value:
//   "string", "integer", "number", "boolean", "null", "json" (any value),
//   {"array": S}, {"tuple": [S, ...]}, {"map": S} (an object keyed by text),
//   {"nullable": S}, {"enum": ["a", ...]} (one of these texts),
//   {"union": [S, ...]} (any one of these shapes),
//   {"record": "Name"} (a record the ShapeBook lists once).
// A record's entry in the book: {"name": "Name", "fields": [{"key": "k",
// "type": S, "optional": bool}, ...]} in key order, where optional means
// that the key may be absent.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/json_read.h"
#include "core/json/json_write.h"

namespace ostramere::json {

// The records met while describing values, each listed once, in the order
// they were first met.
class ShapeBook {
 public:
  // {"record": name}; the record's fields are described the first time.
  Json record(std::string_view name, const void* type, Json (*fields)(ShapeBook&));
  // [{"name": ..., "fields": [...]}, ...].
  Json records() const;
  // One sentence per name that two different types use.
  const std::vector<std::string>& clashes() const { return clashes_; }

 private:
  struct Entry {
    std::string name;
    const void* type;
    Json fields;
  };
  std::vector<Entry> entries_;
  std::vector<std::string> clashes_;
};

template <class T>
const void* type_identity() {
  static const char tag = 0;
  return &tag;
}

// Specialise for further types: static Json write(const T&) and
// static Json shape(ShapeBook&).
template <class T, class = void>
struct ValueWriter;

template <class T>
Json to_value(const T& value) {
  return ValueWriter<T>::write(value);
}

// A record written once and then dropped gives up its free JSON (a GeoJSON
// of millions of positions) instead of having it copied.
template <class T>
  requires(!std::is_lvalue_reference_v<T>)
Json to_value(T&& value) {
  if constexpr (requires { ValueWriter<T>::take(value); }) {
    return ValueWriter<T>::take(value);
  } else {
    return ValueWriter<T>::write(value);
  }
}

template <class T>
Json shape_of(ShapeBook& book) {
  return ValueWriter<T>::shape(book);
}

// The compact text of a value, as sent in replies and event payloads.
template <class T>
std::string write_value(const T& value) {
  return write(to_value(value));
}

template <>
struct ValueWriter<std::string> {
  static Json write(const std::string& v) { return Json(v); }
  static Json shape(ShapeBook&) { return "string"; }
};
template <>
struct ValueWriter<std::string_view> {
  static Json write(std::string_view v) { return Json(std::string(v)); }
  static Json shape(ShapeBook&) { return "string"; }
};
template <>
struct ValueWriter<bool> {
  static Json write(bool v) { return Json(v); }
  static Json shape(ShapeBook&) { return "boolean"; }
};
template <class T>
struct ValueWriter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Json write(T v) { return Json(v); }
  static Json shape(ShapeBook&) { return "integer"; }
};
// A double that is not finite is written null.
template <class T>
struct ValueWriter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static Json write(T v) { return number_or_null(static_cast<double>(v)); }
  static Json shape(ShapeBook&) { return "number"; }
};
template <>
struct ValueWriter<std::nullptr_t> {
  static Json write(std::nullptr_t) { return Json(nullptr); }
  static Json shape(ShapeBook&) { return "null"; }
};
// Free JSON (GeoJSON, manifests as read): any value.
template <>
struct ValueWriter<Json> {
  static Json write(const Json& v) { return v; }
  static Json shape(ShapeBook&) { return "json"; }
};

template <class T>
struct ValueWriter<std::optional<T>> {
  static Json write(const std::optional<T>& v) { return v ? to_value(*v) : Json(nullptr); }
  static Json shape(ShapeBook& book) { return Json::object({{"nullable", shape_of<T>(book)}}); }
};

template <class T>
struct ValueWriter<std::vector<T>> {
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(to_value(item));
    return out;
  }
  static Json shape(ShapeBook& book) { return Json::object({{"array", shape_of<T>(book)}}); }
};

// A fixed-length array such as a bounding box [west, south, east, north].
template <class T, std::size_t N>
struct ValueWriter<std::array<T, N>> {
  static Json write(const std::array<T, N>& v) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(to_value(item));
    return out;
  }
  static Json shape(ShapeBook& book) {
    Json items = Json::array();
    for (std::size_t i = 0; i < N; ++i) items.push_back(shape_of<T>(book));
    return Json::object({{"tuple", std::move(items)}});
  }
};

template <class A, class B>
struct ValueWriter<std::pair<A, B>> {
  static Json write(const std::pair<A, B>& v) { return Json::array({to_value(v.first), to_value(v.second)}); }
  static Json shape(ShapeBook& book) {
    return Json::object({{"tuple", Json::array({shape_of<A>(book), shape_of<B>(book)})}});
  }
};

// Maps are written in byte order of their keys.
template <class T>
struct ValueWriter<std::map<std::string, T>> {
  static Json write(const std::map<std::string, T>& v) {
    Json out = Json::object();
    for (const auto& [key, item] : v) out.emplace(key, to_value(item));
    return out;
  }
  static Json shape(ShapeBook& book) { return Json::object({{"map", shape_of<T>(book)}}); }
};

// Text-named choices are written by the names their EnumSpec gives.
template <class E>
struct ValueWriter<E, std::enable_if_t<std::is_enum_v<E>>> {
  static Json write(E v) {
    for (const auto& [text, value] : EnumSpec<E>::variants) {
      if (value == v) return Json(std::string(text));
    }
    return Json(nullptr);
  }
  static Json shape(ShapeBook&) {
    Json names = Json::array();
    for (const auto& variant : EnumSpec<E>::variants) names.push_back(std::string(variant.first));
    return Json::object({{"enum", std::move(names)}});
  }
};

// A text member that holds one of a fixed list of texts (the list an array
// of std::string_view with static storage).
template <const auto& Texts>
struct OneOf {
  static Json write(const std::string& v) { return Json(v); }
  static Json shape(ShapeBook&) {
    Json names = Json::array();
    for (std::string_view text : Texts) names.push_back(std::string(text));
    return Json::object({{"enum", std::move(names)}});
  }
};

// An enum written by its name function; its values are 0..Count-1.
template <class E, std::string_view (*Name)(E), std::size_t Count>
struct NamedBy {
  static Json write(E v) { return Json(std::string(Name(v))); }
  static Json shape(ShapeBook&) {
    Json names = Json::array();
    for (std::size_t i = 0; i < Count; ++i) names.push_back(std::string(Name(static_cast<E>(i))));
    return Json::object({{"enum", std::move(names)}});
  }
};

// ---------------------------------------------------------------------------
// Records.

template <class R>
constexpr bool every_field_written() {
  for (const auto& f : RecordSpec<R>::fields) {
    if (!f.writes) return false;
  }
  return true;
}

template <class R>
constexpr bool keys_unique() {
  const auto& fields = RecordSpec<R>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (std::size_t j = i + 1; j < fields.size(); ++j) {
      if (fields[i].key == fields[j].key) return false;
    }
  }
  return true;
}

template <class R>
Json record_fields_shape(ShapeBook& book) {
  Json fields = Json::array();
  for (const auto& f : RecordSpec<R>::fields) {
    fields.push_back(Json::object(
        {{"key", std::string(f.key)}, {"type", f.shape(book)}, {"optional", f.present != nullptr}}));
  }
  return fields;
}

template <class R>
struct ValueWriter<R, std::enable_if_t<is_record<R>::value>> {
  static_assert(every_field_written<R>(), "a record that is only read has no writer");
  static_assert(keys_unique<R>(), "a record names a key twice");
  static Json write(const R& r) {
    Json out = empty_record();
    for (const auto& f : RecordSpec<R>::fields) {
      if (f.present != nullptr && !f.present(r)) continue;
      out.emplace(std::string(f.key), f.value(r));
    }
    return out;
  }
  static Json take(R& r) {
    Json out = empty_record();
    for (const auto& f : RecordSpec<R>::fields) {
      if (f.present != nullptr && !f.present(r)) continue;
      out.emplace(std::string(f.key), f.take != nullptr ? f.take(r) : f.value(r));
    }
    return out;
  }
  // Room for every member at once: the ordered map copies, not moves, its
  // members when it grows, which for free JSON is the whole tree.
  static Json empty_record() {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(RecordSpec<R>::fields.size());
    return out;
  }
  static Json shape(ShapeBook& book) {
    return book.record(RecordSpec<R>::name, type_identity<R>(), &record_fields_shape<R>);
  }
};

// ---------------------------------------------------------------------------
// Field builders.

template <auto M>
using member_class_t = typename detail::member_traits<decltype(M)>::klass;
template <auto M>
using member_type_t = typename detail::member_traits<decltype(M)>::type;

// A field that is always written (an empty optional as null). W writes a
// member whose wire form is not its type's own.
template <auto M, class W = ValueWriter<member_type_t<M>>>
constexpr FieldSpec<member_class_t<M>> field(std::string_view key) {
  using C = member_class_t<M>;
  FieldSpec<C> f{key, false, nullptr, false, [](const C& c) -> Json { return W::write(c.*M); }, nullptr, &W::shape};
  f.writes = true;
  if constexpr (std::is_same_v<member_type_t<M>, Json> && std::is_same_v<W, ValueWriter<Json>>) {
    f.take = [](C& c) -> Json { return std::move(c.*M); };
  }
  return f;
}

template <class T>
struct set_value_type {
  using type = T;
};
template <class T>
struct set_value_type<std::optional<T>> {
  using type = T;
};

// A field that is written only when it is set: an optional that holds a
// value (written as the value, by W), or a flag that is true.
template <auto M, class W = ValueWriter<typename set_value_type<member_type_t<M>>::type>>
constexpr FieldSpec<member_class_t<M>> field_if_set(std::string_view key) {
  using C = member_class_t<M>;
  using T = member_type_t<M>;
  FieldSpec<C> f{};
  if constexpr (is_optional<T>::value) {
    f = {key,  false, nullptr, false, [](const C& c) -> Json { return W::write(*(c.*M)); },
         [](const C& c) { return (c.*M).has_value(); }, &W::shape};
  } else {
    static_assert(std::is_same_v<T, bool>, "only an optional or a flag is written when set");
    f = {key,  false, nullptr, false, [](const C&) -> Json { return Json(true); },
         [](const C& c) { return c.*M; }, &ValueWriter<bool>::shape};
  }
  f.writes = true;
  return f;
}

// The writing rules of a field that is read as well.
struct Written {};
inline constexpr Written written{};
struct WrittenWhenSet {};
inline constexpr WrittenWhenSet written_when_set{};

namespace detail {
template <class C>
constexpr FieldSpec<C> with_reading(FieldSpec<C> writing, const FieldSpec<C>& reading) {
  writing.required = reading.required;
  writing.read = reading.read;
  writing.nullable = reading.nullable;
  writing.reads = reading.reads;
  return writing;
}
}  // namespace detail

template <auto M>
constexpr FieldSpec<member_class_t<M>> req(std::string_view key, Written) {
  return detail::with_reading(field<M>(key), req<M>(key));
}
template <auto M>
constexpr FieldSpec<member_class_t<M>> opt(std::string_view key, Written) {
  return detail::with_reading(field<M>(key), opt<M>(key));
}
template <auto M>
constexpr FieldSpec<member_class_t<M>> opt(std::string_view key, WrittenWhenSet) {
  return detail::with_reading(field_if_set<M>(key), opt<M>(key));
}

}  // namespace ostramere::json
