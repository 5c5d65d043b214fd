// The records of a survey layer definition, shared by the definition text
// commands, build plans and bundle manifests: LayerDefinition, its style,
// its fields and their choices, with their JSON readers; a field and its
// choices are written from the same tables. A field is written with id,
// type, label and order always; hint, default, limits and max_media when
// present; required and multi when true; options whenever present, even
// empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json_read.h"
#include "core/json/typed_write.h"

namespace ostramere::forms {

using json::Json;

struct FieldOption {
  std::string value;
  std::string label;
  bool operator==(const FieldOption&) const = default;
};

struct FieldDefinition {
  std::string id;
  std::string type;  // any text; the definition checks judge it
  std::string label;
  std::optional<std::string> hint;
  bool required = false;
  // Any JSON value; a number keeps its kind (unsigned, negative, float).
  std::optional<Json> default_value;
  std::optional<std::uint32_t> maxlen;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::uint32_t> decimal;
  // None and an empty list stay distinct.
  std::optional<std::vector<FieldOption>> options;
  bool multi = false;
  std::optional<std::uint32_t> max_media;
  std::uint32_t order = 0;
  bool operator==(const FieldDefinition&) const = default;
};

struct LayerStyle {
  std::optional<double> stroke_width;
  std::optional<std::int64_t> fill_colour;  // packed ARGB
  std::optional<double> fill_opacity;
  std::optional<bool> show_fill;
  std::optional<double> point_size;
  std::optional<std::string> point_symbol;
  bool operator==(const LayerStyle&) const = default;
};

struct LayerDefinition {
  std::string name;
  std::string table_slug;
  std::string geometry;
  std::vector<FieldDefinition> fields;
  std::optional<std::string> source_form_id;
  std::optional<std::string> source_form_version;
  std::optional<std::int64_t> colour;  // packed ARGB
  std::optional<bool> visible;
  std::optional<double> opacity;
  std::optional<LayerStyle> style;
  std::optional<std::string> label_field;
  bool operator==(const LayerDefinition&) const = default;
};

// A LayerDefinition from a value that arrived already parsed (a command
// argument, a build plan): a repeated key counts with its last value and the
// keys are visited in byte order; the message carries no position.
std::expected<LayerDefinition, std::string> read_layer_definition_value(std::string_view json_text);

// "name" and "description", the two fields every survey layer begins with.
const std::vector<FieldDefinition>& built_in_fields();

}  // namespace ostramere::forms

// Any JSON value, read whole and counted against the nesting limit.
template <>
struct ostramere::json::ValueReader<ostramere::json::Json> {
  static void read(Reader& r, Json& out);
};

template <>
struct ostramere::json::RecordSpec<ostramere::forms::FieldOption> {
  using R = ostramere::forms::FieldOption;
  static constexpr std::string_view name = "FieldOption";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({req<&R::value>("value", written), req<&R::label>("label", written)});
};

template <>
struct ostramere::json::RecordSpec<ostramere::forms::FieldDefinition> {
  using R = ostramere::forms::FieldDefinition;
  static constexpr std::string_view name = "FieldDefinition";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      req<&R::id>("id", written),
      req<&R::type>("type", written),
      req<&R::label>("label", written),
      opt<&R::hint>("hint", written_when_set),
      opt<&R::required>("required", written_when_set),
      opt<&R::default_value>("default", written_when_set),
      opt<&R::maxlen>("maxlen", written_when_set),
      opt<&R::min>("min", written_when_set),
      opt<&R::max>("max", written_when_set),
      opt<&R::decimal>("decimal", written_when_set),
      opt<&R::options>("options", written_when_set),
      opt<&R::multi>("multi", written_when_set),
      opt<&R::max_media>("max_media", written_when_set),
      opt<&R::order>("order", written),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::forms::LayerStyle> {
  using R = ostramere::forms::LayerStyle;
  static constexpr std::string_view name = "LayerStyle";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      opt<&R::stroke_width>("stroke_width"),
      opt<&R::fill_colour>("fill_colour"),
      opt<&R::fill_opacity>("fill_opacity"),
      opt<&R::show_fill>("show_fill"),
      opt<&R::point_size>("point_size"),
      opt<&R::point_symbol>("point_symbol"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::forms::LayerDefinition> {
  using R = ostramere::forms::LayerDefinition;
  static constexpr std::string_view name = "LayerDefinition";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      req<&R::name>("name"),
      req<&R::table_slug>("table_slug"),
      req<&R::geometry>("geometry"),
      opt<&R::fields>("fields"),
      opt<&R::source_form_id>("source_form_id"),
      opt<&R::source_form_version>("source_form_version"),
      opt<&R::colour>("colour"),
      opt<&R::visible>("visible"),
      opt<&R::opacity>("opacity"),
      opt<&R::style>("style"),
      opt<&R::label_field>("label_field"),
  });
};

namespace ostramere::forms {

// Key recognisers shared with the build-plan readers: the field's position
// in declaration order, or the field count for a key that names no field.
inline std::size_t layer_definition_field(std::string_view key) { return json::field_position<LayerDefinition>(key); }
inline std::size_t layer_style_field(std::string_view key) { return json::field_position<LayerStyle>(key); }
inline std::size_t field_definition_field(std::string_view key) { return json::field_position<FieldDefinition>(key); }
inline std::size_t field_option_field(std::string_view key) { return json::field_position<FieldOption>(key); }

}  // namespace ostramere::forms
