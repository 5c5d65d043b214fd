// Vector tiles of a generated survey of 100,000 mixed features, our builder
// beside `ogr2ogr -f MVT` over the same features and zooms, the sides taking
// turns round after round:
//  - in this process, on one worker and on all of them: our builder on that
//    many threads against one ogr2ogr run (its processor time says how many
//    cores it kept busy: GDAL's MVT writer works on one);
//  - as whole processes: this program, started anew, opening the survey
//    and writing every tile of the zooms to a folder on all workers, against
//    ogr2ogr writing the same zooms to a folder; the tile addresses of the
//    two folders are compared.
// Also cold (a freshly opened GeoPackage) against the bare R*Tree read of the
// same boxes, and warm through run_protocol_request and the archive's
// recent-tile map with the latency of every hit. Prints medians, the ratios
// and the load. Not a test: run build/bench_vtile by hand.
//
//   bench_vtile [--pairs N] [--max-zoom Z] [--thumb-bytes B]   (defaults 5, 14, 0)
//   bench_vtile --write-tiles GPKG FOLDER WORKERS MAX_ZOOM   (the whole-process side)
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
#include <fstream>
#include <set>
#include <tuple>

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
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "bench/support/bench_util.h"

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

using TileAddress = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// The z/x/y.pbf files under a folder.
std::set<TileAddress> folder_tiles(const fs::path& folder) {
  std::set<TileAddress> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    if (p.extension() != ".pbf") continue;
    out.emplace(std::stoul(p.parent_path().parent_path().filename()), std::stoul(p.parent_path().filename()),
                std::stoul(p.stem()));
  }
  return out;
}

// ogr2ogr writing the zooms of the survey's features to a folder.
void run_ogr2ogr_mvt(const fs::path& gpkg_path, const fs::path& out) {
  std::error_code ec;
  fs::remove_all(out, ec);
  const bool ok = testing::run_ogr2ogr({"-f", "MVT", out.string(), gpkg_path.string(), "features", "-dsco",
                                        "MINZOOM=" + std::to_string(kMinZoom), "-dsco",
                                        "MAXZOOM=" + std::to_string(max_zoom), "-dsco", "COMPRESS=NO", "-dsco",
                                        "FORMAT=DIRECTORY"});
  if (!ok || folder_tiles(out).empty()) {
    std::fprintf(stderr, "ogr2ogr -f MVT failed\n");
    std::exit(1);
  }
}

