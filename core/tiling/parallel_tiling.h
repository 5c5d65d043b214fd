// The parallel path of an MBTiles build: row bands rendered a worker's
// count at a time, each on a thread of the queue and by default in a worker
// process of the program ("--tile-band"), progress folded into one rising
// percent, the band files merged into the output while later bands render,
// and the zooms below them added.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/convert/convert_request.h"
#include "core/tiling/band_job.h"
#include "core/tiling/band_plan.h"
#include "core/tiling/convert_options.h"

namespace ostramere {

struct BandProgress {
  std::uint64_t band = 0;
  std::uint8_t phase = 0;  // 0 tiles, 1 overviews
  double fraction = 0;
};

// The program registers its own executable as the band worker at start;
// other executables (tests, harnesses) have none, so bands run in threads
// unless OSTRAMERE_WORKER_EXE names a worker.
void set_band_worker_executable(std::filesystem::path exe);
std::optional<std::filesystem::path> band_worker_executable();

// False only when OSTRAMERE_WORKER_MODE is exactly "threads".
bool use_worker_processes();

// OSTRAMERE_WORKER_CACHEMAX in megabytes, else 1024 / bands within 128..256.
std::uint64_t worker_cache_mb(std::size_t bands);

// The progress fold: each band's latest fraction per phase; reports only
// when the percent rises.
class BandProgressFold {
 public:
  BandProgressFold(std::size_t bands, std::uint8_t overview_end) : tiles_(bands), overviews_(bands), end_(overview_end) {}
  // The (phase, percent) to report for a message, or none.
  std::optional<std::pair<std::string, std::uint8_t>> add(const BandProgress& message);

 private:
  std::vector<double> tiles_;
  std::vector<double> overviews_;
  std::uint8_t end_;
  std::uint8_t last_ = 0;
};

struct BandTask {
  std::filesystem::path job_path;
  BandJob job;
  std::optional<std::filesystem::path> worker_exe;
  std::uint64_t worker_cache_mb = 0;
  std::uint64_t band = 0;
  bool use_processes = false;
};

// One band, in this thread or in a worker process; `progress` gets its
// messages. The failure text is the band's own (the worker's last "E" line,
// or how it exited).
std::expected<void, std::string> run_mbtiles_band(const BandTask& task,
                                                  const std::function<void(const BandProgress&)>& progress);

// Renders `plan`'s bands of the warped VRT into a band folder beside
// `output` (absolute; the build's staged output), `plan.workers` at a time
// from a queue in band order, merges each band into `output` as soon as it
// and the bands above it are done (its file then goes), and adds the
// coarser zooms. `display_name` replaces names GDAL took from band files.
// Every band runs to its end; answers the warnings, or the text of the
// lowest-numbered failed band.
std::expected<std::vector<std::string>, std::string> run_parallel_tiling(
    const std::string& warped_vrt, const BandPlan& plan, const std::vector<std::string>& translate_args,
    const ConvertOptions& options, const std::filesystem::path& output, const std::string& display_name,
    const PhaseSink& sink);

}  // namespace ostramere
