// COG export beside GDAL's command-line tools with the same creation options
// and thread count: a generated 8192 x 8192 RGB GeoTIFF (UTM 33N, 0.5 m
// pixels, smooth colour plus noise) with DEFLATE and ZSTD, without and with
// a 1,000-vertex cutline (`gdalwarp -of VRT -cutline … -dstalpha`, then
// `gdal_translate -of COG`), and four 4096 x 4096 tiles of it as a mosaic
// (`gdalbuildvrt`, then `gdal_translate -of COG`). Prints the times and the
// ratios (aim: within 1.05). Not a test: run build/bench_cog by hand.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_srs_api.h>

#include "core/base/thread_budget.h"
#include "core/convert/cog_export.h"
#include "core/gdal/gdal.h"
#include "core/json/json_write.h"
#include "bench/support/bench_util.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;
using bench::seconds;
using bench::shell;

namespace {

constexpr int kSide = 8192;
constexpr double kPixel = 0.5;
constexpr double kWest = 400000;
constexpr double kNorth = 5400000;

void write_raster(const fs::path& path) {
  GDALDatasetH ds = bench::create_geotiff(path, kSide, 3, GDT_Byte, {kWest, kPixel, 0, kNorth, 0, -kPixel}, 32633);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kSide) * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      for (int b = 0; b < 3; ++b) {
        double smooth = 128 + 90 * std::sin((x * (b + 1)) / 900.0) * std::cos((y * (3 - b)) / 1300.0);
        row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(b)] =
            static_cast<std::uint8_t>(std::clamp(smooth + noise(rng), 0.0, 255.0));
      }
    }
    int bands[] = {1, 2, 3};
    if (GDALDatasetRasterIO(ds, GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 3, bands, 3, 0, 1) !=
        CE_None) {
      std::exit(1);
    }
  }
  GDALClose(ds);
}

// A 1,000-vertex ring around the raster's centre, in WGS 84.
std::string cutline_geojson() {
  OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(utm, 32633);
  OGRSpatialReferenceH wgs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs, 4326);
  OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(utm, wgs);
  const double cx = kWest + kSide * kPixel / 2, cy = kNorth - kSide * kPixel / 2;
  json::Json ring = json::Json::array();
  for (int i = 0; i <= 1000; ++i) {
    const double a = 2 * M_PI * (i % 1000) / 1000.0;
    double x = cx + 1700 * std::cos(a) * (1 + 0.15 * std::sin(7 * a));
    double y = cy + 1500 * std::sin(a) * (1 + 0.15 * std::sin(7 * a));
    OCTTransform(t, 1, &x, &y, nullptr);
    ring.push_back(json::Json::array({x, y}));
  }
  OCTDestroyCoordinateTransformation(t);
  OSRDestroySpatialReference(utm);
  OSRDestroySpatialReference(wgs);
  return json::write(json::Json{{"type", "Polygon"}, {"coordinates", json::Json::array({ring})}});
}

void compare(const char* what, double ours, double peer) {
  std::printf("%-36s ours %7.2f s  peer %7.2f s  ratio %.3f\n", what, ours, peer, ours / peer);
  std::fflush(stdout);
}

void ours(const CogOptions& options) {
  auto r = testing::write_staged(options.output_path, [&](const fs::path& staged) {
    return write_cog(gdal_setup_for_process(), options, staged, {});
  });
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().text().c_str());
    std::exit(1);
  }
}

std::string q_path(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

int main() {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  testing::TempDir tmp;
  const auto raster = tmp / "big.tif";
  write_raster(raster);
  std::vector<std::string> tiles;
  for (int i = 0; i < 4; ++i) {
    const auto tile = tmp / ("tile-" + std::to_string(i) + ".tif");
    shell("gdal_translate -q -co TILED=YES -co COMPRESS=DEFLATE -srcwin " + std::to_string((i % 2) * 4096) + " " +
          std::to_string((i / 2) * 4096) + " 4096 4096 " + q_path(raster) + " " + q_path(tile));
    tiles.push_back(tile.string());
  }
  const std::string cut_text = cutline_geojson();
  const auto cut = tmp / "cut.geojson";
  std::ofstream(cut) << cut_text;
  const std::string threads = std::to_string(worker_budget());
  auto cog_options = [&](const char* compress) {
    return std::string(" -of COG -co BIGTIFF=IF_SAFER -co NUM_THREADS=") + threads +
           " -co OVERVIEW_RESAMPLING=AVERAGE -co BLOCKSIZE=512 -co COMPRESS=" + compress + " ";
  };

  for (auto [name, compression] : {std::pair{"DEFLATE", CogCompression::Deflate}, {"ZSTD", CogCompression::Zstd}}) {
    const std::string label = std::string("RGB 8192^2 ") + name;
    compare(label.c_str(), seconds([&] {
              ours({.input_path = raster.string(), .output_path = (tmp / "a.tif").string(),
                    .compression = compression});
            }),
            seconds([&] { shell("gdal_translate -q" + cog_options(name) + q_path(raster) + " " + q_path(tmp / "b.tif")); }));
    const std::string clipped = label + " + cutline";
    compare(clipped.c_str(), seconds([&] {
              ours({.input_path = raster.string(), .output_path = (tmp / "c.tif").string(),
                    .cutline = json::RawJson{cut_text}, .compression = compression});
            }),
            seconds([&] {
              shell("gdalwarp -q -of VRT -r near -overwrite -crop_to_cutline -cutline " + q_path(cut) +
                    " -dstalpha " + q_path(raster) + " " + q_path(tmp / "w.vrt") + " && gdal_translate -q" +
                    cog_options(name) + q_path(tmp / "w.vrt") + " " + q_path(tmp / "d.tif"));
            }));
  }
  std::string tile_args;
  for (const auto& t : tiles) tile_args += " " + q_path(t);
  compare("mosaic of 4 x 4096^2 DEFLATE", seconds([&] {
            ours({.input_path = tiles[0], .inputs = tiles, .output_path = (tmp / "m.tif").string(),
                  .compression = CogCompression::Deflate});
          }),
          seconds([&] {
            shell("gdalbuildvrt -q -resolution highest -r bilinear -addalpha " + q_path(tmp / "m.vrt") + tile_args +
                  " && gdal_translate -q" + cog_options("DEFLATE") + q_path(tmp / "m.vrt") + " " +
                  q_path(tmp / "n.tif"));
          }));
  return 0;
}
