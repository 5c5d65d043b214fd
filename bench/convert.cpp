// Any-format conversion beside GDAL's command-line tools given the very
// options our conversion gives GDAL (read from the same option builders, so
// the two sides cannot drift apart): generated 8192² and 16384² rasters,
// UInt16 and RGB, to PNG (the UInt16 one scaled to 8 bits) and the UInt16
// one to GeoTIFF in EPSG:4326 (`gdalwarp -of VRT` + `gdal_translate`), and
// a 1,000,000-point GeoPackage to FlatGeobuf and Shapefile (`ogr2ogr`).
// Both sides run as whole processes (ours is the program's convert_file
// command through the command harness), so both pay their start-up and
// GDAL's registration of its drivers. Both sides alternate; each output is compared with the peer's (the same
// bytes, pixels or features). Prints medians, the ratios (aim: within 1.05)
// and the load. Not a test: run build/bench_convert by hand.
//
// What keeps a vector ratio a few hundredths above the raster ones: our
// conversion runs on a job thread, and once a process has a second thread
// glibc's malloc and stdio take their locked paths, which the one-thread
// ogr2ogr never does (about 4% more instructions in the Shapefile writer's
// allocations and seeks, counted under callgrind), plus the longer dynamic
// linking of a larger program. Neither depends on GDAL's thread count.
//
//   bench_convert [--rounds N] [--side S] [--only rasters|vectors]
//                 (defaults 3; 8192 and 16384; both kinds)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/convert/convert_request.h"
#include "core/convert/raster_convert.h"
#include "core/convert/vector_convert.h"
#include "core/gdal/gdal.h"
#include "core/json/json_write.h"
#include "core/raster/raster_inspect.h"
#include "bench/support/bench_util.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 1000000;

void write_raster(const fs::path& path, int side, bool rgb) {
  GDALDatasetH ds = rgb ? bench::create_geotiff(path, side, 3, GDT_Byte, {400000, 0.5, 0, 5400000, 0, -0.5}, 32633)
                        : bench::create_geotiff(path, side, 1, GDT_UInt16, {500000, 1, 0, 5800000, 0, -1}, 32632);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<std::uint16_t> wide(static_cast<std::size_t>(side));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(side) * 3);
  for (int y = 0; y < side; ++y) {
    CPLErr err = CE_None;
    if (rgb) {
      for (int x = 0; x < side; ++x) {
        for (int b = 0; b < 3; ++b) {
          const int smooth = 128 + ((x * (b + 1) / 7 + y * (3 - b) / 11) % 90);
          bytes[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(b)] =
              static_cast<std::uint8_t>(std::clamp(smooth + noise(rng), 0, 255));
        }
      }
      int bands[] = {1, 2, 3};
      err = GDALDatasetRasterIO(ds, GF_Write, 0, y, side, 1, bytes.data(), side, 1, GDT_Byte, 3, bands, 3, 0, 1);
    } else {
      for (int x = 0; x < side; ++x) wide[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>((x * 7 + y * 3) % 4096);
      err = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, side, 1, wide.data(), side, 1, GDT_UInt16, 0, 0);
    }
    if (err != CE_None) std::exit(1);
  }
  GDALClose(ds);
}

void write_points(const fs::path& path) {
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4326);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", srs, wkbPoint, nullptr);
  OSRDestroySpatialReference(srs);
  OGRFieldDefnH value = OGR_Fld_Create("value", OFTInteger);
  OGR_L_CreateField(layer, value, TRUE);
  OGR_Fld_Destroy(value);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lon(5, 6), lat(50, 51);
  if (OGR_L_StartTransaction(layer) != OGRERR_NONE) std::exit(1);
  for (int i = 0; i < kPoints; ++i) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldInteger(f, 0, i % 1000);
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, lon(rng), lat(rng));
    OGR_F_SetGeometryDirectly(f, g);
    if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) std::exit(1);
    OGR_F_Destroy(f);
  }
  if (OGR_L_CommitTransaction(layer) != OGRERR_NONE) std::exit(1);
  GDALClose(ds);
}

// Every feature of the first layer, in order: its fields and geometry as
// text. Equal for two files holding the same features.
std::vector<std::string> features_of(const fs::path& path) {
  std::vector<std::string> out;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (ds == nullptr) return out;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  OGR_L_ResetReading(layer);
  for (OGRFeatureH f; (f = OGR_L_GetNextFeature(layer)) != nullptr; OGR_F_Destroy(f)) {
    std::string row;
    for (int i = 0; i < OGR_F_GetFieldCount(f); ++i) row += std::string(OGR_F_GetFieldAsString(f, i)) + "|";
    char* wkt = nullptr;
    if (OGRGeometryH g = OGR_F_GetGeometryRef(f); g && OGR_G_ExportToWkt(g, &wkt) == OGRERR_NONE) row += wkt;
    CPLFree(wkt);
    out.push_back(std::move(row));
  }
  GDALClose(ds);
  return out;
}

