#include <gtest/gtest.h>

#include "core/forms/registry_form.h"

namespace ostramere::forms {
namespace {

// A form written back as "label_field|id:type:label:required;..." so one
// table row shows everything the reading kept.
std::string summary(const std::optional<RegistryForm>& form) {
  if (!form) return "none";
  std::string out = form->label_field.value_or("-") + "|";
  for (const auto& f : form->fields) {
    out += f.id + ":" + f.type.value_or("-") + ":" + f.label.value_or("-") + ":" + (f.required ? "1" : "0") + ";";
  }
  return out;
}

TEST(RegistryForm, KeepsWhatTheFormSaysAndPassesOverTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"fields":[{"id":"a","type":"P","label":"A","required":true}],"label_field":"a"})", "a|a:P:A:1;"},
      // Entries that are no object or have no text id are passed over; a
      // value of another kind counts as not given.
      {R"({"fields":[7,"x",null,[{"id":"n"}],{"id":3},{"type":"T"},{"id":"b","type":42,"label":"","required":"yes"}]})",
       "-|b:-::0;"},
      {R"({"fields":{"id":"a"},"label_field":5,"colour":"#ff0000"})", "-|"},
      {R"({})", "-|"},
      // A repeated key counts with its last value, at every level.
      {R"({"fields":[{"id":"a"}],"fields":[{"id":"c","id":"d","required":false,"required":true}]})", "-|d:-:-:1;"},
      {R"({"x":{"y":[1,2,{"z":null}]},"fields":[{"id":"e","extra":{"deep":[[]]}}]})", "-|e:-:-:0;"},
      {R"([{"id":"a"}])", "none"},
      {R"("fields")", "none"},
      {"null", "none"},
      {"{\"fields\":[", "none"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(summary(read_registry_form(text)), expected) << text;
}

}  // namespace
}  // namespace ostramere::forms
