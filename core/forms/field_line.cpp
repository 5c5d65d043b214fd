/*
 * Checks one field line of definition text and either adds a CsvField to the open definition or
 * reports why not. parse_field_line reads seven cells and checks id, type, label and required.
 * When the type is known it then runs read_choices, read_validations and read_default in that
 * order, because the default is tested against the choices and limits read before it. All checks
 * write into one LineReport, so every diagnostic carries the line number. The OpenDefinition
 * carries ids, labels and the suggestion counter from earlier lines, so a line's verdict depends
 * on the lines before it.
 */
#include "core/forms/field_line.h"

#include <algorithm>
#include <unordered_set>

#include "core/base/text.h"
#include "core/forms/csv_values.h"

namespace ostramere::forms {

namespace {

using Code = DiagnosticCode;

// The id limit counts bytes, while the label limit below is compared with scalar_count.
constexpr std::size_t max_id_length = 50;
constexpr std::size_t max_label_length = 100;
constexpr std::uint64_t max_maxlen = 10000;
constexpr std::uint64_t max_decimal = 10;

// Split at `sep`, each piece trimmed, empty pieces dropped.
std::vector<std::string_view> pieces_of(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The loop runs once past the last separator so the tail becomes a piece: "a||b|" gives "a" and
  // "b", and an empty text gives no pieces.
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = trim_white(text.substr(start, end - start));
    if (!piece.empty()) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

// True only when there is at least one piece and every piece has a '=' with one of the five
// validation keys before it, as in "min=1; max=5"; read_choices uses it to catch validations typed
// into the choices column.
bool looks_like_validations(std::string_view cell) {
  auto pieces = pieces_of(cell, ';');
  if (pieces.empty()) return false;
  return std::all_of(pieces.begin(), pieces.end(), [](std::string_view piece) {
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return false;
    std::string key = ascii_lower(trim_white(piece.substr(0, eq)));
    return key == "min" || key == "max" || key == "multi" || key == "maxlen" || key == "decimal";
  });
}

// The choice values a default_not_a_choice message lists: the first
// kListedChoices, then "…" for the rest, so that every refused piece of a
// default does not repeat a list as long as the line.
constexpr std::size_t kListedChoices = 20;

std::string join_values(const std::vector<FieldOption>& options) {
  std::string out;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) out += ", ";
    // With exactly 20 choices no ellipsis is added; with 25 the text is the first 20 values
    // followed by ", …".
    if (i == kListedChoices) {
      out += "\u2026";
      break;
    }
    out += options[i].value;
  }
  return out;
}

// The diagnostics of one line, all naming the same field.
struct LineReport {
  std::uint32_t line;
  // Set by parse_field_line only when the id passes is_valid_field_id, so a line with a malformed
  // id reports without a field name.
  std::optional<std::string> field;
  std::vector<Diagnostic> list;
  void add(Code code, std::vector<std::string> fillers = {}) {
    list.push_back(new_diagnostic(code, line, field, diagnostic_message(code, fillers)));
  }
};

// A member stays empty, and multi false, when its key is absent or its value was refused.
struct Limits {
  std::optional<std::uint32_t> maxlen;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::uint32_t> decimal;
  bool multi = false;
};

// The checks stop at the first failure, so an id gets at most one id diagnostic. Only an id
// passing all of them enters used_ids. Suggestions for an invalid or repeated id are drawn against
// used_ids and the counter in def.suggestions.
void check_id(OpenDefinition& def, const std::string& id, LineReport& report) {
  auto used = [&](std::string_view c) { return def.used_ids.contains(std::string(c)); };
  if (id.empty()) {
    report.add(Code::id_empty);
  } else if (!is_valid_field_id(id)) {
    report.add(Code::id_invalid, {id, suggest_field_id(id, used, &def.suggestions)});
  } else if (id.size() > max_id_length) {
    report.add(Code::id_too_long, {id, std::to_string(max_id_length)});
  } else if (is_built_in_id(id)) {
    report.add(Code::id_built_in, {id});
  } else if (is_reserved_id(id)) {
    report.add(Code::id_reserved, {id});
  } else if (used(id)) {
    report.add(Code::id_duplicate, {id, suggest_field_id(id, used, &def.suggestions)});
  } else {
    // Recorded even if later cells of the line hold errors and the field is left out, so a later
    // line reusing the id is still a duplicate.
    def.used_ids.insert(id);
  }
}

void check_label(OpenDefinition& def, const std::string& id, const std::string& label, LineReport& report) {
  if (label.empty()) {
    report.add(Code::label_empty);
    return;
  }
  if (scalar_count(label) > max_label_length) {
    report.add(Code::label_too_long, {std::to_string(max_label_length)});
    return;
  }
  // Compared after lower_full, so "Depth" and "depth" collide. The first line's id stays in
  // used_labels and is the one the duplicate message names. Empty or over-long labels are never
  // recorded.
  auto [it, fresh] = def.used_labels.try_emplace(lower_full(label), id);
  if (!fresh) report.add(Code::label_duplicate, {it->second});
}

// Answers whether the choices can carry a default (no error among them).
bool read_choices(FieldType type, const std::string& cell, std::vector<FieldOption>& options, LineReport& report) {
  if (!cell.empty()) {
    // Validations in this column are refused for every type, and the false result then stops the
    // default from being tested against choices. Other text in a non-O column only draws
    // options_ignored.
    if (looks_like_validations(cell)) {
      report.add(Code::validations_in_options_column, {cell});
      return false;
    }
    if (type != FieldType::O) report.add(Code::options_ignored, {field_type_shown(type)});
  }
  if (type != FieldType::O) return true;
  auto pieces = pieces_of(cell, '|');
  if (pieces.empty()) {
    report.add(Code::options_missing);
    return false;
  }
  bool usable = true;
  std::unordered_set<std::string> values;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::string_view piece = pieces[k];
    // A piece splits at its first colon: "a:Apple" gives value "a" and label "Apple", while "b"
    // and "c:" use the value as label.
    std::size_t colon = piece.find(':');
    std::string value(colon == std::string_view::npos ? piece : trim_white(piece.substr(0, colon)));
    std::string label(colon == std::string_view::npos ? piece : trim_white(piece.substr(colon + 1)));
    if (label.empty()) label = value;
    if (value.empty()) {
      // k counts only non-empty pieces, so in "a||:x" the empty value is reported as choice 2.
      report.add(Code::choice_value_empty, {std::to_string(k + 1)});
      usable = false;
    } else if (!values.insert(value).second) {
      report.add(Code::choice_duplicate, {value});
      usable = false;
    } else {
      options.push_back({std::move(value), std::move(label)});
    }
  }
  // Refused choices are left out and the rest kept; false only tells read_default not to test the
  // default against them.
  return usable;
}

