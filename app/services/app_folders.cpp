#include "app/services/app_folders.h"

#include <cstdlib>

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// A relative XDG value is invalid and ignored, as the base-directory rules say.
std::optional<fs::path> xdg_dir(const char* variable, const char* home_fallback) {
  if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute()) {
    return fs::path(v) / kAppId;
  }
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) {
    return fs::path(home) / home_fallback / kAppId;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> local_data_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> roaming_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<fs::path> app_cache_folder() {
  if (auto local = local_data_dir()) return *local;
  return fail("no cache folder: neither XDG_CACHE_HOME nor HOME names an absolute folder");
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace ostramere
