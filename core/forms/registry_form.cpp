/*
 * Reads a survey app's JSON form leniently. Every value is wrapped in Loose, whose ValueReader
 * peeks at the next character and skips a value of the wrong kind instead of failing. RecordSpec
 * gives the json reader the optional keys of FieldEntry and FormEntry. read_registry_form then
 * drops unusable field entries and defaults required to false.
 */
#include "core/forms/registry_form.h"

#include <type_traits>

#include "core/json/json_read.h"
#include "core/json/parsed_value.h"

namespace ostramere::forms {

namespace {

// A value kept only when it is of the expected kind; any other value is
// skipped and leaves it empty.
template <class T>
struct Loose {
  std::optional<T> value;
};

template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::true_type {};

struct FieldEntry {
  Loose<std::string> id;
  Loose<std::string> type;
  Loose<std::string> label;
  Loose<bool> required;
};

struct FormEntry {
  Loose<std::vector<Loose<FieldEntry>>> fields;
  Loose<std::string> label_field;
};

}  // namespace

}  // namespace ostramere::forms

namespace ostramere::json {

template <class T>
struct ValueReader<forms::Loose<T>> {
  // The kind is decided by the first character: '"' for text, t or f for a bool, '[' for a list,
  // '{' for anything else. A number or null is therefore skipped, so "required": 1 reads as false.
  static bool expected_kind(char c) {
    if constexpr (std::is_same_v<T, std::string>) return c == '"';
    else if constexpr (std::is_same_v<T, bool>) return c == 't' || c == 'f';
    else if constexpr (forms::is_list<T>::value) return c == '[';
    else return c == '{';
  }
  static void read(Reader& r, forms::Loose<T>& out) {
    r.skip_ws();
    if (!expected_kind(r.peek())) {
      // Skipping consumes the whole value, so the keys that follow still read.
      r.skip_value();
      out.value.reset();
      return;
    }
    T value{};
    // Nested Loose elements apply the same tolerance to each list entry.
    read_value(r, value);
    out.value = std::move(value);
  }
};

template <>
struct RecordSpec<forms::FieldEntry> {
  using R = forms::FieldEntry;
  static constexpr std::string_view name = "FieldEntry";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      opt<&R::id>("id"),
      opt<&R::type>("type"),
      opt<&R::label>("label"),
      opt<&R::required>("required"),
  });
};

template <>
struct RecordSpec<forms::FormEntry> {
  using R = forms::FormEntry;
  static constexpr std::string_view name = "FormEntry";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      opt<&R::fields>("fields"),
      opt<&R::label_field>("label_field"),
  });
};

}  // namespace ostramere::json

namespace ostramere::forms {

std::optional<RegistryForm> read_registry_form(std::string_view definition_text) {
  auto read = json::from_value_text<Loose<FormEntry>>(json::as_parsed_value(definition_text));
  // None when the read fails or the top-level value is not an object.
  if (!read || !read->value) return std::nullopt;
  RegistryForm form;
  form.label_field = std::move(read->value->label_field.value);
  // A missing fields list, or one of the wrong kind, reads as empty.
  for (auto& entry : read->value->fields.value.value_or(std::vector<Loose<FieldEntry>>{})) {
    if (!entry.value || !entry.value->id.value) continue;
    FieldEntry& field = *entry.value;
    form.fields.push_back({std::move(*field.id.value), std::move(field.type.value), std::move(field.label.value),
                           field.required.value.value_or(false)});
  }
  return form;
}

}  // namespace ostramere::forms
