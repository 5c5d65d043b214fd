/*
 * Builds a raster view's external overview pyramid with GDALBuildOverviews. The view's build_lock
 * is taken first, so a second request for the same view waits and then finds it ready. A
 * process-wide mutex then lets only one build run at a time. The thread-local overview options
 * (JPEG or ZSTD, from use_jpeg) and GDAL's thread count are set before that wait. After the wait,
 * a complete pyramid left by another view of the same file is reused instead of rebuilt. On
 * success after_build marks the view ready; a failed build removes its partial file and leaves the
 * view not ready.
 */
#include "core/raster/raster_pyramid.h"

#include <chrono>
#include <mutex>
#include <vector>

#include <cpl_conv.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/log.h"
#include "core/base/text.h"
#include "core/gdal/gdal.h"
#include "core/gdal/gdal_util.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

auto view_log() { return log::get("ostramere_core::raster_view"); }

// One pyramid build at a time in the whole process, whatever the view.
std::mutex& pyramid_build_lock() {
  // A function-local static, created on first use and shared by every view.
  static std::mutex m;
  return m;
}

// Paired by position with the values in OverviewOptionsGuard's constructor, so both lists must
// keep the same order.
constexpr const char* kOverviewOptions[] = {"COMPRESS_OVERVIEW",   "PHOTOMETRIC_OVERVIEW", "JPEG_QUALITY_OVERVIEW",
                                            "ZSTD_LEVEL_OVERVIEW", "BIGTIFF_OVERVIEW",     "INTERLEAVE_OVERVIEW"};

std::string seconds_text(Clock::duration d) {
  // For example, 2.34 seconds becomes "2.3s".
  return fmt::format("{:.1f}s", std::chrono::duration<double>(d).count());
}

bool use_jpeg(const RasterView& view) {
  int bands = 0;
  {
    ErrorCapture capture;
    // If the open fails, bands stays 0 and the pyramid uses ZSTD.
    DatasetPtr ds(GDALOpenEx(view.view_vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (ds) bands = GDALGetRasterCount(handle(ds));
  }
  if (bands != 3) return false;
  // Dereferences inspection, which build_raster_pyramid checks before calling.
  for (const auto& b : view.inspection->bands) {
    if (b.no_data) return false;
  }
  return true;
}

// The view becomes ready; readers opened before the pyramid existed and the
// tiles rendered without it are dropped.
void after_build(RasterView& view) {
  view.ready = true;
  // Readers are closed so that new ones open with the overviews, and cached tiles are cleared
  // because they were drawn without them.
  close_reader_pool(view.readers);
  view.tile_cache.lock()->clear();
  view.info.lock()->ready = true;
}

Status run_overview_build(const RasterView& view, const std::vector<std::uint64_t>& factors,
                          const PyramidProgress& progress) {
  ErrorCapture capture;
  std::error_code ec;
  // Any leftover pyramid file is removed first, so GDAL builds from nothing and does not add to a
  // partial file.
  fs::remove(pyramid_path(view.view_vrt), ec);
  CPLErrorReset();
  DatasetPtr ds(GDALOpenEx(view.view_vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  std::string failure;
  if (!ds) {
    failure = utf8_lossy(CPLGetLastErrorMsg());
  } else {
    std::vector<int> levels;
    for (auto f : factors) levels.push_back(static_cast<int>(f));
    ProgressSink sink = [&progress](double f) {
      if (progress.fraction) progress.fraction(f);
    };
    // Uses average resampling; a band count of 0 builds overviews for all bands.
    if (GDALBuildOverviews(handle(ds), "AVERAGE", static_cast<int>(levels.size()), levels.data(), 0, nullptr,
                           gdal_progress_trampoline, &sink) != CE_None) {
      failure = "GDALBuildOverviews failed";
    }
    // Closing the dataset finishes writing the .ovr before success is reported and its size is
    // read.
    ds.reset();
  }
  if (failure.empty()) return {};
  // A failed build leaves no partial pyramid behind.
  fs::remove(pyramid_path(view.view_vrt), ec);
  return fail("Building the pyramid failed: " + prefer_gdal_message(capture, failure));
}

}  // namespace

OverviewOptionsGuard::OverviewOptionsGuard(bool jpeg) {
  const char* values[] = {jpeg ? "JPEG" : "ZSTD", jpeg ? "YCBCR" : "MINISBLACK", "85", "3", "IF_SAFER", "PIXEL"};
  // Thread-local, so GDAL work on other threads keeps its own options.
  for (std::size_t i = 0; i < std::size(kOverviewOptions); ++i) CPLSetThreadLocalConfigOption(kOverviewOptions[i], values[i]);
}

OverviewOptionsGuard::~OverviewOptionsGuard() {
  for (const char* key : kOverviewOptions) CPLSetThreadLocalConfigOption(key, nullptr);
}

Result<RasterInfo> build_raster_pyramid(RasterView& view, const PyramidProgress& progress) {
  auto finish = [&progress] {
    if (progress.finished) progress.finished();
  };
  // Taken before the ready test, so a concurrent second request waits here and then returns at
  // once.
  std::lock_guard view_lock(view.build_lock);
  if (view.ready) {
    finish();
    return raster_info_snapshot(view);
  }
  // Without an inspection or folder use, the info is answered unchanged: nothing is built and
  // finished is not called.
  if (!view.inspection || !view.folder_use) return raster_info_snapshot(view);
  const auto factors = overview_factors(view.inspection->width, view.inspection->height);
  OverviewOptionsGuard options(use_jpeg(view));
  // The pyramid is read and compressed block by block: GDAL's threads help.
  GdalThreadsScope threads(gdal_call_threads());

  const auto wait_start = Clock::now();
  std::lock_guard build_lock(pyramid_build_lock());
  // The wait for the global lock is logged only when it exceeds half a second.
  if (auto waited = Clock::now() - wait_start; waited > std::chrono::milliseconds(500)) {
    view_log()->info("raster view {}: pyramid waited {} for its turn", view.id, seconds_text(waited));
  }
  // Opens of the same file leave the pyramid file alone from here on.
  ViewFolderUse::Building building(*view.folder_use);
  std::error_code ec;
  // A pyramid file is taken only when it is complete for this number of factors.
  if (fs::is_regular_file(pyramid_path(view.view_vrt), ec) && pyramid_is_complete(view.view_vrt, factors.size())) {
    view_log()->info("raster view {}: pyramid built while waiting; taking it", view.id);
    after_build(view);
    finish();
    return raster_info_snapshot(view);
  }

  const auto started = Clock::now();
  // On failure this returns early, so the view stays not ready and finished is not called.
  OST_CHECK(run_overview_build(view, factors, progress));
  // A size that cannot be read only drops the size from the log line.
  const auto size = fs::file_size(pyramid_path(view.view_vrt), ec);
  view_log()->info("raster view {}: pyramid [{}] built in {} ({})", view.id, fmt::join(factors, ", "),
                   seconds_text(Clock::now() - started), ec ? std::string() : format_size(size));
  after_build(view);
  finish();
  return raster_info_snapshot(view);
}

}  // namespace ostramere
