// Vector tiles of a generated survey of 100,000 mixed features: our builder
// and `ogr2ogr -f MVT` alternated on the same tile addresses, five pairs, on
// one worker and on all of them; the medians of tiles per second and of the
// pair ratios. Cold is a freshly opened GeoPackage; warm goes through
// run_protocol_request and the archive's recent-tile map, with the latency
// of every hit. Not a test: run build/bench_vtile by hand.
//
//   bench_vtile [--pairs N] [--max-zoom Z] [--thumb-bytes B]   (defaults 5, 14, 0)
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <algorithm>

#include "app/routes/scheme.h"
#include "core/archive/backup.h"
#include "core/survey/survey_registry.h"
#include "tests/support/harness_client.h"
#include "core/gdal/gdal.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/bbox_read.h"
#include "core/geom/tile_math.h"
#include "core/gpkg/vector_tile.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/mixed_survey.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;

namespace {

constexpr double kWest = 10.0, kSouth = 50.0, kEast = 10.4, kNorth = 50.3;
constexpr std::uint32_t kMinZoom = 12;
std::uint32_t max_zoom = 14;

struct Address {
  std::uint32_t z, x, y;
};

std::vector<Address> tile_addresses() {
  std::vector<Address> out;
  for (std::uint32_t z = kMinZoom; z <= max_zoom; ++z) {
    const double n = std::ldexp(1.0, static_cast<int>(z));
    auto col = [&](double lon) { return static_cast<std::uint32_t>((lon + 180) / 360 * n); };
    auto row = [&](double lat) {
      const double r = lat * std::numbers::pi / 180;
      return static_cast<std::uint32_t>((1 - std::asinh(std::tan(r)) / std::numbers::pi) / 2 * n);
    };
    for (auto x = col(kWest); x <= col(kEast); ++x)
      for (auto y = row(kNorth); y <= row(kSouth); ++y) out.push_back({z, x, y});
  }
  return out;
}

// Runs `work` once per address on `workers` threads; answers the seconds.
template <class F>
double run(const std::vector<Address>& addresses, unsigned workers, F&& work) {
  std::atomic<std::size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < addresses.size();) work(addresses[i]);
    });
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Tiles per second of our builder on a freshly opened GeoPackage.
double measure_cold(const fs::path& gpkg_path, const std::vector<Address>& addresses, unsigned workers, bool bare,
                    std::size_t* tiles_built) {
  auto gpkg = open_survey_gpkg(gpkg_path, "survey", false);
  if (!gpkg) {
    std::fprintf(stderr, "cannot open the survey: %s\n", gpkg.error().text().c_str());
    std::exit(1);
  }
  LayerInfo layer = *find_layer((*gpkg)->layers(), "features");
  layer.min_zoom = 0;
  std::atomic<std::size_t> built{0};
  auto work = [&](const Address& a) {
    if (bare) {
      const auto box = tile::grown_tile_box_degrees(tile::tile_context(a.z, a.x, a.y));
      auto rows = features_in_bbox(**gpkg, layer.table, box[0], box[1], box[2], box[3], false);
      if (rows && !rows->empty()) built.fetch_add(1);
    } else {
      auto tile = build_vector_tile(**gpkg, layer, a.z, a.x, a.y, std::nullopt);
      if (tile && *tile) built.fetch_add(1);
    }
  };
  const double rate = static_cast<double>(addresses.size()) / run(addresses, workers, work);
  if (tiles_built) *tiles_built = built.load();
  return rate;
}

struct Warm {
  double rate = 0, p50_ms = 0, p95_ms = 0;
  std::size_t hits = 0;
};

// Every address once through the scheme (filling the recent-tile map), then
// again: tiles per second and the latency of each hit.
Warm measure_warm(const fs::path& gpkg_path, const std::vector<Address>& addresses, unsigned workers) {
  auto app = testing::make_app();
  fs::create_directories(gpkg_path.parent_path() / "work");
  auto opened = open_backup_archive(gpkg_path.string(), gpkg_path.parent_path() / "work");
  if (!opened) {
    std::fprintf(stderr, "cannot open the archive: %s\n", opened.error().text().c_str());
    std::exit(1);
  }
  app->state.backups.insert("B", std::shared_ptr<Backup>(std::move(*opened)));
  // More addresses than the map holds would turn every pass into misses.
  const std::vector<Address> kept(addresses.begin(),
                                  addresses.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(addresses.size(), kVectorTileCacheEntries * 9 / 10)));
  auto request = [&](const Address& a) {
    SchemeRequest r{"GET", "/vtile/B/survey/features/" + std::to_string(a.z) + "/" + std::to_string(a.x) + "/" +
                               std::to_string(a.y), {}, ""};
    return run_protocol_request(*app, r).status;
  };
  for (const auto& a : kept) request(a);
  std::vector<double> latencies(kept.size());
  std::atomic<std::size_t> hits{0};
  std::atomic<std::size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < kept.size();) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool hit = request(kept[i]) == 200;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Empty addresses hold no tile to keep; only hits are timed.
        latencies[i] = hit ? ms : -1;
        if (hit) hits.fetch_add(1);
      }
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::erase_if(latencies, [](double ms) { return ms < 0; });
  return {static_cast<double>(kept.size()) / seconds, percentile(latencies, 0.5), percentile(latencies, 0.95),
          hits.load()};
}

