/*
 * Runs one band of a parallel MBTiles build and carries its messages between processes. A job
 * round-trips as compact JSON. render_band translates the job's row window of the warped VRT and
 * then builds the band's overviews, staging both in /vsimem when the band is small. BandReporter
 * turns phase fractions into throttled P lines and one L timing line per phase, and
 * parse_band_line reads those lines back in the parent.
 */
#include "core/tiling/band_job.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <fmt/format.h>

#include "core/base/log.h"
#include "core/gdal/gdal_steps.h"
#include "core/json/json_write.h"
#include "core/tiling/coarse_levels.h"
#include "core/tiling/tile_translate.h"

namespace ostramere {

std::string band_job_json(const BandJob& job) {
  json::Json j = json::Json::object();
  j["warped_vrt"] = job.warped_vrt;
  j["output"] = job.output;
  j["width"] = job.width;
  j["win_off"] = job.win_off;
  j["win_height"] = job.win_height;
  j["translate_args"] = job.translate_args;
  j["overview_levels"] = job.overview_levels;
  // No indent; invalid UTF-8 is replaced instead of making the dump throw.
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::expected<BandJob, std::string> parse_band_job(std::string_view text) { return json::from_text<BandJob>(text); }

std::string band_job_file_name(std::uint64_t band) { return fmt::format("band-{:03}.json", band); }
std::string band_output_file_name(std::uint64_t band) { return fmt::format("band-{:03}.mbtiles", band); }

// Picks the largest unit the value reaches: 2,500,000 ns gives "2.5ms", and 999 ns gives
// "999.0ns".
std::string format_duration(std::chrono::nanoseconds d) {
  const double ns = static_cast<double>(d.count());
  if (ns >= 1e9) return fmt::format("{:.1f}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{:.1f}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{:.1f}\u00b5s", ns / 1e3);
  return fmt::format("{:.1f}ns", ns);
}

namespace {

// The largest band rendered in memory (its raw RGBA pixels; the PNG tiles
// GDAL keeps there are smaller). GDAL's MBTiles writer goes through SQLite a
// page at a time, and a band whose first rows are its neighbour's overlap
// starts off the tile grid, so every tile it writes is pieced together in a
// side database first: on disk that is most of a band worker's system time.
constexpr std::uint64_t kInMemoryBandBytes = std::uint64_t{64} << 20;

}  // namespace

std::expected<void, std::string> render_band(const BandJob& job, const ProgressSink& tiles,
                                             const ProgressSink& overviews, bool log_timing) {
  const auto started = std::chrono::steady_clock::now();
  // The width check also guards the division. With width 4096 the limit is 64 MiB / 4 / 4096 =
  // 4096 rows, so a 4096×4096 band renders in memory and a 4097-row one renders on disk.
  const bool in_memory = job.width != 0 && job.win_height <= kInMemoryBandBytes / 4 / job.width;
  // Unique in the process: thread mode renders several bands in one.
  static std::atomic<std::uint64_t> serial{0};
  // Named as the band file: GDAL takes the dataset's name from it.
  const std::string memory_name =
      fmt::format("/vsimem/ostramere-band-{}-{}/{}", ::getpid(), serial++,
                  std::filesystem::path(job.output).stem().string());
  // These are function-scoped, so both /vsimem files outlast the translate, the overviews and the
  // copy; for a disk band they are default-constructed.
  VsimemFile memory_file = in_memory ? VsimemFile(memory_name + ".mbtiles") : VsimemFile();
  VsimemFile memory_side = in_memory ? VsimemFile(memory_name + ".partial_tiles.db") : VsimemFile();
  const std::string target = in_memory ? memory_name + ".mbtiles" : job.output;
  {
    auto warped = open_raster_step(job.warped_vrt);
    if (!warped) return std::unexpected(warped.error());
    std::vector<std::string> args = job.translate_args;
    // GDAL's -srcwin takes xoff yoff xsize ysize: all columns and the band's rows, e.g. "-srcwin 0
    // 8192 4096 4096".
    for (const auto& a : {std::string("-srcwin"), std::string("0"), std::to_string(job.win_off),
                          std::to_string(job.width), std::to_string(job.win_height)}) {
      args.push_back(a);
    }
    auto written = translate_with_progress(target, handle(*warped), args, tiles);
    if (!written) return std::unexpected(written.error());
  }
  // Sends 1 even when GDAL's last fraction fell short, so the sink sees the phase end.
  tiles(1.0);
  const auto translated = std::chrono::steady_clock::now();
  if (!job.overview_levels.empty()) {
    std::vector<int> factors(job.overview_levels.begin(), job.overview_levels.end());
    if (auto built = build_overviews(target, factors, job.translate_args, overviews); !built) return built;
  }
  // CPLCopyFile returns 0 on success; the disk file is written only after the translate and the
  // overviews both succeeded.
  if (in_memory && CPLCopyFile(job.output.c_str(), target.c_str()) != 0) {
    return std::unexpected(fmt::format("cannot write {}: {}", job.output, CPLGetLastErrorMsg()));
  }
  overviews(1.0);
  if (log_timing) {
    log::get("ostramere_core::mbtiles")
        ->info("band rows {}..+{}: translate {}, overviews {}", job.win_off, job.win_height,
               format_duration(translated - started), format_duration(std::chrono::steady_clock::now() - translated));
  }
  return {};
}

BandReporter::BandReporter(const BandJob& job, std::function<void(const std::string&)> write_line)
    : win_off_(job.win_off), win_height_(job.win_height), write_line_(std::move(write_line)) {
  // start_[1] is provisional: report moves it to the moment phase 0 finishes.
  start_[0] = start_[1] = std::chrono::steady_clock::now();
}

void BandReporter::report(int phase, double fraction) {
  // Any phase other than 0 and 1 is dropped. last_ starts at -1, so a phase's first fraction, even
  // 0, is written.
  if (phase != 0 && phase != 1) return;
  double& last = last_[phase];
  // The first arrival at 1 writes the L line and then a P line; a later 1 writes another P line
  // but no L line.
  if (fraction >= 1 && last < 1) {
    const auto now = std::chrono::steady_clock::now();
    write_line_(fmt::format("L rows {}..+{} phase {} took {}\n", win_off_, win_height_, phase,
                            format_duration(now - start_[phase])));
    if (phase == 0) start_[1] = now;
  } else if (fraction < 1 && !(fraction - last >= 0.005)) {
    return;
  }
  last = fraction;
  write_line_(fmt::format("P {} {:.4f}\n", phase, fraction));
}

BandLine parse_band_line(std::string_view line) {
  BandLine out;
  // The kind is the first character, which must be followed by a space; anything else stays
  // Ignored.
  if (line.size() < 2 || line[1] != ' ') return out;
  const std::string_view rest = line.substr(2);
  switch (line[0]) {
    case 'E':
      out.kind = BandLine::Kind::Error;
      out.text = rest;
      return out;
    case 'L':
      out.kind = BandLine::Kind::Log;
      out.text = rest;
      return out;
    case 'P': break;
    default: return out;
  }
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    std::size_t j = i;
    while (j < rest.size() && !std::isspace(static_cast<unsigned char>(rest[j]))) ++j;
    if (j > i) words.push_back(rest.substr(i, j - i));
    i = j;
  }
  // Words after the second are ignored. "P 1 0.2500" gives phase 1, fraction 0.25; "P 256 0.5" or
  // "P 1 0.25x" stays Ignored.
  if (words.size() < 2) return out;
  std::string_view phase_text = words[0];
  if (phase_text.starts_with('+')) phase_text.remove_prefix(1);
  if (phase_text.empty() || phase_text.size() > 3) return out;
  unsigned phase = 0;
  for (char c : phase_text) {
    if (c < '0' || c > '9') return out;
    phase = phase * 10 + static_cast<unsigned>(c - '0');
  }
  if (phase > 255) return out;
  const std::string fraction_text(words[1]);
  char* end = nullptr;
  const double fraction = std::strtod(fraction_text.c_str(), &end);
  if (fraction_text.empty() || end != fraction_text.c_str() + fraction_text.size()) return out;
  out.kind = BandLine::Kind::Progress;
  out.phase = static_cast<std::uint8_t>(phase);
  out.fraction = fraction;
  return out;
}

std::string worker_exit_text(int status) {
  // A status that is neither a signal nor a normal exit is shown raw after "exit code: ".
  if (WIFSIGNALED(status)) return fmt::format("band worker exited with signal: {}", WTERMSIG(status));
  return fmt::format("band worker exited with exit code: {}", WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

}  // namespace ostramere
