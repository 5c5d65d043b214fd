/*
 * Finds the application's folders from the XDG variables, with HOME as the fallback, and prepares
 * the local data folder at start. take_over_local_data first clears what ended runs left: the
 * half-written outputs their ledgers name, then the work folders under each base from
 * work_folder_bases. It then points work folders without a base at "jobs" and opens this run's own
 * ledger. The path helpers only join paths, except bundles_dir, which creates its folder.
 */
#include "app/services/app_folders.h"

#include <cstdlib>

#include "core/base/log.h"
#include "core/base/partial_files.h"
#include "core/base/work_dir.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// Long jobs' work folders, and every other work folder made without a base.
constexpr const char* kJobsFolder = "jobs";

// A relative XDG value is invalid and ignored, as the base-directory rules say.
std::optional<fs::path> xdg_dir(const char* variable, const char* home_fallback) {
  // The variable must be set, non-empty and absolute: XDG_CACHE_HOME="/var/c" gives "/var/c/<app
  // id>", while "cache" falls through to HOME.
  if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute()) {
    return fs::path(v) / kAppId;
  }
  // HOME="/home/u" with the ".cache" fallback gives "/home/u/.cache/<app id>"; a relative or empty
  // HOME gives none.
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) {
    return fs::path(home) / home_fallback / kAppId;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> local_data_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> roaming_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> backups_dir() {
  auto local = local_data_dir();
  if (!local) return std::nullopt;
  return *local / "backups";
}

std::optional<fs::path> jobs_dir() {
  auto local = local_data_dir();
  if (!local) return std::nullopt;
  return *local / kJobsFolder;
}

Result<fs::path> bundles_dir() {
  auto local = local_data_dir();
  if (!local) return fail("no cache folder: neither XDG_CACHE_HOME nor HOME names an absolute folder");
  fs::path dir = *local / "bundles";
  std::error_code ec;
  // A folder that already exists is not an error; any other failure to create it is reported as an
  // I/O error.
  fs::create_directories(dir, ec);
  if (ec) return fail(CoreError::io(ec));
  return dir;
}

std::vector<fs::path> work_folder_bases(const fs::path& local_data) {
  // A base missing from this list is never swept by remove_abandoned_work_folders, so work folders
  // left under it stay.
  return {local_data / "backups", local_data / kJobsFolder, local_data / "bundles", local_data / "merge"};
}

fs::path partial_ledgers_dir(const fs::path& local_data) { return local_data / "partials"; }

void remove_abandoned_work_folders(const fs::path& local_data) {
  auto logger = log::get("ostramere_lib::services::app_folders");
  // Partials and each base's work folders are counted apart, and each count is logged only when it
  // is above zero.
  if (std::size_t n = remove_abandoned_partials(partial_ledgers_dir(local_data)); n > 0) {
    logger->info("removed the half-written outputs of {} earlier run(s)", n);
  }
  for (const auto& base : work_folder_bases(local_data)) {
    if (std::size_t n = remove_abandoned_work_dirs(base); n > 0) {
      logger->info("removed {} work folder(s) left by an earlier run in {}", n, base.string());
    }
  }
}

void take_over_local_data(const fs::path& local_data) {
  // Cleaning happens before this run sets its default work base or opens its own ledger.
  remove_abandoned_work_folders(local_data);
  // Work folders made without a place of their own (a KMZ's unpacked
  // document) lie where the next start finds them if this run is killed.
  set_default_work_base(local_data / kJobsFolder);
  // A ledger that cannot be opened is only logged; the start goes on.
  if (auto opened = open_partial_ledger(partial_ledgers_dir(local_data)); !opened) {
    log::get("ostramere_lib::services::app_folders")
        ->warn("half-written outputs will not be tracked: {}", opened.error().text());
  }
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  // "/proc/self/exe" is the Linux link to the running executable; a failed read or a path with no
  // parent gives none.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace ostramere
