/*
 * record() returns a {"record": name} reference every time, describes the fields only when the
 * name is first met, and notes a clash when the name returns with another type tag.
 */
#include "core/json/typed_write.h"

namespace ostramere::json {

Json ShapeBook::record(std::string_view name, const void* type, Json (*fields)(ShapeBook&)) {
  Json reference = Json::object({{"record", std::string(name)}});
  for (const auto& entry : entries_) {
    if (entry.name != name) continue;
    if (entry.type != type) clashes_.push_back("Two different records are named " + std::string(name) + ".");
    return reference;
  }
  // Listed before its fields are described, so a record that holds itself
  // ends the descent.
  entries_.push_back({std::string(name), type, Json::array()});
  // An index, not a reference: describing fields may add entries and move the vector's storage.
  const std::size_t at = entries_.size() - 1;
  Json described = fields(*this);
  entries_[at].fields = std::move(described);
  return reference;
}

Json ShapeBook::records() const {
  Json out = Json::array();
  for (const auto& entry : entries_) out.push_back(Json::object({{"name", entry.name}, {"fields", entry.fields}}));
  return out;
}

}  // namespace ostramere::json
