/*
 * Runs an MBTiles build as row bands. Each band becomes a BandTask and runs either in a worker
 * process, where the job file is written and the child's output lines are read, or in the calling
 * thread through render_band. Up to `at_once` threads take band indexes from one shared atomic
 * counter and post progress and a finish marker to one BandChannel, which the build's thread
 * drains. That loop folds progress into one rising percent and merges finished bands strictly in
 * band order, deleting each merged band file. After the threads join, results are checked in band
 * order, the merger is finished, and coarse and missing zooms are added, with their failures
 * returned as warnings.
 */
#include "core/tiling/parallel_tiling.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gdal.h>

#include "core/base/child_process.h"
#include "core/base/fd.h"
#include "core/base/log.h"
#include "core/base/work_dir.h"
#include "core/gdal/gdal.h"
#include "core/gdal/gdal_steps.h"
#include "core/tiling/band_merge.h"
#include "core/tiling/coarse_levels.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;

// The phase of the message a band's thread sends once the band's result is
// stored (the fold takes only phases 0 and 1).
constexpr std::uint8_t kBandFinished = 255;

std::shared_ptr<spdlog::logger> logger() { return log::get("ostramere_core::mbtiles"); }

// Function-local statics are built on first call; the registered executable is only read or
// written while this mutex is held.
std::mutex& worker_exe_mutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& registered_worker_exe() {
  static std::optional<fs::path> exe;
  return exe;
}

// Many band threads send, the build's thread receives; closed when the last
// sender is gone.
class BandChannel {
 public:
  // `senders` must equal the number of threads that will call close_sender; receive answers none
  // only once that count reaches zero and the queue is empty.
  explicit BandChannel(std::size_t senders) : senders_(senders) {}
  void send(const BandProgress& message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(message);
    ready_.notify_one();
  }
  void close_sender() {
    std::lock_guard lock(mutex_);
    // Decrementing only above zero keeps the count from wrapping if close_sender is called more
    // often than senders were declared.
    if (senders_ > 0) --senders_;
    // The notify wakes a receiver blocked on an empty queue so it can see that no senders remain.
    ready_.notify_one();
  }
  std::optional<BandProgress> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    // Queued messages are still delivered after every sender has closed; none comes back only when
    // the queue is empty and no senders are left.
    if (queue_.empty()) return std::nullopt;
    BandProgress message = queue_.front();
    queue_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<BandProgress> queue_;
  std::size_t senders_;
};

// The job file, created exclusively and never through a link, so no one
// else can hand a worker its job.
std::expected<void, std::string> write_job_file(const fs::path& path, const BandJob& job) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(std::string(std::strerror(errno)));
  const std::string text = band_job_json(job);
  // close() is checked as well as the write, so an error that is reported only at close still
  // fails the job; errno is read right after whichever call failed.
  if (!write_all(fd.get(), text.data(), text.size()) || !fd.close()) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  return {};
}

std::expected<void, std::string> run_in_process(const BandTask& task,
                                                const std::function<void(const BandProgress&)>& progress) {
  // The job file must exist before the child starts, because its path is the child's only
  // argument.
  if (auto written = write_job_file(task.job_path, task.job); !written) return written;
  // Each worker gets its cache share and a single GDAL thread through the environment; parallelism
  // comes from running several workers side by side.
  std::vector<std::pair<std::string, std::string>> env{{"OSTRAMERE_GDAL_CACHEMAX", std::to_string(task.worker_cache_mb)},
                                                      {"OSTRAMERE_GDAL_THREADS", "1"}};
  if (auto bundle = gdal_setup_for_process().bundle) env.emplace_back("OSTRAMERE_GDAL_DIR", bundle->string());
  std::optional<std::string> last_error;
  auto status = run_child_reading_lines(*task.worker_exe, {"--tile-band", task.job_path.string()}, env,
                                        [&](std::string_view line) {
                                          // A line that is not valid UTF-8 is answered with false
                                          // to run_child_reading_lines instead of being parsed.
                                          if (!is_valid_utf8(line)) return false;
                                          const BandLine read = parse_band_line(line);
                                          switch (read.kind) {
                                            case BandLine::Kind::Progress:
                                              progress({task.band, read.phase, read.fraction});
                                              break;
                                            // Only the last error line is kept; it becomes the
                                            // band's failure text when the worker does not exit
                                            // cleanly.
                                            case BandLine::Kind::Error: last_error = read.text; break;
                                            case BandLine::Kind::Log:
                                              logger()->info("band {}: {}", task.band, read.text);
                                              break;
                                            case BandLine::Kind::Ignored: break;
                                          }
                                          return true;
                                        });
  if (!status) {
    // A worker that never started gets a prefix, so its text is told apart from a failure reported
    // after launch.
    if (!status.error().started) return std::unexpected("cannot start band worker: " + status.error().text);
    return std::unexpected(status.error().text);
  }
  // Only a normal exit with status 0 is success; a signal or non-zero status falls through, and a
  // seen error line wins over the exit description.
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  if (last_error) return std::unexpected(*last_error);
  return std::unexpected(worker_exit_text(*status));
}

}  // namespace

