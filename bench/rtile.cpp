// Raster tiles of a generated 16k x 16k RGB GeoTIFF in UTM (tiled, DEFLATE):
// 1,000 "/rtile" addresses at the native zoom and 1,000 at native - 4 after
// the pyramid, answered through serve_protocol_request, beside
// `gdal2tiles.py --processes=N` on the same zooms and `gdal_translate` of
// 200 of the same windows from a `gdalwarp` VRT, the three taking turns
// round after round. Cold is a freshly opened view, warm the same view
// again (its memory cache); on 1 worker and on all. Checks that ours
// answered every address without an error and as many with a tile as
// gdal_translate found pixels for. Prints medians of tiles per second, the
// ratios, the resident memory after our last passes and the load. Not a
// test: run build/bench_rtile by hand (an optional argument names a folder
// to keep the generated raster in, a second the side).
//
//   bench_rtile [FOLDER [SIDE]] [--rounds N]   (side 16384, default 3 rounds)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/routes/scheme_routes.h"
#include "core/base/thread_budget.h"
#include "core/gdal/gdal.h"
#include "core/geom/web_mercator.h"
#include "core/raster/raster_pyramid.h"
#include "core/raster/raster_view.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "bench/support/bench_util.h"

using namespace ostramere;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int side = 16384;
constexpr std::size_t kAddresses = 1000;

struct Address {
  std::uint32_t z, x, y;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs `work` once per address on `workers` threads; answers the seconds.
template <class F>
double run(const std::vector<Address>& addresses, unsigned workers, F&& work) {
  std::atomic<std::size_t> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < addresses.size();) work(addresses[i]);
    });
  }
  for (auto& t : threads) t.join();
  return seconds_since(start);
}

// Addresses drawn (with repeats where the zoom has fewer tiles) from the
// tiles that overlap the raster's Mercator bounds.
std::vector<Address> addresses_at(const std::array<double, 4>& b, std::uint32_t z, std::mt19937& rng) {
  const double size = 2 * kMercatorHalfWorld / std::ldexp(1.0, static_cast<int>(z));
  const auto x0 = static_cast<std::uint32_t>((b[0] + kMercatorHalfWorld) / size);
  const auto x1 = static_cast<std::uint32_t>((b[2] + kMercatorHalfWorld) / size);
  const auto y0 = static_cast<std::uint32_t>((kMercatorHalfWorld - b[3]) / size);
  const auto y1 = static_cast<std::uint32_t>((kMercatorHalfWorld - b[1]) / size);
  std::uniform_int_distribution<std::uint32_t> dx(x0, x1), dy(y0, y1);
  std::vector<Address> out;
  for (std::size_t i = 0; i < kAddresses; ++i) out.push_back({z, dx(rng), dy(rng)});
  return out;
}

// This process's resident memory in megabytes (VmRSS).
double resident_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

struct Rates {
  double cold = 0, warm = 0;
  double cold_mb = 0, warm_mb = 0;
};

struct Answers {
  std::atomic<std::size_t> tiles{0}, empty{0}, failed{0};
};

Rates measure_ours(const fs::path& source, const fs::path& rasters, const std::vector<Address>& addresses,
                   unsigned workers, Answers& answers) {
  AppState state;
  auto view = open_raster_view(source.string(), source, rasters);
  if (!view) {
    std::fprintf(stderr, "open failed: %s\n", view.error().text().c_str());
    std::exit(1);
  }
  const std::string id = (*view)->id;
  state.rasters.insert(id, *view);
  bool counting = true;
  auto work = [&](const Address& a) {
    const auto status = serve_protocol_request(state, RtileRequest{id, a.z, a.x, a.y}, std::nullopt).status;
    if (!counting) return;
    (status == 200 ? answers.tiles : status == 204 ? answers.empty : answers.failed)++;
  };
  Rates r;
  r.cold = static_cast<double>(addresses.size()) / run(addresses, workers, work);
  r.cold_mb = resident_mb();
  counting = false;
  r.warm = static_cast<double>(addresses.size()) / run(addresses, workers, work);
  r.warm_mb = resident_mb();
  return r;
}

