// The facts of one raster file: size, bands, mask, coordinate system, extent
// in WGS 84, ground resolution and the web-map zoom levels that suit it.
// Raster views, conversion, mosaics, COG export and MBTiles tiling read
// their inputs' facts here too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/json/typed_write.h"
#include "core/gdal/transform.h"

namespace ostramere {

struct RasterBandInfo {
  std::uint64_t index = 0;  // from 1
  std::string data_type;
  std::string color_interpretation;
  std::optional<double> no_data;
  bool palette = false;
};

struct RasterInspection {
  std::string path;
  std::uint64_t file_size = 0;
  std::string driver;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t band_count = 0;
  std::string data_type;
  std::vector<RasterBandInfo> bands;
  bool has_mask = false;
  std::string crs_name;
  std::string crs_wkt;
  std::vector<double> geo_transform;  // six coefficients, or empty
  std::optional<BoundingBox> bounds_wgs84;
  // Not in the reply: the extent before it is held within the globe, which
  // for a raster across the antimeridian reaches past 180 (the frame a
  // warp's cutline is cut in).
  std::optional<BoundingBox> extent_wgs84;
  std::optional<double> resolution_m;
  unsigned native_zoom = 16;
  unsigned suggested_min_zoom = 10;
  unsigned suggested_max_zoom = 16;
};

// One band as GDAL describes it, with the number of its overviews.
struct RasterBandFacts {
  RasterBandInfo band;
  std::uint64_t overview_count = 0;
};

// Bands 1 to `count` of a dataset: the one reader of band facts for both
// inspections. Fails at a band GDAL does not hand out, with GDAL's own text
// ("GDAL method 'GDALGetRasterBand' returned a NULL pointer...").
Result<std::vector<RasterBandFacts>> read_raster_bands(GDALDatasetH dataset, int count);

// Ground size of one pixel's width at the middle latitude of a WGS 84 extent,
// and the Web Mercator zoom whose 256-pixel tiles match it, limited to
// 0..max_zoom; the zoom is none when it cannot be computed.
struct GroundResolution {
  double resolution_m = 0;
  std::optional<unsigned> zoom;
};
std::optional<GroundResolution> ground_resolution(const BoundingBox& wgs84, std::uint64_t width, unsigned max_zoom);

// The ground width of the raster's centre pixel and the zoom for it at that
// latitude; the WGS 84 extent's mean width when the centre cannot be moved.
std::optional<GroundResolution> raster_ground_resolution(GDALDatasetH dataset, const std::array<double, 6>& geotransform,
                                                         int width, int height,
                                                         const std::optional<BoundingBox>& wgs84, unsigned max_zoom);

// The name GDAL opens a raster path by: a ".zip" through /vsizip/, as the
// vector side does, so both inspections open the same files.
std::string raster_open_name(const std::string& path);

// How a band's no-data value is written: a number, or the text "NaN",
// "Infinity" or "-Infinity" (JSON has no such numbers, and null would read as
// none); null when the band has none.
struct NoDataText {
  static json::Json write(const std::optional<double>& value);
  static json::Json shape(json::ShapeBook& book);
};

// Fails with "File not found: {}" (not a regular file; GDAL untouched),
// "GDAL cannot open {}: {}" or "The file has no raster bands". Needs a
// successful GDAL set-up.
Result<RasterInspection> inspect_raster_file(const std::string& path);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::RasterBandInfo> {
  using R = ostramere::RasterBandInfo;
  static constexpr std::string_view name = "RasterBandInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::index>("index"),
      field<&R::data_type>("data_type"),
      field<&R::color_interpretation>("color_interpretation"),
      field<&R::no_data, ostramere::NoDataText>("no_data"),
      field<&R::palette>("palette"),
  });
};

template <>
struct ostramere::json::RecordSpec<ostramere::RasterInspection> {
  using R = ostramere::RasterInspection;
  static constexpr std::string_view name = "RasterInspection";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::path>("path"),
      field<&R::file_size>("file_size"),
      field<&R::driver>("driver"),
      field<&R::width>("width"),
      field<&R::height>("height"),
      field<&R::band_count>("band_count"),
      field<&R::data_type>("data_type"),
      field<&R::bands>("bands"),
      field<&R::has_mask>("has_mask"),
      field<&R::crs_name>("crs_name"),
      field<&R::crs_wkt>("crs_wkt"),
      field<&R::geo_transform>("geo_transform"),
      field<&R::bounds_wgs84>("bounds_wgs84"),
      field<&R::resolution_m>("resolution_m"),
      field<&R::native_zoom>("native_zoom"),
      field<&R::suggested_min_zoom>("suggested_min_zoom"),
      field<&R::suggested_max_zoom>("suggested_max_zoom"),
  });
};