void set_band_worker_executable(fs::path exe) {
  std::lock_guard lock(worker_exe_mutex());
  registered_worker_exe() = std::move(exe);
}

std::optional<fs::path> band_worker_executable() {
  std::lock_guard lock(worker_exe_mutex());
  return registered_worker_exe();
}

bool use_worker_processes() {
  const char* mode = std::getenv("OSTRAMERE_WORKER_MODE");
  return !(mode && std::string_view(mode) == "threads");
}

std::uint64_t worker_cache_mb(std::size_t bands) {
  if (auto set = env_u64_var("OSTRAMERE_WORKER_CACHEMAX")) return *set;
  // Example: 4 bands give 1024 / 4 = 256; 8 give 128; 16 give 64, raised to 128; 0 is treated as
  // 1, giving 1024, lowered to 256. A value from the environment is used as it is, without the
  // clamp.
  const std::uint64_t share = 1024 / std::max<std::size_t>(bands, 1);
  return std::clamp<std::uint64_t>(share, 128, 256);
}

std::optional<std::pair<std::string, std::uint8_t>> BandProgressFold::add(const BandProgress& m) {
  // The finish marker (phase 255) and any band index outside the fold are ignored, so only real
  // progress moves the percent.
  if (m.phase > 1 || m.band >= tiles_.size()) return std::nullopt;
  (m.phase == 0 ? tiles_ : overviews_)[m.band] = m.fraction;
  const double n = static_cast<double>(tiles_.size());
  double sum0 = 0, sum1 = 0;
  for (double f : tiles_) sum0 += f;
  for (double f : overviews_) sum1 += f;
  const double mean0 = sum0 / n, mean1 = sum1 / n;
  // NaN becomes 0 and other values are clamped to 0..255 before flooring, so the cast to unsigned
  // is always defined.
  auto whole = [](double v) { return static_cast<unsigned>(std::floor(std::isnan(v) ? 0 : std::clamp(v, 0.0, 255.0))); };
  std::string phase;
  unsigned percent = 0;
  // Tiles map onto 5..70 and overviews onto 70..end_. Example with end_ = 85: mean0 = 0.4 gives 5
  // + 26 = 31; once mean0 ≥ 0.999 and mean1 = 0.5, it gives 70 + floor(7.5) = 77.
  if (mean0 >= 0.999 && mean1 > 0) {
    phase = "overviews";
    percent = 70 + whole(mean1 * (end_ - 70));
  } else {
    phase = "tiles";
    percent = 5 + whole(mean0 * 65);
  }
  if (percent > 255) percent = 255;
  // Only a strictly higher percent is reported, so a repeat or a dip when the phase changes
  // produces nothing.
  if (percent <= last_) return std::nullopt;
  last_ = static_cast<std::uint8_t>(percent);
  return std::pair{phase, last_};
}

std::expected<void, std::string> run_mbtiles_band(const BandTask& task,
                                                  const std::function<void(const BandProgress&)>& progress) {
  // A worker process is used only when processes are wanted and an executable is known; otherwise
  // the band renders here, with the two sinks tagged as phase 0 and phase 1.
  if (task.use_processes && task.worker_exe) return run_in_process(task, progress);
  ProgressSink tiles = [&](double f) { progress({task.band, 0, f}); };
  ProgressSink overviews = [&](double f) { progress({task.band, 1, f}); };
  return render_band(task.job, tiles, overviews, true);
}

