// One field line of definition text: seven cells tested column by column,
// every problem a diagnostic, the field kept only when no error was found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/forms/definition.h"
#include "core/forms/diagnostics.h"
#include "core/forms/name_suffix.h"

namespace ostramere::forms {

// The definition the reader has open, with what its field lines remember.
struct OpenDefinition {
  DefinitionKind kind = DefinitionKind::layer;
  std::optional<std::string> name;
  std::optional<std::uint32_t> header_line;  // none for a headerless definition
  bool geometry_seen = false;
  std::optional<GeometryWord> geometry;
  std::uint32_t field_line_count = 0;
  std::vector<CsvField> fields;
  std::unordered_set<std::string> used_ids;
  // Lower-cased label -> the id written on the line that used it first.
  std::unordered_map<std::string, std::string> used_labels;
  // Where the suggestions for a repeated or invalid id left off.
  SuffixCounter suggestions;
};

// Tests one line's cleaned cells and appends its diagnostics to `out`; the
// field joins `def` when none of them is an error.
void parse_field_line(OpenDefinition& def, const std::vector<std::string>& cells, std::uint32_t line,
                      std::vector<Diagnostic>& out);

}  // namespace ostramere::forms
