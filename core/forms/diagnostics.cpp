/*
 * Holds the catalogue of diagnostic codes: for each code its serialised name, its severity and its
 * message template, in one array indexed by the code number. new_diagnostic takes the severity
 * from this catalogue, and diagnostic_message fills the "{}" places of a template with its
 * fillers. sort_diagnostics orders a collected list by line and code, and has_error tells whether
 * any entry is an error. The rows must follow the DiagnosticCode enum exactly, because a shifted
 * row would pair every later code with the wrong name, severity and text. A list longer than
 * diagnostic_code_count fails to compile. A shorter one compiles and leaves the trailing entries
 * value-initialised, with empty names and texts.
 */
#include "core/forms/diagnostics.h"

#include <algorithm>
#include <array>

namespace ostramere::forms {

namespace {

// name is what code_name returns and what a serialised diagnostic carries as its code.
struct CatalogueEntry {
  std::string_view name;
  Severity severity;
  std::string_view text;
};

// Short aliases keep each catalogue row on one line.
constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

// Index = code number.
constexpr std::array<CatalogueEntry, diagnostic_code_count> catalogue{{
    {"empty", E, R"(There is nothing to read: the text has no field lines and no "# layer:" or "# form:" header.)"},
    {"name_empty", E, R"("# {}:" needs a name after the colon.)"},
    {"name_too_long", E, "The name is longer than {} characters."},
    {"name_duplicate", E, R"(Another definition in this text is already called "{}".)"},
    {"geometry_unknown", E, R"("{}" is not a geometry: write point, line or polygon.)"},
    {"geometry_on_form", E, R"(A form has no geometry: remove this line, or write "# layer:" instead of "# form:".)"},
    {"geometry_after_fields", E, R"("# geometry:" must come before the first field of its layer.)"},
    {"geometry_repeated", E, "The geometry is given twice for the same layer."},
    {"geometry_missing", E,
     R"(The layer "{}" has no geometry: add "# geometry: point", "line" or "polygon" under its "# layer:" line.)"},
    {"name_unusable", E, R"(The layer name "{}" has no letter or digit to make a table name from.)"},
    {"no_fields", E, R"(The form "{}" has no fields.)"},
    {"many_fields", W, "This definition has {} fields; a form with more than {} is hard to fill in on a phone."},
    {"quote_unclosed", E, "A double quote opens a value that is never closed."},
    {"quote_stray", E, R"(Text follows a closing double quote; a double quote inside a quoted value is written twice ("").)"},
    {"columns_too_few", E, "A field line needs at least three columns (id, type, label); this one has {}."},
    {"columns_ignored", W, "Only seven columns are read; the text after the seventh is ignored."},
    {"value_control", E, "A value may not contain a tab or a line break."},
    {"value_unrepresentable", E,
     R"("{}" cannot be written in the CSV: a choice value may not contain : or |, and a choice label or a default may not contain |.)"},
    {"id_empty", E, "The field id is empty."},
    {"id_invalid", E,
     R"(The field id "{}" must start with a lower-case letter and use only a-z, 0-9 and _: write "{}" instead.)"},
    {"id_too_long", E, R"(The field id "{}" is longer than {} characters.)"},
    {"id_reserved", E, R"("{}" is reserved: the app writes a column of that name itself. Choose another id.)"},
    {"id_built_in", E, R"("{}" is built into every layer: delete this line, or choose another id for a field of your own.)"},
    {"built_in_skipped", W, R"("{}" is built into every layer, so this line was skipped.)"},
    {"id_duplicate", E, R"(Another field already has the id "{}": write "{}" instead.)"},
    {"type_empty", E, "The type is empty: write one of T, TA, N, O, C, D, TM, DT, R, P, V."},
    {"type_unknown", E, R"("{}" is not a field type: write one of T, TA, N, O, C, D, TM, DT, R, P, V.)"},
    {"label_empty", E, "The label is empty: write what the surveyor will see above the field."},
    {"label_too_long", E, "The label is longer than {} characters."},
    {"label_duplicate", W, R"(The field "{}" has the same label; surveyors will not tell the two apart.)"},
    {"required_invalid", E,
     R"("{}" is not a required flag: write Y for a required field, or N or nothing for an optional one.)"},
    {"validations_in_options_column", E,
     R"("{}" is in the sixth column, which holds choices; validations go in the seventh: add an empty column before it.)"},
    {"options_missing", E, "An options field (O) needs its choices in the sixth column, written value:Label|value:Label."},
    {"options_ignored", W, "Only an options field (O) has choices; the sixth column is ignored for a field of type {}."},
    {"choice_value_empty", E, "Choice {} has no value before its colon."},
    {"choice_duplicate", E, R"(The choice value "{}" is given twice.)"},
    {"validation_malformed", E, R"("{}" is not written key=value.)"},
    {"validation_repeated", E, R"("{}" is given twice.)"},
    {"validation_unknown", W, R"("{}" is not a validation (maxlen, min, max, decimal, multi); it is ignored.)"},
    {"validation_not_applicable", W, R"("{}" has no effect on a field of type {}; it is ignored.)"},
    {"maxlen_invalid", E, R"(maxlen must be a whole number from 1 to {}; "{}" is not.)"},
    {"min_invalid", E, R"(min must be a number, such as 0 or 2.5; "{}" is not.)"},
    {"max_invalid", E, R"(max must be a number, such as 100 or 2.5; "{}" is not.)"},
    {"decimal_invalid", E, R"(decimal must be a whole number from 0 to {}; "{}" is not.)"},
    {"multi_invalid", E, R"(multi must be true or false; "{}" is not.)"},
    {"min_above_max", E, "min ({}) is greater than max ({})."},
    {"default_ignored", W, R"(A field of type {} has no default; "{}" is ignored.)"},
    {"default_not_number", E,
     R"(The default "{}" is not a number: write digits, with a full stop for decimals, such as 2.5.)"},
    {"default_rating", E, R"(A rating default is a whole number from 1 to 5; "{}" is not.)"},
    {"default_checkbox", E, R"(A checkbox default is true or false; "{}" is not.)"},
    {"default_date", E, R"(A date default is written YYYY-MM-DD, such as 2026-09-25; "{}" is not a date.)"},
    {"default_time", E, R"(A time default is written HH:MM on the 24-hour clock, such as 08:30; "{}" is not a time.)"},
    {"default_date_time", E,
     R"(A date-and-time default is written YYYY-MM-DDTHH:MM, such as 2026-09-25T08:30; "{}" is not one.)"},
    {"default_not_a_choice", E,
     R"(The default "{}" is not one of the choice values ({}); values are case-sensitive.)"},
    {"default_too_long", E, "The default is longer than maxlen ({})."},
    {"default_below_min", E, "The default {} is below min ({})."},
    {"default_above_max", E, "The default {} is above max ({})."},
}};

// The enum starts at 0 and counts up by one, so its value indexes the catalogue directly.
const CatalogueEntry& entry(DiagnosticCode code) { return catalogue[static_cast<std::size_t>(code)]; }

}  // namespace

Severity severity_of(DiagnosticCode code) { return entry(code).severity; }
std::string_view code_name(DiagnosticCode code) { return entry(code).name; }
// Any value other than Error is named "warning".
std::string_view severity_name(Severity severity) { return severity == Severity::Error ? "error" : "warning"; }

Diagnostic new_diagnostic(DiagnosticCode code, std::optional<std::uint32_t> line, std::optional<std::string> field,
                          std::string message) {
  // The aggregate order of Diagnostic is line, message, field, severity, code, which differs from
  // the order of the parameters.
  return Diagnostic{line, std::move(message), std::move(field), severity_of(code), code};
}

// name_too_long with fillers {"80"} gives "The name is longer than 80 characters."
std::string diagnostic_message(DiagnosticCode code, const std::vector<std::string>& fillers) {
  std::string_view text = entry(code).text;
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a "{}" pair is replaced. A lone brace is copied, a missing filler leaves "{}" in the
    // text, and extra fillers are ignored.
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && next < fillers.size()) {
      out += fillers[next++];
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void sort_diagnostics(std::vector<Diagnostic>& diagnostics) {
  // stable_sort keeps the order of detection among diagnostics with the same line and code.
  std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (a.line.has_value() != b.line.has_value()) return a.line.has_value();
    if (a.line && *a.line != *b.line) return *a.line < *b.line;
    return static_cast<int>(a.code) < static_cast<int>(b.code);
  });
}

bool has_error(const std::vector<Diagnostic>& diagnostics) {
  // Warnings alone do not count, and an empty list has no error.
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::Error; });
}

}  // namespace ostramere::forms
