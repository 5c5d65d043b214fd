// Survey layers and forms travel as definition text, rewritten in the
// writer's canonical form so the text and the manifest record agree.
#include <fmt/format.h>

#include "core/base/text.h"
#include "core/bundle/bundle_steps.h"
#include "core/forms/csv_values.h"
#include "core/forms/definition_records.h"
#include "core/forms/form_csv.h"
#include "core/forms/form_csv_write.h"
#include "core/forms/layer_check.h"

namespace ostramere::bundle {

namespace {

using forms::CsvDefinition;
using forms::DefinitionKind;
using forms::FieldDefinition;
using forms::LayerDefinition;

// For example, {"a", "b"} with "; " gives "a; b", and an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The manifest's definition: the text's name, geometry and fields (after the
// built-in pair), with the hint and media limit that only the plan carries.
LayerDefinition manifest_definition(const LayerDefinition& plan, const CsvDefinition& text) {
  // Starting from a copy of the plan keeps every value not replaced below.
  LayerDefinition out = plan;
  out.name = text.name ? *text.name : plan.name;
  out.geometry = text.geometry ? std::string(forms::geometry_name(*text.geometry)) : plan.geometry;
  // The built-in fields come first. Each text field is numbered after them, taking the current
  // field count as its position.
  out.fields = forms::built_in_fields();
  const auto plan_fields = forms::order_fields(plan.fields);
  for (const auto& field : text.fields) {
    FieldDefinition made = forms::compact_field_record(field, static_cast<std::uint32_t>(out.fields.size()));
    // A text field is matched to a plan field by id. The plan's hint replaces the text's, a blank
    // hint becomes none, and max_media also comes from the plan.
    for (const FieldDefinition& given : plan_fields) {
      if (given.id != made.id) continue;
      made.hint.reset();
      if (given.hint && !trim_white(*given.hint).empty()) made.hint = given.hint;
      made.max_media = given.max_media;
      break;
    }
    out.fields.push_back(std::move(made));
  }
  return out;
}

// Only Error diagnostics count; warnings do not stop a form.
std::vector<std::string> error_lines(const std::vector<forms::Diagnostic>& diagnostics) {
  std::vector<std::string> lines;
  for (const auto& d : diagnostics) {
    if (d.severity == forms::Severity::Error) lines.push_back(forms::error_location_prefix(d));
  }
  return lines;
}

}  // namespace

Status add_survey_layers(const BuildPlan& plan, BuildState& state) {
  for (std::size_t j = 0; j < plan.layers.size(); ++j) {
    const LayerEntry& entry = plan.layers[j];
    const LayerDefinition& given = entry.definition;
    // All problems of a layer are joined into one failure, before anything is converted.
    if (auto problems = forms::check_layer_definition(given); !problems.empty()) {
      return fail(fmt::format("Layer \"{}\": {}", given.name, join(problems, "; ")));
    }
    forms::LayerConversion converted = forms::definition_from_layer(given);
    forms::WriteCheck checked = forms::write_definition_csv(converted.definition);
    // The checked definition is used when the write check produced one, and the converted one
    // otherwise.
    const CsvDefinition& text = checked.definition ? *checked.definition : converted.definition;
    LayerDefinition definition = manifest_definition(given, text);
    std::string name = unique_entry_path("layers", given.table_slug, "csv", state.taken);
    // The entry text is rendered from the same merged definition the manifest records, so the two
    // agree.
    state.memory.push_back({name, forms::layer_to_csv_text(definition)});
    state.manifest.layers.push_back(
        {name, entry.order != 0 ? entry.order : static_cast<std::uint32_t>(j), std::move(definition)});
  }
  return {};
}

Status add_forms(const BuildPlan& plan, BuildState& state) {
  for (const PlanForm& form : plan.forms) {
    // The name goes onto the text's "# form:" line, where a line break would
    // start a line of its own.
    if (forms::has_control_char(form.name)) {
      return fail(fmt::format("Form \"{}\":\nA value may not contain a tab or a line break.", form.name));
    }
    forms::CsvReadResult read = forms::parse_definitions_csv(form.csv, DefinitionKind::form);
    if (auto errors = error_lines(read.diagnostics); !errors.empty()) {
      return fail(fmt::format("Form \"{}\":\n{}", form.name, join(errors, "\n")));
    }
    // A text holding zero or several definitions is refused, since each form is one entry.
    if (read.definitions.size() != 1) {
      return fail(fmt::format("Form \"{}\": the text holds {} definitions; add each as its own form.", form.name,
                              read.definitions.size()));
    }
    CsvDefinition definition = std::move(read.definitions.front());
    if (definition.kind == DefinitionKind::layer) {
      return fail(fmt::format("Form \"{}\": the text is a layer (\"# layer:\"), not a form.", form.name));
    }
    std::string_view trimmed = trim_white(form.name);
    // A blank form name keeps the text's own name. The manifest record and entry path below use
    // form.name untrimmed.
    if (!trimmed.empty()) definition.name = std::string(trimmed);
    std::string text = forms::render_form_csv(definition);
    // Reading the rendered text back confirms it is exactly one form before it is stored.
    forms::CsvReadResult back = forms::parse_definitions_csv(text, DefinitionKind::form);
    if (!error_lines(back.diagnostics).empty() || back.definitions.size() != 1 ||
        back.definitions.front().kind != DefinitionKind::form) {
      return fail(fmt::format("Form \"{}\": the written text does not read back as one form.", form.name));
    }
    std::string name = unique_entry_path("forms", form.name, "csv", state.taken);
    state.memory.push_back({name, std::move(text)});
    state.manifest.forms.push_back({std::move(name), form.name});
  }
  return {};
}

}  // namespace ostramere::bundle
