// Vector tiles of a generated survey of 100,000 mixed features: our builder
// beside `ogr2ogr -f MVT` for the same zooms and beside the bare R*Tree read
// of the same boxes, on one worker and on all of them, cold (a freshly
// opened GeoPackage) and warm (the same one again). Prints tiles per second
// and the ratios. Not a test: run build/bench_vtile by hand.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "core/survey/survey_registry.h"
#include "core/gdal/gdal.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/identify.h"
#include "core/geom/tile_math.h"
#include "core/gpkg/vector_tile.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;

namespace {

constexpr double kWest = 10.0, kSouth = 50.0, kEast = 10.4, kNorth = 50.3;
constexpr std::uint32_t kMinZoom = 12, kMaxZoom = 14;

struct Address {
  std::uint32_t z, x, y;
};

void write_survey(const fs::path& path) {
  testing::GpkgBuilder b(path);
  testing::TableSpec spec;
  spec.name = "features";
  spec.geometry_type = "GEOMETRY";
  spec.columns = {{"name", "TEXT"}, {"count", "INTEGER"}, {"ratio", "REAL"}};
  b.add_table(spec);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lon(kWest, kEast), lat(kSouth, kNorth), step(-0.0004, 0.0004);
  b.add_features("features", 100000, [&](std::int64_t i) -> std::pair<std::optional<geom::Geometry>, std::vector<testing::Value>> {
    const double x = lon(rng), y = lat(rng);
    std::optional<geom::Geometry> g;
    const int kind = static_cast<int>(i % 20);
    if (kind < 12) {
      g = testing::point(x, y);
    } else if (kind < 17) {
      std::vector<geom::Coord> coords{{x, y, 0}};
      for (int k = 0; k < 20; ++k) coords.push_back({coords.back().x + step(rng), coords.back().y + step(rng), 0});
      g = testing::line(coords);
    } else {
      std::vector<geom::Coord> ring;
      for (int k = 0; k < 24; ++k) {
        const double a = 2 * std::numbers::pi * k / 24, r = 0.0003 + std::abs(step(rng));
        ring.push_back({x + r * std::cos(a), y + r * 0.7 * std::sin(a), 0});
      }
      ring.push_back(ring.front());
      g = testing::polygon({ring});
    }
    return {g, {std::string("feature ") + std::to_string(i % 500), std::int64_t{i % 97}, (i % 13) * 0.25}};
  });
}

std::vector<Address> tile_addresses() {
  std::vector<Address> out;
  for (std::uint32_t z = kMinZoom; z <= kMaxZoom; ++z) {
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

struct Rates {
  double cold = 0, warm = 0;
};

Rates measure(const fs::path& gpkg_path, const std::vector<Address>& addresses, unsigned workers, bool bare,
              std::size_t* tiles_built) {
  auto gpkg = open_survey_gpkg(gpkg_path, "survey", false);
  if (!gpkg) {
    std::fprintf(stderr, "cannot open the survey: %s\n", gpkg.error().text().c_str());
    std::exit(1);
  }
  const LayerInfo layer = *find_layer((*gpkg)->layers, "features");
  std::atomic<std::size_t> built{0};
  auto work = [&](const Address& a) {
    if (bare) {
      const auto box = tile::grown_tile_box_degrees(tile::tile_context(a.z, a.x, a.y));
      auto rows = features_in_bbox(**gpkg, layer.table, box[0], box[1], box[2], box[3], false);
      if (rows && !rows->empty()) built.fetch_add(1);
    } else {
      LayerInfo any_zoom = layer;
      any_zoom.min_zoom = 0;
      auto tile = build_vector_tile(**gpkg, any_zoom, a.z, a.x, a.y, std::nullopt);
      if (tile && *tile) built.fetch_add(1);
    }
  };
  Rates r;
  r.cold = addresses.size() / run(addresses, workers, work);
  r.warm = addresses.size() / run(addresses, workers, work);
  if (tiles_built) *tiles_built = built.load() / 2;
  return r;
}

std::size_t count_tiles(const fs::path& folder) {
  std::size_t n = 0;
  if (!fs::exists(folder)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".pbf") ++n;
  return n;
}

Rates measure_ogr2ogr(const fs::path& gpkg_path, const fs::path& work, unsigned workers, std::size_t* tiles) {
  Rates r;
  for (int pass = 0; pass < 2; ++pass) {
    const fs::path out = work / ("ogr-" + std::to_string(workers) + "-" + std::to_string(pass));
    const auto start = std::chrono::steady_clock::now();
    const bool ok = testing::run_ogr2ogr({"-f", "MVT", out.string(), gpkg_path.string(), "features", "--config",
                                          "GDAL_NUM_THREADS", workers == 1 ? "1" : "ALL_CPUS", "-dsco",
                                          "MINZOOM=" + std::to_string(kMinZoom), "-dsco",
                                          "MAXZOOM=" + std::to_string(kMaxZoom), "-dsco", "COMPRESS=NO", "-dsco",
                                          "FORMAT=DIRECTORY"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t n = count_tiles(out);
    if (!ok || n == 0) {
      std::fprintf(stderr, "ogr2ogr -f MVT failed\n");
      std::exit(1);
    }
    (pass == 0 ? r.cold : r.warm) = n / seconds;
    if (tiles) *tiles = n;
  }
  return r;
}

}  // namespace

int main() {
  if (!require_gdal(gdal_setup_for_process())) {
    std::fprintf(stderr, "GDAL is not available\n");
    return 1;
  }
  testing::TempDir dir;
  const fs::path survey = dir / "survey.gpkg";
  std::printf("generating a survey of 100,000 mixed features...\n");
  write_survey(survey);
  const auto addresses = tile_addresses();
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::printf("%zu tile addresses at zooms %u-%u; workers: 1 and %u\n\n", addresses.size(), kMinZoom, kMaxZoom, all);
  std::printf("%-8s %-22s %12s %12s %14s %14s\n", "workers", "what", "cold t/s", "warm t/s", "ours/x cold",
              "ours/x warm");
  for (unsigned workers : {1u, all}) {
    std::size_t ours_tiles = 0, ogr_tiles = 0;
    const Rates ours = measure(survey, addresses, workers, false, &ours_tiles);
    const Rates bare = measure(survey, addresses, workers, true, nullptr);
    const Rates ogr = measure_ogr2ogr(survey, dir.path(), workers, &ogr_tiles);
    std::printf("%-8u %-22s %12.1f %12.1f %14s %14s\n", workers, "ours (build_vector_tile)", ours.cold, ours.warm,
                "-", "-");
    std::printf("%-8u %-22s %12.1f %12.1f %14.2f %14.2f\n", workers, "bare R*Tree read", bare.cold, bare.warm,
                ours.cold / bare.cold, ours.warm / bare.warm);
    std::printf("%-8u %-22s %12.1f %12.1f %14.2f %14.2f\n", workers, "ogr2ogr -f MVT", ogr.cold, ogr.warm,
                ours.cold / ogr.cold, ours.warm / ogr.warm);
    std::printf("         (tiles with features: ours %zu of %zu addresses, ogr2ogr wrote %zu)\n\n", ours_tiles,
                addresses.size(), ogr_tiles);
  }
  return 0;
}
