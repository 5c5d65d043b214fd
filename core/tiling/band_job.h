// One row band of a parallel MBTiles build: its job (the only input of a
// worker process, as a compact JSON file), the band's work (translate of the
// band's rows, then its own overviews), the line protocol a worker writes on
// its standard output and the parent's reading of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gdal/gdal_util.h"
#include "core/json/json_read.h"

namespace ostramere {

struct BandJob {
  std::string warped_vrt;
  std::string output;
  std::uint64_t width = 0;
  std::uint64_t win_off = 0;
  std::uint64_t win_height = 0;
  std::vector<std::string> translate_args;
  std::vector<std::int32_t> overview_levels;
};

// The compact JSON of a job, keys in field order.
std::string band_job_json(const BandJob& job);
// A job file's text; messages as the record reader words them.
std::expected<BandJob, std::string> parse_band_job(std::string_view text);

// "band-{:03}.json" and "band-{:03}.mbtiles".
std::string band_job_file_name(std::uint64_t band);
std::string band_output_file_name(std::uint64_t band);

// The band's work: GDAL's translate of rows win_off .. win_off + win_height
// of the warped VRT into `output`, then its overviews; a band of up to 64 MB
// of pixels is made in memory and written to `output` once, when whole. Each phase's sink gets
// GDAL's fractions and, when the phase is done, 1 (the overviews' also when
// there are none). With `log_timing` the two durations are logged.
std::expected<void, std::string> render_band(const BandJob& job, const ProgressSink& tiles,
                                             const ProgressSink& overviews, bool log_timing);

// A duration as "{:.1}" with its unit: s from one second, else ms, µs or ns.
std::string format_duration(std::chrono::nanoseconds duration);

// What a worker writes: a P line when a phase moved on by at least 0.005 or
// reached 1, one L line the first time a phase reaches 1 (its duration; the
// overviews' counted from the end of the translate). Each line goes out
// whole through `write_line`.
class BandReporter {
 public:
  BandReporter(const BandJob& job, std::function<void(const std::string&)> write_line);
  void report(int phase, double fraction);

 private:
  std::uint64_t win_off_;
  std::uint64_t win_height_;
  std::function<void(const std::string&)> write_line_;
  double last_[2] = {-1, -1};
  std::chrono::steady_clock::time_point start_[2];
};

// One line of a worker's output as the parent reads it.
struct BandLine {
  enum class Kind { Ignored, Progress, Error, Log } kind = Kind::Ignored;
  std::uint8_t phase = 0;
  double fraction = 0;
  std::string text;
};
BandLine parse_band_line(std::string_view line);

// How a worker ended when it wrote no error line: "exit code: {}" or
// "signal: {}" after "band worker exited with ".
std::string worker_exit_text(int wait_status);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::BandJob> {
  using R = ostramere::BandJob;
  static constexpr std::string_view name = "BandJob";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {req<&R::warped_vrt>("warped_vrt"), req<&R::output>("output"), req<&R::width>("width"),
       req<&R::win_off>("win_off"), req<&R::win_height>("win_height"), req<&R::translate_args>("translate_args"),
       req<&R::overview_levels>("overview_levels")});
};
