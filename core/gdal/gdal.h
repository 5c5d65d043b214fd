// GDAL, found and configured once per process. Every GDAL job first obtains
// the set-up's outcome and stops with "GDAL is not available: {}" when it
// failed; no GDAL function runs before the set-up succeeded.
//
// GDAL is linked, so "loading" it is configuring it: telling GDAL and PROJ
// where their data is, which plug-ins they may load, and registering the
// drivers. The data comes from a bundle folder, a folder holding "proj.db":
// a private bundle shipped beside the program (GDAL data, PROJ data and
// optionally plug-ins), or, as the last candidate, the folder where the
// system's PROJ keeps its database (then only PROJ is pointed at it and GDAL
// keeps its own data folder and plug-in path).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace ostramere {

// The remembered outcome of the set-up; callers get their own copy.
struct GdalSetup {
  // The bundle folder the initialisation ran with; none when no folder was chosen.
  std::optional<std::filesystem::path> bundle;
  // Why GDAL cannot be used; none when it is configured.
  std::optional<std::string> error;
  // True once the initialisation has run from a folder, whatever its outcome.
  bool bundled = false;
};

// A directory holding a regular file "proj.db" (links followed).
bool is_gdal_bundle_dir(const std::filesystem::path& folder);

// The folder where the system's PROJ keeps "proj.db", as PROJ was built.
std::filesystem::path system_proj_dir();

// The candidate bundle folders, in the order they are tried: below APPDIR
// (when given), then relative to the executable's folder, then the system's
// PROJ folder. ".." parts stay as they are. No executable: the system's
// PROJ folder alone.
std::vector<std::filesystem::path> gdal_bundle_candidates(
    const std::optional<std::filesystem::path>& executable, const std::optional<std::string>& appdir,
    const std::filesystem::path& system_proj);

// The first candidate that is a bundle, or none.
std::optional<std::filesystem::path> find_gdal_bundle_dir();

// The folder the program entry found at start; stored once, later stores are
// ignored.
void set_shell_bundle_dir(const std::filesystem::path& folder);
std::optional<std::filesystem::path> shell_bundle_dir();

// OSTRAMERE_GDAL_DIR when it names a bundle; otherwise none, with a warning
// when it is set but has no proj.db.
std::optional<std::filesystem::path> gdal_dir_from_env();

// The set-up as the desktop's commands run it, given the framework's resource
// folder (a bundle at "<resources>/gdal-windows" wins over the search).
GdalSetup ensure_gdal_env(const std::optional<std::filesystem::path>& resource_dir);

// The set-up with a folder chosen by the caller (none: `gdal_setup_for_process`).
// OSTRAMERE_GDAL_DIR wins over the candidate; a candidate that is no bundle
// is an error that is not remembered.
GdalSetup init_gdal_from_dir(const std::optional<std::filesystem::path>& candidate);

// The set-up without an application handle (band workers, core routines):
// OSTRAMERE_GDAL_DIR or the shell's bundle folder.
GdalSetup gdal_setup_for_process();

// Runs the one-time initialisation with the folder unless it already ran;
// answers a copy of the remembered outcome. `plugins_allowed` says whether
// plug-ins in the folder may be loaded (only for folders of the installation).
GdalSetup init_gdal_once(const std::filesystem::path& folder, bool plugins_allowed);

// The thread count given to each GDAL call that puts threads to use (a
// warp's NUM_THREADS, a GeoTIFF or COG writer's NUM_THREADS):
// OSTRAMERE_GDAL_THREADS unchanged when set, else `worker_budget()` in
// decimal, read afresh at every call. GDAL_NUM_THREADS is never set for the
// whole process: with it every GeoTIFF read goes through GDAL's threaded
// decoder, which costs a lock round per scanline and gains nothing for a
// reader that asks one line at a time (a PNG or JPEG writer, a band worker).
std::string gdal_call_threads();

// Success when the set-up succeeded, else "GDAL is not available: {}".
Status require_gdal(const GdalSetup& setup);

// An environment variable as text; unset when it is not valid UTF-8.
std::optional<std::string> env_text(const char* name);

}  // namespace ostramere
