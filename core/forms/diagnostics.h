// Problems found in definition text, and values the writer cannot put into
// it: a fixed code, the severity that belongs to the code, a message for the
// surveyor, and where it applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/typed_write.h"

namespace ostramere::forms {

enum class Severity { Error, Warning };

// The number orders the diagnostics of one line; the name is the serialised form.
enum class DiagnosticCode : std::uint8_t {
  empty,
  name_empty,
  name_too_long,
  name_duplicate,
  geometry_unknown,
  geometry_on_form,
  geometry_after_fields,
  geometry_repeated,
  geometry_missing,
  name_unusable,
  no_fields,
  many_fields,
  quote_unclosed,
  quote_stray,
  columns_too_few,
  columns_ignored,
  value_control,
  value_unrepresentable,
  id_empty,
  id_invalid,
  id_too_long,
  id_reserved,
  id_built_in,
  built_in_skipped,
  id_duplicate,
  type_empty,
  type_unknown,
  label_empty,
  label_too_long,
  label_duplicate,
  required_invalid,
  validations_in_options_column,
  options_missing,
  options_ignored,
  choice_value_empty,
  choice_duplicate,
  validation_malformed,
  validation_repeated,
  validation_unknown,
  validation_not_applicable,
  maxlen_invalid,
  min_invalid,
  max_invalid,
  decimal_invalid,
  multi_invalid,
  min_above_max,
  default_ignored,
  default_not_number,
  default_rating,
  default_checkbox,
  default_date,
  default_time,
  default_date_time,
  default_not_a_choice,
  default_too_long,
  default_below_min,
  default_above_max,
};

inline constexpr std::size_t diagnostic_code_count = 57;

struct Diagnostic {
  std::optional<std::uint32_t> line;  // 1-based line of the text
  std::string message;
  std::optional<std::string> field;  // the id of the field concerned
  Severity severity = Severity::Error;
  DiagnosticCode code = DiagnosticCode::empty;
  bool operator==(const Diagnostic&) const = default;
};

// The only way to make a diagnostic: the severity comes from the code.
Diagnostic new_diagnostic(DiagnosticCode code, std::optional<std::uint32_t> line, std::optional<std::string> field,
                          std::string message);

Severity severity_of(DiagnosticCode code);
std::string_view code_name(DiagnosticCode code);
std::string_view severity_name(Severity severity);

// The catalogue text of a code with its "{}" places filled in order. The
// no_fields text without a name is `form_without_name_has_no_fields`.
std::string diagnostic_message(DiagnosticCode code, const std::vector<std::string>& fillers = {});
inline constexpr std::string_view form_without_name_has_no_fields = "The form has no fields.";

// Sorts by line (diagnostics without a line last), then by code number,
// keeping the order of detection among equals.
void sort_diagnostics(std::vector<Diagnostic>& diagnostics);
bool has_error(const std::vector<Diagnostic>& diagnostics);

}  // namespace ostramere::forms

// A diagnostic as the definition commands answer it: line and field only
// when known.
template <>
struct ostramere::json::RecordSpec<ostramere::forms::Diagnostic> {
  using R = ostramere::forms::Diagnostic;
  static constexpr std::string_view name = "Diagnostic";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field_if_set<&R::line>("line"),
      field_if_set<&R::field>("field"),
      field<&R::severity, NamedBy<ostramere::forms::Severity, &ostramere::forms::severity_name, 2>>("severity"),
      field<&R::code, NamedBy<ostramere::forms::DiagnosticCode, &ostramere::forms::code_name,
                              ostramere::forms::diagnostic_code_count>>("code"),
      field<&R::message>("message"),
  });
};
