// Random identifiers for records and in-memory file names.
#pragma once

#include <string>

namespace ostramere {

// A random version-4 UUID, lower-case and hyphenated (36 characters).
std::string new_uuid_v4();

}  // namespace ostramere
