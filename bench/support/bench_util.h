// Small helpers the benchmarks share: wall time of a call, a peer tool run
// through the shell that ends the benchmark when it fails, and a new GeoTIFF
// for the generated inputs.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_srs_api.h>

namespace bench {

template <class F>
double seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A new side x side GeoTIFF in `epsg`, placed by the geotransform `gt`; the
// caller writes its pixels and closes it.
inline GDALDatasetH create_geotiff(const std::filesystem::path& path, int side, int bands, GDALDataType type,
                                   std::array<double, 6> gt, int epsg,
                                   std::initializer_list<const char*> options = {"TILED=YES", "COMPRESS=DEFLATE"}) {
  std::vector<const char*> list(options);
  list.push_back(nullptr);
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, bands, type,
                               const_cast<char**>(list.data()));
  GDALSetGeoTransform(ds, gt.data());
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  return ds;
}

}  // namespace bench
