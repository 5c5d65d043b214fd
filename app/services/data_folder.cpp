/*
 * Decides where the data folder is and keeps the user's choice between runs. resolve_data_folder
 * prefers the folder held in the state and creates it. Otherwise it falls back to
 * default_data_folder, which tries "data" beside the program when it can be created and written,
 * then "data" in the roaming folder. save_data_folder_setting stores the choice as JSON in
 * "settings.json" in the config folder, and load_saved_data_folder reads it back.
 */
#include "app/services/data_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "app/services/app_folders.h"
#include "core/base/atomic_file.h"
#include "core/json/json_read.h"
#include "core/json/json_write.h"
#include "core/base/log.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Creates and removes a probe file with a fresh random name.
bool folder_is_writable(const fs::path& folder) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::mt19937 gen(rd());
  // sizeof counts the terminating null, so the 62 letters and digits take indices 0 to 61.
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  for (int attempt = 0; attempt < 65536; ++attempt) {
    std::string name = ".w";
    for (int i = 0; i < 6; ++i) name.push_back(alphabet[pick(gen)]);
    fs::path probe = folder / name;
    // O_EXCL never opens an existing file: a name already taken fails with EEXIST and another name
    // is tried, while any other error means the folder is not writable.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  // A folder where 65536 random names were all taken counts as not writable.
  return false;
}

std::optional<fs::path> settings_file() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

struct Settings {
  std::optional<std::string> data_folder;
};

}  // namespace

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::Settings> {
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields =
      std::to_array<FieldSpec<ostramere::Settings>>({opt<&ostramere::Settings::data_folder>("data_folder")});
};

namespace ostramere {

Result<fs::path> resolve_data_folder(const AppState& state) {
  // The lambda returns a copy of the chosen folder, and the rest of the call works on that copy.
  auto chosen = state.data_folder.with([](const auto& v) { return v; });
  if (chosen) {
    std::error_code ec;
    fs::create_directories(*chosen, ec);
    // A chosen folder that cannot be created is an error, not a reason to fall back to the
    // default.
    if (ec) return fail("Cannot use the data folder " + chosen->string() + ": " + ec.message());
    return *chosen;
  }
  return default_data_folder(exe_folder(), roaming_data_dir());
}

Result<fs::path> default_data_folder(const std::optional<fs::path>& program_folder,
                                     const std::optional<fs::path>& roaming_folder) {
  if (program_folder) {
    fs::path candidate = *program_folder / "data";
    std::error_code ec;
    fs::create_directories(candidate, ec);
    // The program's folder is passed over without error when "data" cannot be created or written
    // there.
    if (!ec && folder_is_writable(candidate)) return candidate;
  }
  if (roaming_folder) {
    fs::path candidate = *roaming_folder / "data";
    std::error_code ec;
    fs::create_directories(candidate, ec);
    // A roaming folder that cannot be created is an error.
    if (ec) return fail(CoreError::io(ec));
    return candidate;
  }
  return fail("No folder to keep downloads in");
}

std::optional<fs::path> exe_folder() {
  // For an AppImage, the folder holding the AppImage file is used rather than the running
  // executable's folder.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) {
    fs::path p(appimage);
    if (p.has_parent_path()) return p.parent_path();
  }
  return executable_dir();
}

std::optional<fs::path> load_saved_data_folder() {
  auto file = settings_file();
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  auto settings = json::from_text<Settings>(ss.str());
  // A settings file that does not parse is logged and then treated as holding no choice.
  if (!settings) {
    log::get("ostramere_lib::services::paths")->warn("ignoring settings {}: {}", file->string(), settings.error());
    return std::nullopt;
  }
  // A missing or empty data_folder means no saved choice.
  if (!settings->data_folder || settings->data_folder->empty()) return std::nullopt;
  return fs::path(*settings->data_folder);
}

void save_data_folder_setting(const std::optional<fs::path>& folder) {
  auto file = settings_file();
  if (!file) return;
  std::error_code ec;
  // The error code is not checked; if the folder is missing, write_atomic fails and that failure
  // is logged.
  fs::create_directories(file->parent_path(), ec);
  json::Json j;
  // No folder is saved as JSON null, which load_saved_data_folder reads as no choice.
  j["data_folder"] = folder ? json::Json(folder->string()) : json::Json(nullptr);
  // Written beside and renamed, so a crash never leaves half a settings file.
  if (!write_atomic(*file, json::write(j))) {
    log::get("ostramere_lib::services::paths")->warn("cannot keep the data folder setting in {}", file->string());
  }
}

}  // namespace ostramere