// The program's convert_file command as a whole process.
void ours(const ConvertRequest& request, const fs::path& work) {
  json::Json r{{"input", request.input}, {"output", request.output}, {"format", request.format}};
  if (request.target_crs) r["target_crs"] = *request.target_crs;
  const std::string args = json::write(json::Json{{"jobId", "b"}, {"request", r}});
  auto run = testing::run_program(testing::build_dir() / "ostramere-dispatch",
                                  {"--allow-dir", work.string(), "convert_file", args}, {{"OSTRAMERE_LOG", "off"}});
  if (run.exit_code != 0) {
    std::fprintf(stderr, "convert_file failed: %s %s\n", run.out.c_str(), run.err.c_str());
    std::exit(1);
  }
}

// One raster conversion beside the GDAL tools given our option lists.
void compare_raster(const std::string& label, const fs::path& input, const fs::path& work, const std::string& driver,
                    const std::string& extension, std::optional<std::string> target_crs, int rounds) {
  const fs::path a = work / ("ours." + extension), b = work / ("peer." + extension), w = work / "peer-warp.vrt";
  const ConvertRequest request{.input = input.string(), .output = a.string(), .format = driver,
                               .target_crs = target_crs};
  auto facts = inspect_raster_file(input.string());
  if (!facts) std::exit(1);
  const std::string threads = gdal_call_threads();
  const std::string translate = bench::shell_words(raster_translate_options(*facts, request, driver, threads).args);
  std::string peer = "gdal_translate -q" + translate + " " + bench::quoted(input) + " " + bench::quoted(b);
  if (target_crs) {
    peer = "gdalwarp -q" + bench::shell_words(raster_warp_options(*facts, request, threads)) + " " + bench::quoted(input) +
           " " + bench::quoted(w) + " && gdal_translate -q" + translate + " " + bench::quoted(w) + " " +
           bench::quoted(b);
  }
  auto c = bench::alternate(rounds, [&] { ours(request, work); }, [&] { bench::shell(peer); });
  bench::print_comparison(label, c, "gdal");
  if (driver == "PNG") {
    bench::check(bench::same_bytes(a, b), "the two PNG files are the same bytes");
  } else {
    bench::check(bench::raster_fingerprint(a) == bench::raster_fingerprint(b), "both outputs hold the same pixels");
  }
  std::error_code ec;
  for (const auto& p : {a, b, w}) fs::remove(p, ec);
}

void compare_vector(const std::string& label, const fs::path& input, const fs::path& work, const std::string& driver,
                    const std::string& extension, int rounds) {
  const fs::path a = work / ("ours." + extension), b = work / ("peer." + extension);
  const ConvertRequest request{.input = input.string(), .output = a.string(), .format = driver};
  // What our vector branch gives ogr2ogr for one layer to a single-layer format.
  std::vector<std::string> args{"-f", driver, "-nln", driver == "ESRI Shapefile" ? "peer" : "points"};
  vector_layer_options(request, driver, args);
  // ogr2ogr does not replace an existing file by itself; our conversion does.
  const std::string peer = "rm -f " + bench::quoted(work) + "/peer.* && ogr2ogr" + bench::shell_words(args) + " " +
                           bench::quoted(b) + " " + bench::quoted(input) + " points";
  auto c = bench::alternate(rounds, [&] { ours(request, work); }, [&] { bench::shell(peer); });
  bench::print_comparison(label, c, "ogr2ogr");
  const auto mine = features_of(a);
  bench::check(mine.size() == kPoints && mine == features_of(b),
               "both outputs hold the same " + std::to_string(mine.size()) + " features");
}

}  // namespace

int main(int argc, char** argv) {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 3));
  const int only_side = bench::int_option(argc, argv, "--side", 0);
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
  }
  bench::begin();
  std::printf("GDAL threads per call: %s (the writers and warps that use them; none for the process)\n",
              gdal_call_threads().c_str());
  testing::TempDir tmp;
  for (int side : {8192, 16384}) {
    if (only == "vectors") break;
    if (only_side != 0 && side != only_side) continue;
    const fs::path u16 = tmp / "u16.tif", rgb = tmp / "rgb.tif";
    write_raster(u16, side, false);
    write_raster(rgb, side, true);
    const std::string s = std::to_string(side) + "^2";
    compare_raster(s + " UInt16 -> PNG (scaled)", u16, tmp.path(), "PNG", "png", std::nullopt, rounds);
    compare_raster(s + " RGB -> PNG", rgb, tmp.path(), "PNG", "png", std::nullopt, rounds);
    compare_raster(s + " UInt16 -> GTiff EPSG:4326", u16, tmp.path(), "GTiff", "tif", "EPSG:4326", rounds);
    fs::remove(u16);
    fs::remove(rgb);
  }
  if (only == "rasters") return bench::finish();
  const fs::path points = tmp / "points.gpkg";
  write_points(points);
  compare_vector("1M points GPKG -> FlatGeobuf", points, tmp.path(), "FlatGeobuf", "fgb", rounds);
  compare_vector("1M points GPKG -> Shapefile", points, tmp.path(), "ESRI Shapefile", "shp", rounds);
  return bench::finish();
}
