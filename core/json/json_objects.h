// Writers for free JSON that is known to be an object: a row of a table, an
// item of an archive's metadata.json. The page reads such a value as a map
// of free values rather than as any JSON at all.
#pragma once

#include <optional>
#include <vector>

#include "core/json/typed_write.h"

namespace ostramere::json {

inline Json object_of_values_shape() { return Json::object({{"map", "json"}}); }

// One object.
struct JsonObject {
  static Json write(const Json& value) { return value; }
  static Json shape(ShapeBook&) { return object_of_values_shape(); }
};

// An object, or null when there is none.
struct OptionalJsonObject {
  static Json write(const std::optional<Json>& value) { return value ? *value : Json(nullptr); }
  static Json shape(ShapeBook&) { return Json::object({{"nullable", object_of_values_shape()}}); }
};

// A list of objects.
struct JsonObjects {
  static Json write(const std::vector<Json>& values) {
    Json list = Json::array();
    for (const auto& value : values) list.push_back(value);
    return list;
  }
  static Json shape(ShapeBook&) { return Json::object({{"array", object_of_values_shape()}}); }
};

}  // namespace ostramere::json
