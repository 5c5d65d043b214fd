// The platform-neutral steps of the desktop start-up: the file to open
// first, the application state and the folders the program owns.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/services/state.h"
#include "core/base/error.h"

namespace ostramere {

// The file named on the command line (the arguments after the program
// path), read left to right, the last candidate winning: "--open" takes the
// next argument whatever it is (none when it is last); other arguments
// starting with "--" are skipped; any other argument counts when it names an
// existing regular file (links followed; folders do not count).
std::optional<std::string> file_to_open_first(std::span<const std::string> args);

// The application state of a desktop run: the file to open first is kept as
// typed for the page to take, and allowed.
App make_desktop_app(std::optional<std::string> open_first);

// The program's own folders, as the platform names them; none where a folder
// cannot be determined.
struct AppFolders {
  std::optional<std::filesystem::path> local_data;    // unpacked archives, views, work
  std::optional<std::filesystem::path> roaming_data;  // default data folder, web-view storage
  std::optional<std::filesystem::path> settings;
};

// Allows the local and roaming data folders (made when missing).
void allow_app_folders(AppState& state, const AppFolders& folders);

struct AppContext;

// The setup hook, before the main window is created: removes the work
// folders and half-written outputs that killed earlier runs left behind and
// opens this run's ledger of partials (`take_over_local_data`), allows the
// program's folders; fails with "no window configured" when the context has no window.
Status setup_app(AppState& state, const AppContext& context, const AppFolders& folders);

}  // namespace ostramere
