// The reader of definition text: comma- or tab-separated field lines under
// "# layer:", "# form:" and "# geometry:" lines. It reads the whole text,
// reports every problem as a diagnostic, and hands back definitions only when
// no diagnostic is an error.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms/definition.h"
#include "core/forms/diagnostics.h"

namespace ostramere::forms {

enum class Separator { comma, tab };

// The longest definition text the commands read, in bytes: far more than
// any form a surveyor fills in, and read in well under a second.
inline constexpr std::size_t kDefinitionTextLimit = 1'048'576;
// The most diagnostics one reading reports. A text with more is too broken
// to show every problem, and the list would cost more than the reading.
inline constexpr std::size_t kDiagnosticLimit = 1000;

struct CsvReadResult {
  std::vector<CsvDefinition> definitions;  // empty whenever a diagnostic is an error
  // By line (none last), then by code; the first kDiagnosticLimit found.
  std::vector<Diagnostic> diagnostics;
  Separator separator = Separator::comma;
};

// The cleaned cells of one trimmed field line (quotes resolved, ends
// trimmed, a formula guard's apostrophe removed), or quote_stray /
// quote_unclosed.
std::expected<std::vector<std::string>, DiagnosticCode> read_cells(std::string_view line, Separator separator);

// Never fails. `default_kind` is the kind of lines before the first header.
// Linear in the length of the text.
CsvReadResult parse_definitions_csv(std::string_view text, DefinitionKind default_kind);

}  // namespace ostramere::forms
