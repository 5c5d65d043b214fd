// Fresh identifiers for sessions, imports and temporary names.
#pragma once

#include <string>

namespace ostramere {

// A random version-4 UUID, lower-case and hyphenated.
std::string new_uuid_v4();

}  // namespace ostramere