// The whole-process side: open the survey, build every tile of the zooms on
// `workers` threads and write each that holds features to FOLDER/z/x/y.pbf.
int write_tiles(const fs::path& gpkg_path, const fs::path& folder, unsigned workers) {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  auto gpkg = open_survey_gpkg(gpkg_path, "survey", false);
  if (!gpkg) return 1;
  LayerInfo layer = *find_layer((*gpkg)->layers(), "features");
  layer.min_zoom = 0;
  const auto addresses = tile_addresses();
  for (std::uint32_t z = kMinZoom; z <= max_zoom; ++z) {
    for (const auto& a : addresses) {
      if (a.z == z) fs::create_directories(folder / std::to_string(a.z) / std::to_string(a.x));
    }
  }
  std::atomic<bool> failed{false};
  run(addresses, workers, [&](const Address& a) {
    auto tile = build_vector_tile(**gpkg, layer, a.z, a.x, a.y, std::nullopt);
    if (!tile) {
      failed = true;
      return;
    }
    if (!*tile) return;
    std::ofstream(folder / std::to_string(a.z) / std::to_string(a.x) / (std::to_string(a.y) + ".pbf"),
                  std::ios::binary)
        << (*tile)->bytes;
  });
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--write-tiles") {
    max_zoom = static_cast<std::uint32_t>(std::atoi(argv[5]));
    return write_tiles(argv[2], argv[3], static_cast<unsigned>(std::max(1, std::atoi(argv[4]))));
  }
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
  bench::begin();
  testing::TempDir dir;
  const fs::path survey = dir / "survey.gpkg";
  std::printf("generating a survey of 100,000 mixed features%s...\n",
              thumb_bytes ? ", a photo with its thumbnail on every fourth" : "");
  testing::write_mixed_survey(survey, 100000, {kWest, kSouth, kEast, kNorth}, 0, thumb_bytes);
  const auto addresses = tile_addresses();
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::printf("%zu tile addresses at zooms %u-%u; workers: 1 and %u; %d rounds, medians\n\n", addresses.size(),
              kMinZoom, max_zoom, all, pairs);
  const fs::path ogr_out = dir / "ogr";
  for (unsigned workers : {1u, all}) {
    std::size_t ours_tiles = 0;
    auto c = bench::alternate(
        pairs, [&] { measure_cold(survey, addresses, workers, false, &ours_tiles); },
        [&] { run_ogr2ogr_mvt(survey, ogr_out); });
    const double ogr_tiles = static_cast<double>(folder_tiles(ogr_out).size());
    const double n = static_cast<double>(addresses.size());
    const double bare = measure_cold(survey, addresses, workers, true, nullptr);
    const Warm warm = measure_warm(survey, addresses, workers);
    std::printf("ours on %u thread%s against one ogr2ogr run (which kept %.1f cores busy)\n", workers,
                workers == 1 ? "" : "s", c.peer.cpu() / c.peer.wall());
    std::printf("  ours cold (build_vector_tile)   %10.1f tiles/s  (%zu of %zu addresses hold features; %.1f cores)\n",
                n / c.ours.wall(), ours_tiles, addresses.size(), c.ours.cpu() / c.ours.wall());
    std::printf("  ogr2ogr -f MVT                  %10.1f tiles/s  (%.0f tiles written)\n", ogr_tiles / c.peer.wall(),
                ogr_tiles);
    const auto [lo, hi] = std::minmax_element(c.ratios.begin(), c.ratios.end());
    std::printf("  ogr2ogr's time / ours           %10.2fx (median of rounds; %.2fx to %.2fx), processor time %.2fx\n",
                1 / c.ratio(), 1 / *hi, 1 / *lo, c.peer.cpu() / c.ours.cpu());
    std::printf("  bare R*Tree read of the boxes   %10.1f boxes/s (ours at %.0f%% of it)\n", bare,
                100 * (n / c.ours.wall()) / bare);
    std::printf("  warm, recent-tile map           %10.1f tiles/s  hit p50 %.3f ms, p95 %.3f ms (%zu tiles)\n\n",
                warm.rate, warm.p50_ms, warm.p95_ms, warm.hits);
  }

  // Whole processes: from a stopped program to tiles in a folder.
  const fs::path ours_out = dir / "ours";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  auto ours_whole = [&] {
    std::error_code ec;
    fs::remove_all(ours_out, ec);
    auto r = testing::run_program(self, {"--write-tiles", survey.string(), ours_out.string(), std::to_string(all),
                                         std::to_string(max_zoom)});
    if (r.exit_code != 0) {
      std::fprintf(stderr, "our tile writer failed: %s\n", r.err.c_str());
      std::exit(1);
    }
  };
  auto whole = bench::alternate(pairs, ours_whole, [&] { run_ogr2ogr_mvt(survey, ogr_out); });
  std::printf("whole processes, zooms %u-%u to a folder of tiles\n", kMinZoom, max_zoom);
  bench::print_comparison("  ours (" + std::to_string(all) + " threads) / ogr2ogr -f MVT", whole, "ogr2ogr");
  std::printf("  ogr2ogr's time / ours: %.2fx\n", 1 / whole.ratio());
  const auto mine = folder_tiles(ours_out), theirs = folder_tiles(ogr_out);
  std::size_t only_ours = 0, only_theirs = 0;
  for (const auto& a : mine) only_ours += !theirs.contains(a);
  for (const auto& a : theirs) only_theirs += !mine.contains(a);
  bench::check(only_ours == 0 && only_theirs == 0,
               "both wrote the same tile addresses (" + std::to_string(mine.size()) + " and " +
                   std::to_string(theirs.size()) + "; " + std::to_string(only_ours) + " only ours, " +
                   std::to_string(only_theirs) + " only ogr2ogr's)");
  return bench::finish();
}
