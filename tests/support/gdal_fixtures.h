// Small GDAL files built at test time: GeoTIFFs, Shapefiles, GeoJSON, CSV,
// GeoPackages with raster and feature tables, File Geodatabase folders, zip
// archives and KMZ files. Each builder sets GDAL up itself and throws
// std::runtime_error when GDAL refuses to write.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostramere::testing {

struct GeoTiffSpec {
  int width = 16;
  int height = 16;
  int bands = 1;
  // Six coefficients; none writes a raster without georeferencing.
  std::optional<std::array<double, 6>> geotransform = std::array<double, 6>{0, 1, 0, 0, 0, -1};
  std::optional<int> epsg = 4326;  // none: no coordinate system
  bool tiled = false;              // 256 x 256 blocks
  int rows_per_strip = 1;          // for strip layouts
  std::optional<double> no_data;
  bool float_data = false;  // Float32 bands instead of Byte
  std::string data_type = "Byte";     // a GDAL data type name
  bool palette = false;               // a four-entry colour table on band 1
  bool gradient = false;              // pixels vary with column, row and band instead of all 7
  std::optional<std::string> compress;  // e.g. "DEFLATE"
};
std::filesystem::path write_geotiff(const std::filesystem::path& path, const GeoTiffSpec& spec = {});

// A point layer (fields "name" and "value", three points in WGS 84) written
// by GDAL's Shapefile driver: .shp, .shx, .dbf, .prj and, when asked, the
// .qix spatial index.
std::filesystem::path write_shapefile(const std::filesystem::path& path, bool spatial_index);

// Two point features in WGS 84.
std::filesystem::path write_geojson(const std::filesystem::path& path);

// "id,name,lon,lat" with three rows.
std::filesystem::path write_lonlat_csv(const std::filesystem::path& path);

struct GpkgLayer {
  std::string name;
  bool spatial_index = true;
  int features = 2;
};
// Point layers in WGS 84 (geometry column "geom"), with or without their
// R*Tree; a 64 x 64 tile table "tiles" first when `raster` is set.
std::filesystem::path write_gpkg(const std::filesystem::path& path, const std::vector<GpkgLayer>& layers,
                                 bool raster = false);

// A File Geodatabase folder with one point layer, written by OpenFileGDB.
std::filesystem::path write_filegdb(const std::filesystem::path& folder);

// A KML document with one placemark named `placemark`.
std::string kml_document(const std::string& placemark);

// A zip archive holding the entries in order (name, bytes).
std::filesystem::path write_zip(const std::filesystem::path& path,
                                const std::vector<std::pair<std::string, std::string>>& entries);

// The entries of `folder` whose names start with the prefix.
std::vector<std::filesystem::path> entries_named(const std::filesystem::path& folder, const std::string& prefix);

// Points the system's temporary folder (TMPDIR) at a folder for as long as
// the value lives, so a test sees only the work folders it made itself.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& folder);
  ~ScopedTmpdir();
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace ostramere::testing