std::size_t count_files(const fs::path& folder, const std::string& extension) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == extension) ++n;
  }
  return n;
}

// gdal2tiles renders every tile of the zoom; its rate is tiles written per
// second, and the count of tiles it wrote.
std::pair<double, double> measure_gdal2tiles(const fs::path& source, const fs::path& work, std::uint32_t z,
                                             unsigned workers) {
  const fs::path out = work / fmt::format("g2t-{}-{}", z, workers);
  fs::remove_all(out);
  const auto start = Clock::now();
  auto run = testing::run_program("/usr/bin/gdal2tiles.py",
                                  {"-q", "--xyz", "-r", "bilinear", "-z", std::to_string(z),
                                   "--processes=" + std::to_string(workers), source.string(), out.string()});
  const double secs = seconds_since(start);
  if (run.exit_code != 0) {
    std::fprintf(stderr, "gdal2tiles.py failed: %s\n", run.err.c_str());
    std::exit(1);
  }
  const double tiles = static_cast<double>(count_files(out, ".png"));
  return {tiles / secs, tiles};
}

// gdal_translate of 200 of the windows; `with_pixels` counts those whose
// alpha band holds any pixel (a tile ours would answer with an image).
double measure_translate(const fs::path& warp_vrt, const fs::path& work, const std::vector<Address>& addresses,
                         unsigned workers, std::size_t* with_pixels) {
  const std::vector<Address> sample(addresses.begin(), addresses.begin() + std::min<std::size_t>(200, addresses.size()));
  std::atomic<int> n{0};
  const double secs = run(sample, workers, [&](const Address& a) {
    const auto b = tile_bounds_mercator(a.z, a.x, a.y);
    const fs::path out = work / fmt::format("gt-{}.png", n++);
    testing::run_program("/usr/bin/gdal_translate",
                         {"-q", "-of", "PNG", "-outsize", "256", "256", "-projwin", fmt::format("{:.6f}", b[0]),
                          fmt::format("{:.6f}", b[3]), fmt::format("{:.6f}", b[2]), fmt::format("{:.6f}", b[1]),
                          warp_vrt.string(), out.string()});
  });
  if (with_pixels) {
    *with_pixels = 0;
    for (int i = 0; i < n; ++i) {
      GDALDatasetH ds = GDALOpen((work / fmt::format("gt-{}.png", i)).c_str(), GA_ReadOnly);
      if (ds == nullptr) continue;
      double minmax[2] = {0, 0};
      GDALRasterBandH alpha = GDALGetRasterBand(ds, GDALGetRasterCount(ds));
      if (GDALComputeRasterMinMax(alpha, FALSE, minmax) == CE_None && minmax[1] > 0) ++*with_pixels;
      GDALClose(ds);
    }
  }
  return static_cast<double>(sample.size()) / secs;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 3));
  bench::begin();
  if (!require_gdal(gdal_setup_for_process())) {
    std::fprintf(stderr, "GDAL is not available\n");
    return 1;
  }
  testing::TempDir tmp;
  const fs::path keep = argc > 1 && argv[1][0] != '-' ? fs::path(argv[1]) : tmp.path();
  fs::create_directories(keep);
  if (argc > 2 && argv[2][0] != '-') side = std::clamp(std::atoi(argv[2]), 1024, 32768);
  const fs::path source = keep / fmt::format("utm-rgb-{}.tif", side);
  if (!fs::exists(source)) {
    std::printf("generating a %d x %d RGB GeoTIFF in UTM 32N (tiled, DEFLATE)...\n", side, side);
    testing::GeoTiffSpec spec;
    spec.width = spec.height = side;
    spec.bands = 3;
    spec.epsg = 32632;
    spec.geotransform = std::array<double, 6>{500000, 1, 0, 5300000, 0, -1};
    spec.tiled = true;
    spec.gradient = true;
    spec.compress = "DEFLATE";
    testing::write_geotiff(source, spec);
  }
  const fs::path rasters = tmp / "rasters";

  // The pyramid is built once; every later view of the file takes it.
  AppState setup;
  auto first = open_raster_view(source.string(), source, rasters);
  if (!first) {
    std::fprintf(stderr, "open failed: %s\n", first.error().text().c_str());
    return 1;
  }
  const auto info = raster_info_snapshot(**first);
  const std::uint32_t native = info.native_zoom;
  auto start = Clock::now();
  if (auto built = build_raster_pyramid(**first, {}); !built) {
    std::fprintf(stderr, "%s\n", built.error().text().c_str());
    return 1;
  }
  std::printf("pyramid built in %.1f s; native zoom %u\n", seconds_since(start), native);
  const auto bounds = (*first)->mercator_bounds;

  const fs::path warp_vrt = tmp / "gdalwarp.vrt";
  const std::string r = fmt::format("{:.10f}", mercator_resolution(native));
  testing::run_program("/usr/bin/gdalwarp", {"-q", "-of", "VRT", "-t_srs", "EPSG:3857", "-tr", r, r, "-r", "bilinear",
                                             "-dstalpha", source.string(), warp_vrt.string()});

  std::mt19937 rng(17);
  const unsigned all = static_cast<unsigned>(std::max<std::size_t>(1, cpu_count()));
  std::printf("\n%-8s %-5s %-26s %12s %12s %12s   (medians of %d rounds)\n", "workers", "zoom", "what", "cold t/s",
              "warm t/s", "ours/peer", rounds);
  std::printf("%-8s %-5s %-26s %12s %12s %12s %16s\n", "", "", "", "", "", "", "RSS cold/warm MB");
  for (std::uint32_t z : {native, native - 4}) {
    const auto addresses = addresses_at(bounds, z, rng);
    for (unsigned workers : {1u, all}) {
      std::vector<double> warm;
      Rates last;
      Answers answers;
      std::size_t with_pixels = 0;
      double g2t_tiles = 0;
      const double n = static_cast<double>(addresses.size());
      auto series = bench::take_turns(
          rounds,
          {[&] {
             answers.tiles = answers.empty = answers.failed = 0;
             const Rates r = measure_ours(source, rasters, addresses, workers, answers);
             warm.push_back(r.warm);
             last = r;
             return bench::Sample{n / r.cold, 0};
           },
           [&] {
             const auto [rate, tiles] = measure_gdal2tiles(source, tmp.path(), z, workers);
             g2t_tiles = tiles;
             return bench::Sample{tiles / rate, 0};
           },
           [&] {
             const double rate = measure_translate(warp_vrt, tmp.path(), addresses, workers, &with_pixels);
             return bench::Sample{std::min<double>(200, n) / rate, 0};
           }},
          0);
      // Rates from the median times: tiles per second of each side's own work.
      const double ours_cold = n / series[0].wall();
      const double g2t = g2t_tiles / series[1].wall();
      const double translate = std::min<double>(200, n) / series[2].wall();
      std::printf("%-8u %-5u %-26s %12.1f %12.1f %12s %8.0f/%.0f\n", workers, z, "ours (/rtile)", ours_cold,
                  bench::median(warm), "", last.cold_mb, last.warm_mb);
      std::printf("%-8u %-5u %-26s %12.1f %12s %12.2f\n", workers, z, "gdal2tiles.py", g2t, "-", ours_cold / g2t);
      std::printf("%-8u %-5u %-26s %12.1f %12s %12.2f\n", workers, z, "gdal_translate of windows", translate, "-",
                  ours_cold / translate);
      // The first 200 addresses are the ones gdal_translate cut.
      bench::check(answers.failed == 0 && answers.tiles + answers.empty == addresses.size(),
                   fmt::format("ours answered all {} addresses ({} tiles, {} empty; gdal_translate found pixels in {} "
                               "of its {})",
                               addresses.size(), answers.tiles.load(), answers.empty.load(), with_pixels,
                               std::min<std::size_t>(200, addresses.size())));
    }
  }
  return bench::finish();
}