std::expected<std::vector<std::string>, std::string> run_parallel_tiling(
    const std::string& warped_vrt, const BandPlan& plan, const std::vector<std::string>& translate_args,
    const ConvertOptions& options, const fs::path& output, const std::string& display_name, const PhaseSink& sink) {
  // Beside the (staged) output, on the output's file system, so the space
  // check of the build covers the band files too (they are a whole extra
  // copy of the tiles).
  auto folder = WorkDir::create(output.parent_path(), "ostramere-bands-");
  if (!folder) return std::unexpected(folder.error().text());
  const fs::path band_dir = (*folder)->path();
  const std::size_t count = plan.bands.size();
  // Example: zooms 0..14 with plan.levels = 5 give span 14 and 9 coarse levels; if levels ≥ span,
  // coarse is 0.
  const unsigned span = options.max_zoom - options.min_zoom;
  const unsigned coarse = span > plan.levels ? span - plan.levels : 0;
  // With coarse levels to build, band progress stops at 85 so the coarse step can fill 85..95.
  const std::uint8_t end = coarse > 0 ? 85 : 95;

  std::uint64_t width = 0;
  std::array<double, 6> gt{};
  {
    // The warped dataset is opened only inside this block, so its handle goes out of scope before
    // any band starts.
    auto warped = open_raster_step(warped_vrt);
    if (!warped) return std::unexpected(warped.error());
    width = static_cast<std::uint64_t>(GDALGetRasterXSize(handle(*warped)));
    if (GDALGetGeoTransform(handle(*warped), gt.data()) != CE_None) {
      return std::unexpected(fmt::format("{} has no geotransform", warped_vrt));
    }
  }
  const std::uint64_t top = top_row_in_world(gt[3], gt[1]);
  std::vector<int> factor_list = overview_factor_list(plan.levels);
  std::vector<BandTask> tasks;
  std::vector<fs::path> outputs;
  const char* outside = std::getenv("OSTRAMERE_WORKER_EXE");
  std::optional<fs::path> exe = outside ? std::optional<fs::path>(outside) : band_worker_executable();
  // An executable named by OSTRAMERE_WORKER_EXE forces processes even when the mode is "threads";
  // without any executable, bands always run in threads.
  const bool processes = exe && (use_worker_processes() || outside);
  if (outside) logger()->warn("band workers run an outside program: {}", outside);
  const std::size_t at_once = std::clamp<std::size_t>(plan.workers, 1, count);
  // The cache is sized by how many workers run together, not by the total band count.
  const std::uint64_t cache = worker_cache_mb(at_once);
  for (std::size_t i = 0; i < count; ++i) {
    outputs.push_back(band_dir / band_output_file_name(i));
    BandJob job{warped_vrt, outputs.back().string(), width, plan.bands[i].read_start, plan.bands[i].read_rows,
                translate_args, std::vector<std::int32_t>(factor_list.begin(), factor_list.end())};
    tasks.push_back({band_dir / band_job_file_name(i), std::move(job), exe, cache, i, processes});
  }
  logger()->info("band workers: {} bands, {} at once, x {}", count, at_once, processes ? "process" : "thread");

  std::optional<BandMerger> merger;
  {
    // The merger is created before any thread starts, so a failure here returns without rendering
    // anything.
    auto created = BandMerger::create(output, top, options.max_zoom, plan.levels);
    if (!created) return std::unexpected(created.error().text());
    merger.emplace(std::move(*created));
  }

  // A queue of bands taken in order by `at_once` threads; each band's end
  // is one more message, after its result is stored.
  BandChannel channel(at_once);
  // An empty slot means the band's call threw. Each slot is written only by the thread that took
  // that index, before its finish message; the channel's mutex orders that write before the build
  // thread reads the slot.
  std::vector<std::optional<std::expected<void, std::string>>> results(count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  std::optional<std::string> spawn_failure;
  for (std::size_t t = 0; t < at_once; ++t) {
    try {
      threads.emplace_back([&] {
        // The atomic post-increment hands each index to exactly one thread; a thread stops once
        // the counter passes `count`.
        for (std::size_t i = next++; i < count; i = next++) {
          try {
            results[i] = run_mbtiles_band(tasks[i], [&](const BandProgress& p) { channel.send(p); });
          } catch (...) {
            results[i].reset();
          }
          // The finish marker is sent whatever the outcome, so the merge loop always learns that
          // the band has ended.
          channel.send({i, kBandFinished, 1});
        }
        channel.close_sender();
      });
    } catch (const std::system_error&) {
      spawn_failure = "failed to spawn thread";
      // Senders for threads that never started are closed here, or receive would wait for them
      // forever; threads already running still drain every band from the shared counter.
      for (std::size_t j = t; j < at_once; ++j) channel.close_sender();
      break;
    }
  }
  // Bands are merged in band order as soon as they and those above them
  // are done, while the rest still render; a merged band file goes at once.
  BandProgressFold fold(count, end);
  std::vector<bool> finished(count, false);
  std::size_t merged = 0;
  std::optional<std::string> merge_failure;
  std::chrono::steady_clock::duration merge_time{};
  // The loop runs until every thread has closed its sender, so it keeps draining after a failure
  // until every band has ended.
  while (auto message = channel.receive()) {
    if (message->phase != kBandFinished) {
      if (auto report = fold.add(*message)) sink(report->first, report->second);
      continue;
    }
    if (message->band < count) finished[message->band] = true;
    // Merging advances over a finished prefix. Example: if bands 2 and 0 finish, band 0 is merged
    // and band 2 waits for band 1.
    while (merged < count && finished[merged] && !merge_failure) {
      // A failed or thrown band stops merging at its index; later bands still render but are never
      // merged.
      if (!results[merged] || !*results[merged]) break;
      const auto started = std::chrono::steady_clock::now();
      if (auto added = merger->add(outputs[merged], plan.bands[merged]); !added) {
        merge_failure = added.error().text();
        break;
      }
      merge_time += std::chrono::steady_clock::now() - started;
      std::error_code ignored;
      // A band file that cannot be removed is left for the folder's removal later.
      fs::remove(outputs[merged], ignored);
      ++merged;
    }
  }
  // By now every thread has closed its sender, so each join only waits for that thread to return.
  for (auto& t : threads) t.join();
  if (spawn_failure) return std::unexpected(*spawn_failure);
  // Results are checked in band order, so the lowest-numbered failure is returned, and band
  // failures come before a merge failure.
  for (std::size_t i = 0; i < count; ++i) {
    if (!results[i]) return std::unexpected(std::string("band thread panicked"));
    if (!*results[i]) return std::unexpected(results[i]->error());
  }
  if (merge_failure) return std::unexpected(*merge_failure);
  if (auto done = merger->finish(display_name); !done) return std::unexpected(done.error().text());
  // The merger is released before the band folder is removed.
  merger.reset();
  folder->reset();
  logger()->info("band merge took {} beside the bands", format_duration(merge_time));

  std::vector<std::string> warnings;
  if (coarse > 0) {
    sink("overviews-merged", end);
    // The seed is the lowest zoom the bands produced. Example: max 14 and 5 levels give seed 9,
    // from which the coarse levels are built.
    const auto seed = static_cast<std::uint8_t>(options.max_zoom - plan.levels);
    std::uint8_t last = end;
    ProgressSink progress = [&](double f) {
      // Coarse progress maps 0..1 onto 85..95 and is reported only when it rises.
      const auto p = static_cast<std::uint8_t>(85 + std::floor(10 * f));
      if (p > last) {
        last = p;
        sink("overviews-merged", p);
      }
    };
    const auto coarse_start = std::chrono::steady_clock::now();
    if (auto built = build_coarse_levels(output, seed, static_cast<std::uint8_t>(coarse), translate_args, progress);
        !built) {
      warnings.push_back(fmt::format(
          "Zoom levels below {} could not be built ({}); the basemap shows from that zoom up.", seed, built.error()));
      // A coarse-level failure is only a warning and returns at once, skipping
      // fill_missing_levels; the tiles already merged stay.
      return warnings;
    }
    logger()->info("{} coarse levels took {}", coarse, format_duration(std::chrono::steady_clock::now() - coarse_start));
  }
  // Runs after the coarse levels succeed, or when none were needed; its failure is also only a
  // warning.
  if (auto filled = fill_missing_levels(output, options.min_zoom, options.max_zoom, translate_args); !filled) {
    warnings.push_back(fmt::format("Zoom levels below {} could not be built ({}); the basemap shows from that zoom up.",
                                   options.max_zoom - plan.levels, filled.error()));
  }
  return warnings;
}

}  // namespace ostramere
