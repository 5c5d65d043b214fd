// The executable's entry: find GDAL's bundle folder for the whole process,
// then run a self-check, one band of an MBTiles build, or the desktop.
#include <unistd.h>

#include <string>
#include <vector>

#include "app/shell/band_worker.h"
#include "app/shell/desktop.h"
#include "app/shell/entry.h"
#include "app/services/app_folders.h"
#include "core/gdal/gdal.h"
#include "core/base/log.h"
#include "core/tiling/parallel_tiling.h"

int main(int argc, char** argv) {
  using namespace ostramere;
  if (auto bundle = find_gdal_bundle_dir()) set_shell_bundle_dir(*bundle);

  // Bands of large MBTiles builds run in worker processes: the small worker
  // built beside this program when it is there (it starts without the
  // desktop's libraries), else this same program in its "--tile-band" mode.
  std::filesystem::path worker = "/proc/self/exe";
  if (auto dir = executable_dir()) {
    const auto beside = *dir / "ostramere-tile-band";
    if (::access(beside.c_str(), X_OK) == 0) worker = beside;
  }
  set_band_worker_executable(worker);

  std::vector<std::string> args(argv, argv + argc);
  EntryChoice choice = choose_mode(args);
  switch (choice.mode) {
    case EntryMode::GdalCheck:
    case EntryMode::GdalCheckText:
      // The report is the whole output of a self-check; nothing is logged.
      log::configure("off", "never");
      return run_gdal_check(choice.mode == EntryMode::GdalCheck);
    case EntryMode::TileBand:
      return run_band_worker_process(choice.job_file);
    case EntryMode::Desktop:
      return run_desktop(argc, argv);
  }
  return 0;
}
