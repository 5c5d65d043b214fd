/*
 * Configures the linked GDAL once per process from a bundle folder holding proj.db, and remembers
 * the outcome for every later caller. The entry points pick a folder: a remembered outcome wins,
 * then OSTRAMERE_GDAL_DIR, then the caller's candidate or the shell's stored folder. All of them
 * funnel into init_gdal_once, whose call_once runs init_gdal at most once; later calls get the
 * first outcome whatever folder they name. ProcessState holds the once flags, the outcome and the
 * shell folder, each value published with a release store and read with an acquire load. Plug-ins
 * may load only from a folder that resolves to one of the installation's executable-relative
 * candidates.
 */
#include "core/gdal/gdal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "core/gdal/gdal_util.h"
#include "core/base/log.h"
#include "core/base/thread_budget.h"

#ifndef OSTRAMERE_SYSTEM_PROJ_DIR
#define OSTRAMERE_SYSTEM_PROJ_DIR "/usr/share/proj"
#endif

namespace ostramere {

namespace fs = std::filesystem;

namespace {

auto logger() { return log::get("ostramere_core::gdal"); }

// Process-wide configuration; a value GDAL could not take whole is skipped.
void set_config(const char* key, const std::string& value) {
  // CPLSetConfigOption takes a C string, so a value with an embedded NUL would be cut at that
  // byte; such a value is dropped instead of being set truncated.
  if (value.find('\0') != std::string::npos) return;
  CPLSetConfigOption(key, value.c_str());
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  // /proc/self/exe is a Linux procfs link. Where it cannot be read the answer is none, which makes
  // beside_executable false, so no plug-ins are allowed.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent compares the files the paths resolve to, so "bin/../lib" spellings and symlinks
  // match. An error, such as either path missing, counts as not the same.
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

// Plug-ins are code: they are loaded only from folders of the installation
// itself (beside the executable), never from a folder named by a variable.
bool beside_executable(const fs::path& folder) {
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return false;
  // No APPDIR and an empty system path are passed, so only the executable-relative folders count.
  // A folder reached through APPDIR or the system PROJ folder never allows plug-ins.
  for (const auto& candidate : gdal_bundle_candidates(exe, std::nullopt, fs::path())) {
    if (!candidate.empty() && same_folder(candidate, folder)) return true;
  }
  return false;
}

// The one-time initialisation with its remembered outcome, and the shell's
// bundle folder. Built on first use: code that runs before main may store
// the shell's folder.
struct ProcessState {
  std::once_flag init_once;
  std::atomic<bool> init_ran{false};
  GdalSetup setup;
  std::once_flag shell_once;
  std::atomic<bool> shell_set{false};
  fs::path shell_dir;
};

ProcessState& state() {
  // The object is never deleted, so no exit-time destructor runs and a late caller still finds it.
  // As a function-local static it is built on the first call, which may come before main.
  static ProcessState* s = new ProcessState();  // lives until the process ends
  return *s;
}

std::optional<GdalSetup> remembered() {
  auto& s = state();
  // The acquire pairs with the release store in init_gdal_once, so a true flag means setup is
  // fully written. The caller gets a copy.
  if (!s.init_ran.load(std::memory_order_acquire)) return std::nullopt;
  return s.setup;
}

void set_driver_path(const fs::path& folder) {
  std::error_code ec;
  fs::path plugins = folder / "gdalplugins";
  // A "gdalplugins" subfolder is preferred. Otherwise the folder itself is used only if some entry
  // in it is named gdal_* or ogr_*; else GDAL_DRIVER_PATH stays unset.
  if (fs::is_directory(plugins, ec)) {
    set_config("GDAL_DRIVER_PATH", plugins.string());
    return;
  }
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // Any error while listing stops the scan without setting a path.
    if (ec) return;
    std::string name = it->path().filename().string();
    if (name.starts_with("gdal_") || name.starts_with("ogr_")) {
      set_config("GDAL_DRIVER_PATH", folder.string());
      return;
    }
  }
}

GdalSetup init_gdal(const fs::path& folder, bool plugins_allowed) {
  // Paths are handed to GDAL as the bytes they are, so a folder whose name
  // is not UTF-8 still works.
  const std::string text = folder.string();
  // For the system PROJ folder only PROJ is pointed at it; GDAL keeps its default data folder and
  // plug-in path.
  const bool system = same_folder(folder, system_proj_dir());
  if (!system) set_config("GDAL_DATA", text);
  set_config("PROJ_DATA", text);
  set_config("PROJ_LIB", text);
  // OSRSetPROJSearchPaths takes a null-terminated array of C strings, so it is skipped when the
  // text has an embedded NUL, as set_config would skip it.
  if (text.find('\0') == std::string::npos) {
    const char* paths[] = {text.c_str(), nullptr};
    OSRSetPROJSearchPaths(paths);
  }
  if (!system && plugins_allowed) set_driver_path(folder);
  set_config("GDAL_CACHEMAX", env_text("OSTRAMERE_GDAL_CACHEMAX").value_or("512"));
  set_config("CPL_LOG_ERRORS", "OFF");
  // Drivers are registered only after every option is set, so GDAL_DRIVER_PATH is already in place
  // when plug-ins are looked for.
  GDALAllRegister();
  if (logger()->should_log(spdlog::level::info)) {
    logger()->info("GDAL {} initialised, data from the {} at {}", GDALVersionInfo("--version"),
                   system ? "system's PROJ folder" : "bundle", text);
  }
  // init_gdal itself always reports success. Failures come only from from_candidate and
  // gdal_setup_for_process, and those are never stored.
  return GdalSetup{folder, std::nullopt, true};
}

GdalSetup from_candidate(const std::optional<fs::path>& candidate, bool plugins_allowed) {
  if (!candidate) return gdal_setup_for_process();
  if (auto done = remembered()) return *done;
  // A folder taken from the environment never gets plug-ins, even when it holds some.
  if (auto env = gdal_dir_from_env()) return init_gdal_once(*env, false);
  if (is_gdal_bundle_dir(*candidate)) return init_gdal_once(*candidate, plugins_allowed);
  // The error is returned but not remembered, so a later call with a valid folder can still
  // initialise.
  logger()->error("{} is not a GDAL bundle (no proj.db)", candidate->string());
  return GdalSetup{std::nullopt,
                   "the GDAL bundle at " + candidate->string() + " is incomplete (no proj.db); reinstall Ostramere",
                   false};
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // A value that is not valid UTF-8 is treated as if the variable were unset.
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_gdal_bundle_dir(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_regular_file(folder / "proj.db", ec);
}

fs::path system_proj_dir() { return fs::path(OSTRAMERE_SYSTEM_PROJ_DIR); }

std::vector<fs::path> gdal_bundle_candidates(const std::optional<fs::path>& executable,
                                             const std::optional<std::string>& appdir,
                                             const fs::path& system_proj) {
  std::vector<fs::path> out;
  if (executable && executable->has_parent_path()) {
    const fs::path dir = executable->parent_path();
    if (appdir) {
      // For example, APPDIR=/tmp/app gives /tmp/app/usr/lib/Ostramere/gdal-windows. It is offered
      // only when the executable's folder is known too.
      out.push_back(fs::path(*appdir) / "usr/lib/Ostramere" / "gdal-windows");
    }
    // For example, /opt/o/bin/ostramere gives /opt/o/bin/../lib/Ostramere/gdal-windows, left
    // unnormalised.
    out.push_back(dir / "../lib/Ostramere" / "gdal-windows");
    out.push_back(dir / "../Resources" / "gdal-windows");
    out.push_back(dir / "resources" / "gdal-windows");
    out.push_back(dir / "gdal-windows");
  }
  if (!system_proj.empty()) out.push_back(system_proj);
  return out;
}

std::optional<fs::path> find_gdal_bundle_dir() {
  for (const auto& candidate : gdal_bundle_candidates(executable_path(), env_text("APPDIR"), system_proj_dir())) {
    if (is_gdal_bundle_dir(candidate)) return candidate;
  }
  return std::nullopt;
}

void set_shell_bundle_dir(const fs::path& folder) {
  auto& s = state();
  // The first store wins. The release store publishes shell_dir before the flag, which pairs with
  // the acquire in shell_bundle_dir.
  std::call_once(s.shell_once, [&] {
    s.shell_dir = folder;
    s.shell_set.store(true, std::memory_order_release);
  });
}

std::optional<fs::path> shell_bundle_dir() {
  auto& s = state();
  if (!s.shell_set.load(std::memory_order_acquire)) return std::nullopt;
  return s.shell_dir;
}

std::optional<fs::path> gdal_dir_from_env() {
  auto value = env_text("OSTRAMERE_GDAL_DIR");
  if (!value) return std::nullopt;
  if (is_gdal_bundle_dir(*value)) return fs::path(*value);
  logger()->warn("OSTRAMERE_GDAL_DIR={} has no proj.db; ignoring", *value);
  return std::nullopt;
}

GdalSetup ensure_gdal_env(const std::optional<fs::path>& resource_dir) {
  if (resource_dir) {
    fs::path candidate = *resource_dir / "gdal-windows";
    // A bundle under the framework's resources gets plug-ins without the beside-executable check.
    if (is_gdal_bundle_dir(candidate)) return from_candidate(candidate, true);
  }
  // With no resource bundle the search runs. If it finds nothing, the call falls through to
  // gdal_setup_for_process.
  return init_gdal_from_dir(find_gdal_bundle_dir());
}

GdalSetup init_gdal_from_dir(const std::optional<fs::path>& candidate) {
  return from_candidate(candidate, candidate && beside_executable(*candidate));
}

GdalSetup gdal_setup_for_process() {
  if (auto done = remembered()) return *done;
  if (auto env = gdal_dir_from_env()) return init_gdal_once(*env, false);
  // The stored shell folder is checked again for proj.db on each call before it is used.
  if (auto shell = shell_bundle_dir(); shell && is_gdal_bundle_dir(*shell)) {
    return init_gdal_once(*shell, beside_executable(*shell));
  }
  return GdalSetup{std::nullopt,
                   "no GDAL bundle was given to this process (OSTRAMERE_GDAL_DIR, or the shell's bundle folder)", false};
}

GdalSetup init_gdal_once(const fs::path& folder, bool plugins_allowed) {
  auto& s = state();
  // Concurrent callers wait until the first initialisation ends. The folder and plug-in flag of
  // every later caller are ignored.
  std::call_once(s.init_once, [&] {
    s.setup = init_gdal(folder, plugins_allowed);
    s.init_ran.store(true, std::memory_order_release);
  });
  return s.setup;
}

std::string gdal_call_threads() {
  return env_text("OSTRAMERE_GDAL_THREADS").value_or(std::to_string(worker_budget()));
}

Status require_gdal(const GdalSetup& setup) {
  if (setup.error) return fail("GDAL is not available: " + *setup.error);
  return {};
}

}  // namespace ostramere
