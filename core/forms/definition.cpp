/*
 * Translates between the words of definition text and the field types, geometries and kinds, and
 * turns a CsvField read from text into its FieldDefinition record. The type codes and their
 * display names sit in two arrays indexed by the FieldType number, so both must keep the enum's
 * order.
 */
#include "core/forms/definition.h"

#include <array>

#include "core/base/text.h"

namespace ostramere::forms {

namespace {

// The position is the FieldType value: parse_field_type casts the matching index back to the enum.
constexpr std::array<std::string_view, field_type_count> codes{"T", "TA", "N", "O", "C", "D",
                                                               "TM", "DT", "R", "P", "V"};
constexpr std::array<std::string_view, field_type_count> names{
    "Text", "Text Area", "Numeric", "Options", "Checkbox", "Date", "Time", "Date & Time", "Rating", "Photo", "Video"};

}  // namespace

std::string_view kind_name(DefinitionKind kind) { return kind == DefinitionKind::layer ? "layer" : "form"; }

std::string_view geometry_name(GeometryWord geometry) {
  switch (geometry) {
    case GeometryWord::point: return "point";
    case GeometryWord::line: return "line";
    case GeometryWord::polygon: return "polygon";
  }
  // Reached only for a value outside the three enumerators.
  return "point";
}

std::string_view field_type_code(FieldType type) { return codes[static_cast<std::size_t>(type)]; }

std::string field_type_shown(FieldType type) {
  return std::string(field_type_code(type)) + " (" + std::string(names[static_cast<std::size_t>(type)]) + ")";
}

std::optional<FieldType> parse_field_type(std::string_view cell) {
  // A cell " ta " becomes "TA" and yields FieldType::TA.
  std::string upper = ascii_upper(trim_white(cell));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (upper == codes[i]) return static_cast<FieldType>(i);
  }
  return std::nullopt;
}

std::optional<GeometryWord> parse_geometry_word(std::string_view text) {
  std::string upper = ascii_upper(trim_white(text));
  if (upper == "POINT") return GeometryWord::point;
  if (upper == "LINE") return GeometryWord::line;
  if (upper == "POLYGON") return GeometryWord::polygon;
  return std::nullopt;
}

// Hint and max_media stay unset because the text carries neither.
FieldDefinition compact_field_record(const CsvField& field, std::uint32_t order) {
  FieldDefinition out;
  out.id = field.id;
  out.type = std::string(field_type_code(field.type));
  out.label = field.label;
  out.required = field.required;
  out.default_value = field.default_value;
  out.maxlen = field.maxlen;
  out.min = field.min;
  out.max = field.max;
  out.decimal = field.decimal;
  // Without choices the options stay unset rather than empty, so the written record has no
  // "options" key.
  if (!field.options.empty()) out.options = field.options;
  out.multi = field.multi;
  out.order = order;
  return out;
}

}  // namespace ostramere::forms
