/*
 * Turns definitions back into definition text and checks that the text reads back. render_form_csv
 * writes header lines and one seven-cell line per field, guarding and quoting cells.
 * definition_from_layer converts a LayerDefinition first, dropping plain built-ins and fields with
 * unknown types. write_definition_csv refuses texts the format cannot carry, then renders the
 * definition, reads it back with parse_definitions_csv, and returns the re-read definition only
 * when that reading has no error.
 */
#include "core/forms/form_csv_write.h"

#include <algorithm>
#include <limits>

#include "core/base/text.h"
#include "core/forms/csv_values.h"
#include "core/forms/form_csv.h"

namespace ostramere::forms {

namespace {

using Code = DiagnosticCode;

constexpr std::string_view type_list = "T, TA, N, O, C, D, TM, DT, R, P, V";

// Optional '-', at least one digit, then optionally '.' with at least one digit: "-5" and "-2.5"
// pass, while "-5.", "-.5" and "+5" do not, so negative numbers are written without a guard.
bool is_plain_number(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  std::size_t j = i + 1;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  return j > i + 1 && j == s.size();
}

std::string guarded_cell(std::string_view raw) {
  std::string cell = without_control_chars(raw);
  if (!cell.empty()) {
    char c = cell[0];
    // The apostrophe is the one clean_cell removes on reading: "=1+1" is written "'=1+1" and "'x"
    // as "''x".
    bool risky = c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\'';
    if (risky && !is_plain_number(cell)) cell.insert(cell.begin(), '\'');
  }
  // Only cells with a comma or a double quote are quoted, inner quotes doubled: say "hi", ok is
  // written "say ""hi"", ok".
  if (cell.find_first_of(",\"") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// For N fields every number goes through format_csv_number as a double. Other types write integers
// in full, except unsigned values above the int64 maximum. Arrays become '|'-joined choices, and
// non-string elements are written as JSON.
std::string default_cell(const Json& value, FieldType type) {
  const bool numeric = type == FieldType::N;
  switch (value.type()) {
    case Json::value_t::null: return "";
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (numeric || u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return format_csv_number(static_cast<double>(u));
      }
      return std::to_string(u);
    }
    case Json::value_t::number_integer: {
      auto i = value.get<std::int64_t>();
      return numeric ? format_csv_number(static_cast<double>(i)) : std::to_string(i);
    }
    case Json::value_t::number_float: return format_csv_number(value.get<double>());
    case Json::value_t::array: {
      std::string out;
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back('|');
        first = false;
        out += element.is_string() ? element.get<std::string>() : json::write(element);
      }
      return out;
    }
    default: return json::write(value);
  }
}

// A label equal to its value is omitted since the reader takes a bare value as its label: {a,
// Apple}, {b, b} gives "a:Apple|b".
std::string choices_cell(const std::vector<FieldOption>& options) {
  std::string out;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) out.push_back('|');
    out += options[i].value;
    if (options[i].label != options[i].value) out += ":" + options[i].label;
  }
  return out;
}

// multi=false is omitted because the reader's Limits start with multi off.
std::string validations_cell(const CsvField& f) {
  std::vector<std::string> items;
  if (f.maxlen) items.push_back("maxlen=" + std::to_string(*f.maxlen));
  if (f.min) items.push_back("min=" + format_csv_number(*f.min));
  if (f.max) items.push_back("max=" + format_csv_number(*f.max));
  if (f.decimal) items.push_back("decimal=" + std::to_string(*f.decimal));
  if (f.multi) items.emplace_back("multi=true");
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(';');
    out += items[i];
  }
  return out;
}

// The fields order_fields leaves out: name or description as an optional T field with no default,
// limits, choices or multi.
bool is_plain_built_in(const FieldDefinition& f) {
  return (f.id == "name" || f.id == "description") && (f.type == "T" || f.type == "t") && !f.required &&
         (!f.default_value || f.default_value->is_null()) && !f.maxlen && !f.min && !f.max && !f.decimal &&
         (!f.options || f.options->empty()) && !f.multi;
}

// Whether any text of the field holds a control character.
bool field_has_control(const CsvField& f) {
  if (has_control_char(f.id) || has_control_char(f.label)) return true;
  for (const auto& o : f.options) {
    if (has_control_char(o.value) || has_control_char(o.label)) return true;
  }
  if (f.default_value && f.default_value->is_string() && has_control_char(f.default_value->get_ref<const std::string&>())) {
    return true;
  }
  if (f.default_value && f.default_value->is_array()) {
    for (const auto& e : *f.default_value) {
      if (e.is_string() && has_control_char(e.get_ref<const std::string&>())) return true;
    }
  }
  return false;
}

// The texts the definition text cannot carry, at most one per choice.
void unrepresentable_texts(const CsvField& f, std::vector<std::string>& found) {
  for (const auto& o : f.options) {
    if (o.value.find_first_of(":|") != std::string::npos) {
      found.push_back(o.value);
    } else if (o.label.find('|') != std::string::npos) {
      found.push_back(o.label);
    }
  }
  if (f.default_value && f.default_value->is_string() && f.type == FieldType::O) {
    const auto& s = f.default_value->get_ref<const std::string&>();
    if (s.find('|') != std::string::npos) found.push_back(s);
  } else if (f.default_value && f.default_value->is_array()) {
    for (const auto& e : *f.default_value) {
      if (e.is_string() && e.get_ref<const std::string&>().find('|') != std::string::npos) {
        found.push_back(e.get<std::string>());
        break;
      }
    }
  }
}

}  // namespace

