// The application's own folders, following the XDG base-directory rules:
// local application data (unpacked archives, raster views, converted files,
// bundle work) in $XDG_CACHE_HOME/<app id>, roaming application data (the
// default data folder) in $XDG_DATA_HOME/<app id>, and the settings the back
// end keeps in $XDG_CONFIG_HOME/<app id>.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace ostramere {

inline constexpr std::string_view kAppId = "org.ostramere.desktop";

// None when neither the XDG variable nor HOME names an absolute folder.
std::optional<std::filesystem::path> local_data_dir();
std::optional<std::filesystem::path> roaming_data_dir();
std::optional<std::filesystem::path> config_dir();

// The folders under the local data folder where work folders are made:
// "backups" (unpacked archives) and "jobs" (long jobs' work); none without a
// local data folder, where work goes to the system's temporary folder.
std::optional<std::filesystem::path> backups_dir();
std::optional<std::filesystem::path> jobs_dir();
// "bundles" under the local data folder, created with its parents: bundle
// building and entry extraction share it. "no cache folder: {}" without a
// local data folder.
Result<std::filesystem::path> bundles_dir();
// Where work folders are made: "backups", "jobs", "bundles" (bundle builds)
// and "merge" (archives unpacked for a merge preview).
std::vector<std::filesystem::path> work_folder_bases(const std::filesystem::path& local_data);

// "partials" under the local data folder: the ledgers of half-written
// outputs, one per running program (`open_partial_ledger`).
std::filesystem::path partial_ledgers_dir(const std::filesystem::path& local_data);

// Removes what runs that ended without cleaning up (killed or crashed) left:
// their work folders under the local data folder, and the half-written
// outputs their ledgers name, wherever they lie; those of a program still
// running stay.
void remove_abandoned_work_folders(const std::filesystem::path& local_data);

// What every start that builds the application state does first:
// `remove_abandoned_work_folders`, then work folders without a base of
// their own are sent to "jobs" (`set_default_work_base`) and this program's
// own ledger of half-written outputs is opened (a failure is logged: outputs
// are still written whole, but a kill would leave its partials to the user).
void take_over_local_data(const std::filesystem::path& local_data);

// The folder holding the running executable.
std::optional<std::filesystem::path> executable_dir();

}  // namespace ostramere
