/*
 * Parses a build plan's JSON text into BuildPlan through the generic record reader and its
 * RecordSpec tables.
 */
#include "core/bundle/build_plan.h"

#include "core/forms/definition_records.h"
#include "core/json/parsed_value.h"

namespace ostramere::bundle {

std::expected<BuildPlan, std::string> deserialize_build_plan(std::string_view json_text) {
  return json::from_value_text<BuildPlan>(json::as_parsed_value(json_text));
}

}  // namespace ostramere::bundle
