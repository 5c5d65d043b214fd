/*
 * Carries out the platform-neutral start-up steps: picking the file to open from the command line,
 * building the handle that holds it, and allowing the program's folders. setup_app first calls
 * take_over_local_data, then allows the app folders, the saved data folder and the current one.
 */
#include "app/shell/startup.h"

#include "app/services/app_folders.h"
#include "app/services/context.h"
#include "app/services/data_folder.h"
#include "app/services/paths.h"
#include "core/base/log.h"

namespace ostramere {

namespace fs = std::filesystem;

std::optional<std::string> file_to_open_first(std::span<const std::string> args) {
  std::optional<std::string> candidate;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--open") {
      // With a.txt an existing file, {"a.txt", "--open"} leaves no candidate, because a trailing
      // "--open" clears the earlier one.
      candidate = i + 1 < args.size() ? std::optional<std::string>(args[++i]) : std::nullopt;
    } else if (a.size() >= 2 && a.starts_with("--")) {
      continue;
    } else {
      std::error_code ec;
      // A failed check sets ec instead of throwing, so a missing or unreadable path simply does
      // not count.
      if (fs::is_regular_file(fs::path(a), ec)) candidate = a;
    }
  }
  return candidate;
}

App make_desktop_app(std::optional<std::string> open_first) {
  auto app = std::make_shared<AppHandle>();
  if (open_first) {
    // The file is allowed for reading in the state, so the page can read it once it takes the path
    // from pending_open.
    allow_file(app->state, fs::path(*open_first), Grant::Read);
    app->state.pending_open.with([&](auto& slot) { slot = std::move(open_first); });
  }
  return app;
}

void allow_app_folders(AppState& state, const AppFolders& folders) {
  for (const auto& folder : {folders.local_data, folders.roaming_data}) {
    if (!folder) continue;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    // A folder that cannot be created is still allowed; only a warning is logged.
    if (ec) {
      log::get("ostramere_lib::startup")->warn("cannot create {}: {}", folder->string(), ec.message());
    }
    allow_dir(state, *folder);
  }
}

Status setup_app(AppState& state, const AppContext& context, const AppFolders& folders) {
  if (folders.local_data) take_over_local_data(*folders.local_data);
  allow_app_folders(state, folders);
  // The data folder chosen in an earlier run is allowed again, so the page
  // can set it back without a dialog; then the folder in use now.
  if (auto kept = load_saved_data_folder()) allow_dir(state, *kept);
  if (auto data = resolve_data_folder(state)) allow_dir(state, *data);
  if (context.windows.empty()) return fail("no window configured");
  return {};
}

}  // namespace ostramere