// Each ';' piece is checked for shape, then repetition, then whether the key applies to the type,
// then its value. A key counts as seen before its value is checked, so "maxlen=x;maxlen=5" reports
// maxlen_invalid then validation_repeated, and 5 is never used.
Limits read_validations(FieldType type, std::string_view cell, LineReport& report) {
  Limits limits;
  std::unordered_set<std::string> seen;
  for (std::string_view piece : pieces_of(cell, ';')) {
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos || piece.find('=', eq + 1) != std::string_view::npos ||
        trim_white(piece.substr(0, eq)).empty()) {
      report.add(Code::validation_malformed, {std::string(piece)});
      continue;
    }
    std::string key = ascii_lower(trim_white(piece.substr(0, eq)));
    std::string value(trim_white(piece.substr(eq + 1)));
    if (!seen.insert(key).second) {
      report.add(Code::validation_repeated, {key});
      continue;
    }
    bool text = type == FieldType::T || type == FieldType::TA;
    bool number = type == FieldType::N;
    auto not_applicable = [&] { report.add(Code::validation_not_applicable, {key, field_type_shown(type)}); };
    if (key == "maxlen") {
      if (!text) {
        not_applicable();
      } else if (auto v = parse_whole_number(value, 1, max_maxlen)) {
        limits.maxlen = static_cast<std::uint32_t>(*v);
      } else {
        report.add(Code::maxlen_invalid, {std::to_string(max_maxlen), value});
      }
    } else if (key == "min" || key == "max") {
      if (!number) {
        not_applicable();
      } else if (auto v = parse_plain_number(value)) {
        (key == "min" ? limits.min : limits.max) = *v;
      } else {
        report.add(key == "min" ? Code::min_invalid : Code::max_invalid, {value});
      }
    } else if (key == "decimal") {
      if (!number) {
        not_applicable();
      } else if (auto v = parse_whole_number(value, 0, max_decimal)) {
        limits.decimal = static_cast<std::uint32_t>(*v);
      } else {
        report.add(Code::decimal_invalid, {std::to_string(max_decimal), value});
      }
    } else if (key == "multi") {
      std::string word = ascii_lower(value);
      if (type != FieldType::O) {
        not_applicable();
      } else if (word == "true" || word == "false") {
        limits.multi = word == "true";
      } else {
        report.add(Code::multi_invalid, {value});
      }
    } else {
      // Only for a single '=' with a non-empty key outside the five; a repeated unknown key is
      // reported as repeated instead.
      report.add(Code::validation_unknown, {key});
    }
  }
  // Compared only when both parsed, e.g. min=5;max=1. The limits are returned even so, and
  // read_default tests against them.
  if (limits.min && limits.max && *limits.min > *limits.max) {
    report.add(Code::min_above_max, {format_csv_number(*limits.min), format_csv_number(*limits.max)});
  }
  return limits;
}

