// Opening a vector file as map layers: a generated 120,000-point Shapefile
// (WGS 84) and GeoJSON (Web Mercator, so reprojected), each opened cold (a
// new cache folder: the import runs) and warm (the cache GeoPackage is
// reused), up to the first tile, beside `ogr2ogr -f GPKG -nlt
// PROMOTE_TO_MULTI -t_srs EPSG:4326` of the same file, the sides taking
// turns. Checks that our cache GeoPackage holds as many features as the
// peer's. Prints medians, the ratios and the load. Not a test: run
// build/bench_vector_open by hand.
//
//   bench_vector_open [--rounds N]   (default 5)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/gdal/gdal.h"
#include "core/gpkg/vector_tile.h"
#include "core/vector/vector_session.h"
#include "bench/support/bench_util.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;

namespace {

// The number of points each generated file holds; the final check requires the warm cache and
// ogr2ogr's output to both count exactly this many.
constexpr int kFeatures = 120000;
// The box in degrees that the points are drawn from; main and open_and_first_tile also use its
// centre to pick the tile to build.
constexpr double kWest = 10.0, kSouth = 50.0, kEast = 10.4, kNorth = 50.3;

// Writes kFeatures random points into a new file with the given driver and EPSG code, each with a
// name and a value field; any failed write or commit ends the process with status 1.
void write_points(const fs::path& path, const char* driver_name, int epsg) {
  GDALDriverH driver = GDALGetDriverByName(driver_name);
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  // With traditional GIS order, x is longitude and y latitude, matching the OGR_G_SetPoint_2D(x,
  // y) call below.
  OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", srs, wkbPoint, nullptr);
  OGRFieldDefnH name = OGR_Fld_Create("name", OFTString);
  OGR_L_CreateField(layer, name, TRUE);
  OGR_Fld_Destroy(name);
  OGRFieldDefnH value = OGR_Fld_Create("value", OFTInteger);
  OGR_L_CreateField(layer, value, TRUE);
  OGR_Fld_Destroy(value);
  // The seed is fixed and a new generator is made on each call, so both sources hold the same
  // points, each in its own reference system.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> lon(kWest, kEast), lat(kSouth, kNorth);
  // All features go in one transaction, committed after the loop.
  if (OGR_L_StartTransaction(layer) != OGRERR_NONE) std::exit(1);
  for (int i = 0; i < kFeatures; ++i) {
    double x = lon(rng), y = lat(rng);
    // For EPSG:3857 the degrees are projected to spherical Mercator metres, so opening the GeoJSON
    // needs a reprojection back to EPSG:4326; lon 10.0 becomes 10 × 20037508.342789244 / 180 ≈
    // 1113194.9.
    if (epsg == 3857) {
      x = x * 20037508.342789244 / 180.0;
      y = std::log(std::tan((90.0 + y) * std::numbers::pi / 360.0)) * 6378137.0;
    }
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    // The names repeat every 500 features and the values every 97.
    OGR_F_SetFieldString(f, 0, ("feature " + std::to_string(i % 500)).c_str());
    OGR_F_SetFieldInteger(f, 1, i % 97);
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, x, y);
    // The feature takes the geometry over, so OGR_F_Destroy below frees both.
    OGR_F_SetGeometryDirectly(f, g);
    if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) std::exit(1);
    OGR_F_Destroy(f);
  }
  if (OGR_L_CommitTransaction(layer) != OGRERR_NONE) std::exit(1);
  OSRRelease(srs);
  GDALClose(ds);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Open as a session and build the tile holding the data's centre at the
