// Holds a JSON value to the shape its type declares (core/json/typed_write.h):
// the test harness checks every successful reply and every event payload this
// way, so a writer that strays from its declared record fails the test that
// met it, whatever that test was about.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/typed_write.h"

namespace ostramere::testing {

// One sentence per way the value differs from the shape, each naming the
// place ("$.layers[0].name"); the records are a ShapeBook's list.
std::vector<std::string> shape_problems(const json::Json& value, const json::Json& type, const json::Json& records);

// The same for the reply of a command of the table, or for an event's
// payload text; an unknown name has no problems.
std::vector<std::string> reply_problems(std::string_view command, const std::string& body);
std::vector<std::string> event_problems(std::string_view event, const std::string& payload);

}  // namespace ostramere::testing
