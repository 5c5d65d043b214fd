// COG export beside GDAL's command-line tools given the very options our
// export gives GDAL (read from the same option builders): a generated 8192²
// RGB GeoTIFF (UTM 33N, 0.5 m pixels, smooth colour plus noise) with DEFLATE
// and ZSTD, without and with a 1,000-vertex cutline (`gdalwarp -of VRT` to
// the window our export chose, then `gdal_translate -of COG`), and four
// 4096² tiles of it as a mosaic (`gdalbuildvrt`, then `gdal_translate -of
// COG`). Both sides run as whole processes (ours is the program's
// export_cog command through the command harness) and alternate; each
// output's pixels are compared with the peer's. Prints medians, the ratios (aim: within 1.05) and the load.
// Not a test: run build/bench_cog by hand.
//
//   bench_cog [--rounds N]   (default 3)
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

#include "core/convert/cog_export.h"
#include "core/gdal/gdal.h"
#include "core/raster/raster_inspect.h"
#include "core/json/json_write.h"
#include "bench/support/bench_util.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;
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

// The program's export_cog command as a whole process, so both sides pay
// their start-up and GDAL's registration of its drivers.
void ours(const CogOptions& options) {
  json::Json o{{"input_path", options.input_path}, {"output_path", options.output_path},
               {"compression", options.compression == CogCompression::Zstd ? "zstd" : "deflate"}};
  if (options.inputs) o["inputs"] = *options.inputs;
  if (options.cutline) o["cutline"] = json::Json::parse(options.cutline->text);
  const fs::path folder = fs::path(options.output_path).parent_path();
  auto run = testing::run_program(testing::build_dir() / "ostramere-dispatch",
                                  {"--allow-dir", folder.string(), "export_cog",
                                   json::write(json::Json{{"jobId", "b"}, {"options", o}})},
                                  {{"OSTRAMERE_LOG", "off"}});
  if (run.exit_code != 0) {
    std::fprintf(stderr, "export_cog failed: %s %s\n", run.out.c_str(), run.err.c_str());
    std::exit(1);
  }
}

// The window our export wrote, as the clip warp's options take it.
CogWindow window_of(const fs::path& written) {
  CogWindow w;
  GDALDatasetH ds = GDALOpen(written.c_str(), GA_ReadOnly);
  if (ds == nullptr) std::exit(1);
  std::array<double, 6> gt{};
  GDALGetGeoTransform(ds, gt.data());
  w.width = static_cast<std::uint64_t>(GDALGetRasterXSize(ds));
  w.height = static_cast<std::uint64_t>(GDALGetRasterYSize(ds));
  GDALClose(ds);
  w.xmin = gt[0];
  w.xmax = gt[0] + gt[1] * static_cast<double>(w.width);
  w.ymax = gt[3];
  w.ymin = gt[3] + gt[5] * static_cast<double>(w.height);
  w.res_x = gt[1];
  w.res_y = -gt[5];
  return w;
}

void same_pixels(const fs::path& a, const fs::path& b) {
  bench::check(bench::raster_fingerprint(a) == bench::raster_fingerprint(b), "both outputs hold the same pixels");
}

}  // namespace

int main(int argc, char** argv) {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 3));
  bench::begin();
  testing::TempDir tmp;
  const auto raster = tmp / "big.tif";
  write_raster(raster);
  std::vector<std::string> tiles;
  for (int i = 0; i < 4; ++i) {
    const auto tile = tmp / ("tile-" + std::to_string(i) + ".tif");
    shell("gdal_translate -q -co TILED=YES -co COMPRESS=DEFLATE -srcwin " + std::to_string((i % 2) * 4096) + " " +
          std::to_string((i / 2) * 4096) + " 4096 4096 " + bench::quoted(raster) + " " + bench::quoted(tile));
    tiles.push_back(tile.string());
  }
  const std::string cut_text = cutline_geojson();
  const auto cut = tmp / "cut.geojson";
  std::ofstream(cut) << cut_text;
  auto facts = inspect_raster_file(raster.string());
  if (!facts) return 1;
  const std::string threads = gdal_call_threads();
  std::printf("GDAL threads per call: %s\n", threads.c_str());
  // The translate options of our export; without a clip shape it reads the
  // window straight from the source.
  auto creation = [&](CogCompression compression, const fs::path& source) {
    auto args = cog_translate_options(*facts, compression, std::nullopt, threads).args;
    const CogWindow whole = window_of(source);
    for (const std::string& a : {std::string("-srcwin"), std::string("0"), std::string("0"),
                                 std::to_string(whole.width), std::to_string(whole.height)}) {
      args.push_back(a);
    }
    return bench::shell_words(args);
  };

  for (auto [name, compression] : {std::pair{"DEFLATE", CogCompression::Deflate}, {"ZSTD", CogCompression::Zstd}}) {
    const std::string label = std::string("RGB 8192^2 ") + name;
    auto whole = bench::alternate(
        rounds,
        [&] { ours({.input_path = raster.string(), .output_path = (tmp / "a.tif").string(), .compression = compression}); },
        [&] { shell("gdal_translate -q" + creation(compression, raster) + " " + bench::quoted(raster) + " " +
                    bench::quoted(tmp / "b.tif")); });
    bench::print_comparison(label, whole, "gdal");
    same_pixels(tmp / "a.tif", tmp / "b.tif");

    const std::string clipped = label + " + cutline";
    auto clip_ours = [&] {
      ours({.input_path = raster.string(), .output_path = (tmp / "c.tif").string(), .cutline = json::RawJson{cut_text},
            .compression = compression});
    };
    clip_ours();
    const std::string warp = bench::shell_words(cog_warp_options(window_of(tmp / "c.tif"), cut.string(), threads));
    const std::string translate = bench::shell_words(cog_translate_options(*facts, compression, std::nullopt, threads).args);
    auto cut_run = bench::alternate(rounds, clip_ours, [&] {
      shell("gdalwarp -q" + warp + " " + bench::quoted(raster) + " " + bench::quoted(tmp / "w.vrt") +
            " && gdal_translate -q" + translate + " " + bench::quoted(tmp / "w.vrt") + " " + bench::quoted(tmp / "d.tif"));
    });
    bench::print_comparison(clipped, cut_run, "gdal");
    same_pixels(tmp / "c.tif", tmp / "d.tif");
  }
  std::string tile_args;
  for (const auto& t : tiles) tile_args += " " + bench::quoted(t);
  auto mosaic = bench::alternate(
      rounds,
      [&] {
        ours({.input_path = tiles[0], .inputs = tiles, .output_path = (tmp / "m.tif").string(),
              .compression = CogCompression::Deflate});
      },
      [&] {
        shell("gdalbuildvrt -q -resolution highest -r bilinear -addalpha " + bench::quoted(tmp / "m.vrt") + tile_args +
              " && gdal_translate -q" + creation(CogCompression::Deflate, raster) + " " +
              bench::quoted(tmp / "m.vrt") + " " + bench::quoted(tmp / "n.tif"));
      });
  bench::print_comparison("mosaic of 4 x 4096^2 DEFLATE", mosaic, "gdal");
  same_pixels(tmp / "m.tif", tmp / "n.tif");
  return bench::finish();
}
