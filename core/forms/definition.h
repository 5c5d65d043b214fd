// A form or survey layer definition as definition text carries it: the kind,
// an optional name and geometry, and the field lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms/definition_records.h"

namespace ostramere::forms {

enum class DefinitionKind { layer, form };
enum class GeometryWord { point, line, polygon };

// In their fixed order; the order is the type's number.
enum class FieldType : std::uint8_t { T, TA, N, O, C, D, TM, DT, R, P, V };
inline constexpr std::size_t field_type_count = 11;

std::string_view kind_name(DefinitionKind kind);
std::string_view geometry_name(GeometryWord geometry);
std::string_view field_type_code(FieldType type);
// "T (Text)", "DT (Date & Time)": how messages show a type.
std::string field_type_shown(FieldType type);

// Trimmed, ASCII letters upper-cased, one of the eleven codes.
std::optional<FieldType> parse_field_type(std::string_view cell);
// Trimmed, ASCII letters lower-cased, exactly "point", "line" or "polygon".
std::optional<GeometryWord> parse_geometry_word(std::string_view text);

// One field line as read. The text carries no hint, max_media or order.
struct CsvField {
  std::string id;
  FieldType type = FieldType::T;
  std::string label;
  bool required = false;
  // A text, a float (N), a whole number (R), true or false (C), or a list
  // of texts (O with multi); read from JSON, any value.
  std::optional<Json> default_value;
  std::vector<FieldOption> options;
  std::optional<std::uint32_t> maxlen;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::uint32_t> decimal;
  bool multi = false;
  bool operator==(const CsvField&) const = default;
};

struct CsvDefinition {
  DefinitionKind kind = DefinitionKind::layer;
  std::optional<std::string> name;
  std::optional<GeometryWord> geometry;
  std::vector<CsvField> fields;
  bool operator==(const CsvDefinition&) const = default;
};

// The FieldDefinition of a field read from text, at position `order`.
FieldDefinition compact_field_record(const CsvField& field, std::uint32_t order);

}  // namespace ostramere::forms
