// The writer of definition text: one canonical, comma-separated text per
// definition that the reader reads back the same, the conversion of a
// LayerDefinition into a definition, and the write check with read-back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/forms/definition.h"
#include "core/forms/diagnostics.h"

namespace ostramere::forms {

// Header lines, then one line of seven cells per field. A cell that a
// spreadsheet would take for a formula gets an apostrophe in front; a cell
// with a comma or a double quote is quoted. Control characters in names
// and cells are written as spaces, so a value never starts a new line.
std::string render_form_csv(const CsvDefinition& definition);

// The fields to write, in writing order: plain built-in fields left out,
// the rest sorted stably by `order`.
std::vector<std::reference_wrapper<const FieldDefinition>> order_fields(const std::vector<FieldDefinition>& fields);

struct LayerConversion {
  CsvDefinition definition;
  std::vector<std::string> problems;  // one per field whose type is not a code
};
LayerConversion definition_from_layer(const LayerDefinition& layer);

// The layer as text; fields whose type is not a code are left out silently.
std::string layer_to_csv_text(const LayerDefinition& layer);

struct WriteCheck {
  std::vector<Diagnostic> diagnostics;   // no line; the field's id, if any
  std::optional<CsvDefinition> definition;  // as read back, when no error
};
// Refuses values the text cannot carry (control characters; ":" or "|"
// inside choices, "|" in defaults), else renders and reads the text back.
WriteCheck write_definition_csv(const CsvDefinition& definition);

// "Line {}: {}", or 'Field "{}": {}', or the message alone.
std::string error_location_prefix(const Diagnostic& diagnostic);

}  // namespace ostramere::forms