// Header lines appear only for named definitions, and geometry only for layers. No column title
// row is written, the cells are always comma-separated, and lines are joined by '\n' with no final
// break.
std::string render_form_csv(const CsvDefinition& def) {
  std::vector<std::string> lines;
  if (def.kind == DefinitionKind::form) {
    if (def.name) lines.push_back("# form: " + without_control_chars(*def.name));
  } else {
    if (def.name) lines.push_back("# layer: " + without_control_chars(*def.name));
    if (def.geometry) lines.push_back("# geometry: " + std::string(geometry_name(*def.geometry)));
  }
  for (const auto& f : def.fields) {
    const std::string cells[7] = {
        f.id,
        std::string(field_type_code(f.type)),
        f.label,
        f.required ? "Y" : "N",
        f.default_value ? default_cell(*f.default_value, f.type) : std::string(),
        choices_cell(f.options),
        validations_cell(f),
    };
    std::string line;
    for (std::size_t i = 0; i < 7; ++i) {
      if (i > 0) line.push_back(',');
      line += guarded_cell(cells[i]);
    }
    lines.push_back(std::move(line));
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

std::vector<std::reference_wrapper<const FieldDefinition>> order_fields(const std::vector<FieldDefinition>& fields) {
  std::vector<std::reference_wrapper<const FieldDefinition>> out;
  for (const auto& f : fields) {
    if (!is_plain_built_in(f)) out.emplace_back(f);
  }
  // Stable, so fields with equal order keep their input order; the references point into `fields`,
  // which must outlive the result.
  std::stable_sort(out.begin(), out.end(),
                   [](const FieldDefinition& a, const FieldDefinition& b) { return a.order < b.order; });
  return out;
}

// Fields whose type does not parse become problems and are skipped; the rest are copied without
// the reader's checks. A null default counts as none, a blank name as unnamed.
LayerConversion definition_from_layer(const LayerDefinition& layer) {
  LayerConversion out;
  out.definition.kind = DefinitionKind::layer;
  for (const FieldDefinition& f : order_fields(layer.fields)) {
    auto type = parse_field_type(f.type);
    if (!type) {
      if (trim_white(f.type).empty()) {
        out.problems.push_back("Field \"" + f.id + "\": The type is empty: write one of " + std::string(type_list) + ".");
      } else {
        out.problems.push_back("Field \"" + f.id + "\": \"" + f.type + "\" is not a field type: write one of " +
                               std::string(type_list) + ".");
      }
      continue;
    }
    CsvField field;
    field.id = f.id;
    field.type = *type;
    field.label = f.label;
    field.required = f.required;
    field.multi = f.multi;
    field.min = f.min;
    field.max = f.max;
    field.maxlen = f.maxlen;
    field.decimal = f.decimal;
    if (f.options) field.options = *f.options;
    if (f.default_value && !f.default_value->is_null()) field.default_value = f.default_value;
    out.definition.fields.push_back(std::move(field));
  }
  std::string_view name = trim_white(layer.name);
  if (!name.empty()) out.definition.name = std::string(name);
  out.definition.geometry = parse_geometry_word(layer.geometry);
  return out;
}

std::string layer_to_csv_text(const LayerDefinition& layer) {
  // The problems are discarded here, so fields with unknown types are simply absent from the text.
  return render_form_csv(definition_from_layer(layer).definition);
}

WriteCheck write_definition_csv(const CsvDefinition& def) {
  WriteCheck out;
  auto refuse = [&](Code code, std::optional<std::string> field, std::vector<std::string> fillers) {
    // Capped like the reader, without noting what was dropped; any diagnostic here already stops
    // the write.
    if (out.diagnostics.size() >= kDiagnosticLimit) return;
    out.diagnostics.push_back(new_diagnostic(code, std::nullopt, std::move(field), diagnostic_message(code, fillers)));
  };
  if (def.name && has_control_char(*def.name)) refuse(Code::value_control, std::nullopt, {});
  for (const auto& f : def.fields) {
    if (field_has_control(f)) {
      refuse(Code::value_control, f.id, {});
      // A field with control characters gets this one diagnostic, and its texts are not also
      // checked for separators.
      continue;
    }
    std::vector<std::string> found;
    unrepresentable_texts(f, found);
    for (auto& text : found) refuse(Code::value_unrepresentable, f.id, {std::move(text)});
  }
  if (!out.diagnostics.empty()) return out;

  // def.kind is passed as the default kind so an unnamed definition, written without a header,
  // reads back as the same kind.
  CsvReadResult read = parse_definitions_csv(render_form_csv(def), def.kind);
  for (auto& d : read.diagnostics) {
    // Line numbers refer to the rendered text, not to anything the caller has, so they are
    // dropped.
    d.line.reset();
    out.diagnostics.push_back(std::move(d));
  }
  if (!has_error(out.diagnostics) && !read.definitions.empty()) out.definition = std::move(read.definitions.front());
  return out;
}

std::string error_location_prefix(const Diagnostic& d) {
  // A line number takes precedence over a field when a diagnostic has both.
  if (d.line) return "Line " + std::to_string(*d.line) + ": " + d.message;
  if (d.field) return "Field \"" + *d.field + "\": " + d.message;
  return d.message;
}

}  // namespace ostramere::forms
