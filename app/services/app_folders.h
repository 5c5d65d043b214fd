// The application's own folders, following the XDG base-directory rules:
// local application data (unpacked archives, raster views, converted files,
// bundle work) in $XDG_CACHE_HOME/<app id>, roaming application data (the
// default data folder) in $XDG_DATA_HOME/<app id>, and the settings the back
// end keeps in $XDG_CONFIG_HOME/<app id>.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/error.h"

namespace ostramere {

inline constexpr std::string_view kAppId = "org.ostramere.desktop";

// None when neither the XDG variable nor HOME names an absolute folder.
std::optional<std::filesystem::path> local_data_dir();
std::optional<std::filesystem::path> roaming_data_dir();
std::optional<std::filesystem::path> config_dir();

// The local application-data folder, where what is derived from source
// files is kept between runs (raster views, vector caches), or "no cache
// folder: {}" with the reason. Not created here.
Result<std::filesystem::path> app_cache_folder();

// The folder holding the running executable.
std::optional<std::filesystem::path> executable_dir();

}  // namespace ostramere