std::size_t count_tiles(const fs::path& folder) {
  std::size_t n = 0;
  if (!fs::exists(folder)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".pbf") ++n;
  return n;
}

// Tiles per second of one ogr2ogr run over the same zooms and extent.
double measure_ogr2ogr(const fs::path& gpkg_path, const fs::path& work, unsigned workers, int pass,
                       std::size_t* tiles) {
  const fs::path out = work / ("ogr-" + std::to_string(workers) + "-" + std::to_string(pass));
  const auto start = std::chrono::steady_clock::now();
  const bool ok = testing::run_ogr2ogr({"-f", "MVT", out.string(), gpkg_path.string(), "features", "--config",
                                        "GDAL_NUM_THREADS", workers == 1 ? "1" : "ALL_CPUS", "-dsco",
                                        "MINZOOM=" + std::to_string(kMinZoom), "-dsco",
                                        "MAXZOOM=" + std::to_string(max_zoom), "-dsco", "COMPRESS=NO", "-dsco",
                                        "FORMAT=DIRECTORY"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::size_t n = count_tiles(out);
  if (!ok || n == 0) {
    std::fprintf(stderr, "ogr2ogr -f MVT failed\n");
    std::exit(1);
  }
  std::error_code ec;
  fs::remove_all(out, ec);
  if (tiles) *tiles = n;
  return static_cast<double>(n) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 5;
  std::size_t thumb_bytes = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--pairs") pairs = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--thumb-bytes") thumb_bytes = static_cast<std::size_t>(std::max(0, std::atoi(argv[i + 1])));
    if (a == "--max-zoom") max_zoom = static_cast<std::uint32_t>(std::clamp(std::atoi(argv[i + 1]), 12, 18));
  }
  if (!require_gdal(gdal_setup_for_process())) {
    std::fprintf(stderr, "GDAL is not available\n");
    return 1;
  }
  testing::TempDir dir;
  const fs::path survey = dir / "survey.gpkg";
  std::printf("generating a survey of 100,000 mixed features%s...\n",
              thumb_bytes ? ", a photo with its thumbnail on every fourth" : "");
  testing::write_mixed_survey(survey, 100000, {kWest, kSouth, kEast, kNorth}, 0, thumb_bytes);
  const auto addresses = tile_addresses();
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::printf("%zu tile addresses at zooms %u-%u; workers: 1 and %u; %d pairs, medians\n\n", addresses.size(),
              kMinZoom, max_zoom, all, pairs);
  for (unsigned workers : {1u, all}) {
    std::vector<double> ours, ogr, ratios, bare;
    std::size_t ours_tiles = 0, ogr_tiles = 0;
    for (int p = 0; p < pairs; ++p) {
      ours.push_back(measure_cold(survey, addresses, workers, false, &ours_tiles));
      ogr.push_back(measure_ogr2ogr(survey, dir.path(), workers, p, &ogr_tiles));
      ratios.push_back(ours.back() / ogr.back());
    }
    bare.push_back(measure_cold(survey, addresses, workers, true, nullptr));
    const Warm warm = measure_warm(survey, addresses, workers);
    std::printf("workers %u\n", workers);
    std::printf("  ours cold (build_vector_tile)   %10.1f tiles/s  (%zu of %zu addresses hold features)\n",
                median(ours), ours_tiles, addresses.size());
    std::printf("  ogr2ogr -f MVT                  %10.1f tiles/s  (%zu tiles written)\n", median(ogr), ogr_tiles);
    std::printf("  ours / ogr2ogr                  %10.2fx (median of pairs; min %.2fx, max %.2fx)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  bare R*Tree read of the boxes   %10.1f boxes/s (ours at %.0f%% of it)\n", bare[0],
                100 * median(ours) / bare[0]);
    std::printf("  warm, recent-tile map           %10.1f tiles/s  hit p50 %.3f ms, p95 %.3f ms (%zu tiles)\n\n",
                warm.rate, warm.p50_ms, warm.p95_ms, warm.hits);
  }
  return 0;
}
