// Any-format conversion beside GDAL's command-line tools with the same
// options: a generated 8192 x 8192 UInt16 raster to PNG (scaled to 8 bits)
// and to GeoTIFF in EPSG:4326 (`gdalwarp -of VRT` + `gdal_translate`), and a
// 1,000,000-point GeoPackage to FlatGeobuf and Shapefile (`ogr2ogr`). Prints
// the times and the ratios (aim: within 1.05). Not a test: run
// build/bench_convert by hand.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/base/thread_budget.h"
#include "core/convert/convert_any.h"
#include "core/gdal/gdal.h"
#include "bench/support/bench_util.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
namespace fs = std::filesystem;
using bench::seconds;
using bench::shell;

namespace {

constexpr int kSide = 8192;
constexpr int kPoints = 1000000;

void write_raster(const fs::path& path) {
  GDALDatasetH ds = bench::create_geotiff(path, kSide, 1, GDT_UInt16, {500000, 1, 0, 5800000, 0, -1}, 32632);
  std::vector<std::uint16_t> row(kSide);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) row[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>((x * 7 + y * 3) % 4096);
    if (GDALRasterIO(band, GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_UInt16, 0, 0) != CE_None) std::exit(1);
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

void compare(const char* what, double ours, double peer) {
  std::printf("%-32s ours %7.2f s  peer %7.2f s  ratio %.3f\n", what, ours, peer, ours / peer);
}

void ours(const ConvertRequest& request) {
  StagedOutputs outputs;
  auto r = convert_any(gdal_setup_for_process(), request, outputs, {});
  if (!r || !outputs.commit()) {
    std::fprintf(stderr, "%s\n", r ? "placing the output failed" : r.error().text().c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  if (!require_gdal(gdal_setup_for_process())) return 1;
  testing::TempDir tmp;
  const auto raster = tmp / "big.tif";
  const auto points = tmp / "points.gpkg";
  write_raster(raster);
  write_points(points);
  const std::string threads = std::to_string(worker_budget());
  const std::string q = "'";

  compare("UInt16 8192^2 -> PNG (scaled)",
          seconds([&] { ours({.input = raster.string(), .output = (tmp / "a.png").string(), .format = "PNG"}); }),
          seconds([&] {
            shell("gdal_translate -q -of PNG -co WORLDFILE=YES -ot Byte -scale " + q + raster.string() + q + " " + q +
                  (tmp / "b.png").string() + q);
          }));
  compare("UInt16 8192^2 -> GTiff EPSG:4326", seconds([&] {
            ours({.input = raster.string(), .output = (tmp / "a.tif").string(), .format = "GTiff",
                  .target_crs = "EPSG:4326"});
          }),
          seconds([&] {
            shell("gdalwarp -q -of VRT -t_srs EPSG:4326 -r bilinear -overwrite " + q + raster.string() + q + " " + q +
                  (tmp / "w.vrt").string() + q + " && gdal_translate -q -of GTiff -co TILED=YES -co BIGTIFF=IF_SAFER "
                  "-co NUM_THREADS=" + threads + " -co COMPRESS=DEFLATE " + q + (tmp / "w.vrt").string() + q + " " +
                  q + (tmp / "b.tif").string() + q);
          }));
  compare("1M points GPKG -> FlatGeobuf",
          seconds([&] { ours({.input = points.string(), .output = (tmp / "a.fgb").string(), .format = "FlatGeobuf"}); }),
          seconds([&] {
            shell("ogr2ogr -f FlatGeobuf -nln points " + q + (tmp / "b.fgb").string() + q + " " + q +
                  points.string() + q + " points");
          }));
  compare("1M points GPKG -> Shapefile", seconds([&] {
            ours({.input = points.string(), .output = (tmp / "a.shp").string(), .format = "ESRI Shapefile"});
          }),
          seconds([&] {
            shell("ogr2ogr -f 'ESRI Shapefile' -nln b -lco ENCODING=UTF-8 " + q + (tmp / "b.shp").string() + q + " " +
                  q + points.string() + q + " points");
          }));
  return 0;
}
