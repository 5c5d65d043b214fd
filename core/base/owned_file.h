// Whole files the program writes into folders it owns (view VRTs, indexes):
// a reader of the old file never sees a half-written new one.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/error.h"

namespace ostramere {

// Writes the bytes, which it takes over, to a new file beside `path` created
// exclusively, then renames it over `path` (creating or replacing it). On
// failure the temporary file is removed and an existing `path` is untouched.
// Failures are I/O errors.
Status write_owned_file(const std::filesystem::path& path, std::string bytes);

}  // namespace ostramere
