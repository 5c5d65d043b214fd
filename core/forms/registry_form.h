// The form of a survey layer as the survey app keeps it in the layer registry
// of its GeoPackages: the declared fields and the field that labels a
// feature. The app writes what it likes, so the reading is forgiving: a value
// of another kind than expected counts as not given, and a field entry that
// is no object or has no text id is passed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostramere::forms {

struct RegistryField {
  std::string id;
  std::optional<std::string> type;
  std::optional<std::string> label;
  bool required = false;  // only a JSON true counts
};

struct RegistryForm {
  // In the order of the form's "fields" list; empty when there is no list.
  std::vector<RegistryField> fields;
  std::optional<std::string> label_field;
};

// The form of a definition text holding a JSON object (a repeated key counts
// with its last value); none for any other text.
std::optional<RegistryForm> read_registry_form(std::string_view definition_text);

}  // namespace ostramere::forms