// layer's lowest zoom (at least 10).
double open_and_first_tile(const fs::path& file, const fs::path& cache) {
  const auto start = std::chrono::steady_clock::now();
  // The cache folder decides the case: a folder never used before means an import, and a folder
  // already used means the cached GeoPackage is reused.
  auto session = open_vector_session(file.string(), file.string(), {cache, std::nullopt, {}});
  if (!session) {
    std::fprintf(stderr, "open failed: %s\n", session.error().text().c_str());
    std::exit(1);
  }
  // Expects the opened GeoPackage to list at least one layer and uses the first.
  const LayerInfo& layer = (*session)->gpkg->layers().front();
  // A layer whose lowest zoom is 6 gets tiled at zoom 10; one whose lowest zoom is 12 gets tiled
  // at 12.
  const std::uint32_t z = std::max<std::uint32_t>(layer.min_zoom, 10);
  const double n = std::ldexp(1.0, static_cast<int>(z));
  const double lon = (kWest + kEast) / 2, lat = (kSouth + kNorth) / 2 * std::numbers::pi / 180;
  // Web Mercator tile of the centre (10.2, 50.15): at z 10, n = 1024, so x = 190.2 / 360 × 1024 ≈
  // 541.0 → 541 and y ≈ 0.3385 × 1024 ≈ 346.6 → 346.
  const auto x = static_cast<std::uint32_t>((lon + 180) / 360 * n);
  const auto y = static_cast<std::uint32_t>((1 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2 * n);
  auto tile = build_vector_tile(*(*session)->gpkg, layer, z, x, y, std::nullopt);
  // Both a failed build and an empty tile stop the run, so every timing covers a tile that was
  // really built.
  if (!tile || !*tile) {
    std::fprintf(stderr, "no first tile at z%u/%u/%u (min zoom %u): %s\n", z, x, y, unsigned(layer.min_zoom),
                 tile ? "empty" : tile.error().text().c_str());
    std::exit(1);
  }
  return seconds_since(start);
}

// Times a whole ogr2ogr process, its start included; any nonzero exit status ends the program.
double ogr2ogr(const fs::path& file, const fs::path& out) {
  const std::string command = "ogr2ogr -f GPKG -nlt PROMOTE_TO_MULTI -t_srs EPSG:4326 '" + out.string() + "' '" +
                              file.string() + "'";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ogr2ogr failed\n");
    std::exit(1);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  // The rounds come from --rounds, with a floor of 1.
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 5));
  bench::begin();
  testing::TempDir tmp;
  struct Source {
    const char* label;
    fs::path path;
    const char* driver;
    int epsg;
  } sources[] = {
      {"Shapefile, WGS 84", tmp / "points.shp", "ESRI Shapefile", 4326},
      {"GeoJSON, Web Mercator", tmp / "points.geojson", "GeoJSON", 3857},
  };
  std::printf("%-24s %10s %10s %10s %12s %12s   (medians of %d rounds)\n", "source", "cold s", "warm s", "ogr2ogr s",
              "cold/ogr2ogr", "warm/ogr2ogr", rounds);
  // The round counter gives each source its own peer file and cache folder, so the GeoJSON never
  // reuses the Shapefile's cache.
  int round = 0;
  for (const auto& s : sources) {
    // The file is written before any timing, so writing it counts toward no side.
    write_points(s.path, s.driver, s.epsg);
    const fs::path peer_out = tmp / ("peer" + std::to_string(round) + ".gpkg");
    const fs::path cache = tmp / ("cache" + std::to_string(round++));
    int opened = 0;
    // The series come back in the order of the three lambdas: 0 is cold, 1 is warm and 2 is
    // ogr2ogr.
    auto series = bench::take_turns(
        rounds,
        {[&] {
           // Cold: a cache folder never used, so the import runs.
           return bench::Sample{open_and_first_tile(s.path, cache / std::to_string(opened++)), 0};
         },
         [&] { return bench::Sample{open_and_first_tile(s.path, cache / "warm"), 0}; },
         [&] {
           std::error_code ec;
           // Removing the previous output lets each ogr2ogr run create a new file; the error code
           // absorbs the case where no file exists yet.
           fs::remove(peer_out, ec);
           return bench::Sample{ogr2ogr(s.path, peer_out), 0};
         }});
    std::printf("%-24s %10.3f %10.3f %10.3f %12.2f %12.2f\n", s.label, series[0].wall(), series[1].wall(),
                series[2].wall(), bench::pair_up(series[0], series[2]).ratio(),
                bench::pair_up(series[1], series[2]).ratio());
    // Stays empty if the warm folder holds no .gpkg; if it holds several, the last one the walk
    // meets is kept.
    fs::path cache_gpkg;
    for (const auto& e : fs::recursive_directory_iterator(cache / "warm")) {
      if (e.path().extension() == ".gpkg") cache_gpkg = e.path();
    }
    const auto mine = bench::vector_summary(cache_gpkg), theirs = bench::vector_summary(peer_out);
    // Passes only when the count equals kFeatures and also equals ogr2ogr's count.
    bench::check(mine.count == kFeatures && mine.count == theirs.count,
                 std::string(s.label) + ": our cache holds " + std::to_string(mine.count) + " features, ogr2ogr's " +
                     std::to_string(theirs.count));
  }
  return bench::finish();
}
