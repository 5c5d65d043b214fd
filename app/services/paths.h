// The allow-list of paths the user chose, and the checks every command makes
// before it reads or writes a path.
#pragma once

#include <filesystem>

#include "app/state.h"
#include "core/error.h"

namespace ostramere {

// Adds a file (or folder) to the allow-list in its normalised form.
void allow_file(AppState& state, const std::filesystem::path& path);
void allow_dir(AppState& state, const std::filesystem::path& path);

}  // namespace ostramere
