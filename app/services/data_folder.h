// The data folder: downloads and the vector-tile cache live there. The user
// may choose it; otherwise it is "data" beside the program when that place
// is writable, else "data" in the roaming application folder.
#pragma once

#include <filesystem>
#include <optional>

#include "app/services/state.h"
#include "core/base/error.h"

namespace ostramere {

// The folder the user chose (created when missing), or the default.
Result<std::filesystem::path> resolve_data_folder(const AppState& state);
Result<std::filesystem::path> default_data_folder(const std::optional<std::filesystem::path>& program_folder,
                                                  const std::optional<std::filesystem::path>& roaming_folder);
// The parent of $APPIMAGE when set, else the executable's folder.
std::optional<std::filesystem::path> exe_folder();

// The chosen folder is kept between runs in the back end's settings, so that
// it can be allowed again at start.
std::optional<std::filesystem::path> load_saved_data_folder();
void save_data_folder_setting(const std::optional<std::filesystem::path>& folder);

}  // namespace ostramere