// A default that parses but breaks a limit is still returned next to its diagnostic; one that
// cannot be parsed yields nothing.
std::optional<Json> read_default(FieldType type, const std::string& cell, const Limits& limits,
                                 const std::vector<FieldOption>& options, bool choices_usable, LineReport& report) {
  if (cell.empty()) return std::nullopt;
  switch (type) {
    case FieldType::T:
    case FieldType::TA:
      if (limits.maxlen && scalar_count(cell) > *limits.maxlen) {
        report.add(Code::default_too_long, {std::to_string(*limits.maxlen)});
      }
      return Json(cell);
    case FieldType::N: {
      auto v = parse_plain_number(cell);
      if (!v) {
        report.add(Code::default_not_number, {cell});
        return std::nullopt;
      }
      if (limits.min && *v < *limits.min) {
        report.add(Code::default_below_min, {format_csv_number(*v), format_csv_number(*limits.min)});
      } else if (limits.max && *v > *limits.max) {
        report.add(Code::default_above_max, {format_csv_number(*v), format_csv_number(*limits.max)});
      }
      return Json(*v);
    }
    case FieldType::O: {
      // Choice errors were already reported, so no further diagnostic is added here.
      if (!choices_usable) return std::nullopt;
      std::unordered_set<std::string_view> values;
      for (const auto& o : options) values.insert(o.value);
      const std::string listed = join_values(options);
      // A single-choice default must equal a value exactly, so "a|b" is one unknown value here.
      if (!limits.multi) {
        if (values.contains(cell)) return Json(cell);
        report.add(Code::default_not_a_choice, {cell, listed});
        return std::nullopt;
      }
      // Each unknown piece is reported separately: with choices a and b, "a|x|y" gives two
      // diagnostics and no default. A cell of separators only, like "|", gives no pieces and no
      // default, with no diagnostic.
      auto pieces = pieces_of(cell, '|');
      bool all = true;
      Json list = Json::array();
      for (std::string_view piece : pieces) {
        if (!values.contains(piece)) {
          report.add(Code::default_not_a_choice, {std::string(piece), listed});
          all = false;
        }
        list.push_back(std::string(piece));
      }
      if (!all || pieces.empty()) return std::nullopt;
      return list;
    }
    case FieldType::C:
      if (auto v = parse_checkbox_word(cell)) return Json(*v);
      report.add(Code::default_checkbox, {cell});
      return std::nullopt;
    case FieldType::D:
      // The date is stored as the cell's text, whereas time and date-time store the parsed value.
      if (parse_date_default(cell)) return Json(cell);
      report.add(Code::default_date, {cell});
      return std::nullopt;
    case FieldType::TM:
      if (auto v = parse_time_default(cell)) return Json(*v);
      report.add(Code::default_time, {cell});
      return std::nullopt;
    case FieldType::DT:
      if (auto v = parse_date_time_default(cell)) return Json(*v);
      report.add(Code::default_date_time, {cell});
      return std::nullopt;
    case FieldType::R:
      if (auto v = parse_whole_number(cell, 1, 5)) return Json(*v);
      report.add(Code::default_rating, {cell});
      return std::nullopt;
    case FieldType::P:
    case FieldType::V:
      report.add(Code::default_ignored, {field_type_shown(type), cell});
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// A line with too few cells is counted, as is every line that passes the size check, refused or
// not. Only the built-in lines skipped below leave field_line_count alone, and the reader's
// geometry and no-fields checks rely on that count.
void parse_field_line(OpenDefinition& def, const std::vector<std::string>& cells, std::uint32_t line,
                      std::vector<Diagnostic>& out) {
  if (cells.size() < 3) {
    ++def.field_line_count;
    out.push_back(new_diagnostic(Code::columns_too_few, line, std::nullopt,
                                 diagnostic_message(Code::columns_too_few, {std::to_string(cells.size())})));
    return;
  }
  static const std::string none;
  // Columns beyond the given cells read as empty strings.
  auto cell = [&](std::size_t i) -> const std::string& { return i < cells.size() ? cells[i] : none; };
  const std::string& id = cell(0);
  const std::string& type_cell = cell(1);
  const std::string& label = cell(2);
  const std::string& required_cell = cell(3);
  const std::string& default_cell = cell(4);
  const std::string& choices_cell = cell(5);
  const std::string& validations_cell = cell(6);
  const auto type = parse_field_type(type_cell);
  const auto required = parse_required_flag(required_cell);
  // Cells past the seventh count as extra only when one is non-empty, so trailing commas pass.
  const bool extra = std::any_of(cells.begin() + std::min<std::ptrdiff_t>(7, static_cast<std::ptrdiff_t>(cells.size())),
                                 cells.end(), [](const std::string& c) { return !c.empty(); });

  // A layer line giving a built-in id as a plain optional T field with nothing else is skipped. It
  // is not counted, not checked, and its id does not enter used_ids.
  if (def.kind == DefinitionKind::layer && is_built_in_id(id) && type == FieldType::T &&
      required == RequiredFlag::not_required && default_cell.empty() && choices_cell.empty() &&
      validations_cell.empty() && !extra) {
    out.push_back(new_diagnostic(Code::built_in_skipped, line, id, diagnostic_message(Code::built_in_skipped, {id})));
    return;
  }
  ++def.field_line_count;

  LineReport report{line, is_valid_field_id(id) ? std::optional<std::string>(id) : std::nullopt, {}};
  if (extra) report.add(Code::columns_ignored);
  if (has_control_char(label) || has_control_char(default_cell) || has_control_char(choices_cell) ||
      has_control_char(validations_cell)) {
    report.add(Code::value_control);
  }
  // Every check below runs despite earlier failures, so one line can report several problems.
  check_id(def, id, report);
  if (type_cell.empty()) {
    report.add(Code::type_empty);
  } else if (!type) {
    report.add(Code::type_unknown, {type_cell});
  }
  check_label(def, id, label, report);
  if (required == RequiredFlag::invalid) report.add(Code::required_invalid, {required_cell});

  if (type) {
    CsvField field;
    bool choices_usable = read_choices(*type, choices_cell, field.options, report);
    Limits limits = read_validations(*type, validations_cell, report);
    field.default_value = read_default(*type, default_cell, limits, field.options, choices_usable, report);
    // Only this line's errors decide; its diagnostics that are not errors do not keep the field
    // out.
    if (!has_error(report.list)) {
      field.id = id;
      field.type = *type;
      field.label = label;
      field.required = required == RequiredFlag::required;
      field.maxlen = limits.maxlen;
      field.min = limits.min;
      field.max = limits.max;
      field.decimal = limits.decimal;
      field.multi = limits.multi;
      def.fields.push_back(std::move(field));
    }
  }
  for (auto& d : report.list) out.push_back(std::move(d));
}

}  // namespace ostramere::forms
