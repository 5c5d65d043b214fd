/*
 * Reads the facts of one raster file through GDAL's C API. inspect_raster_file refuses anything
 * that is not a regular file, opens the rest (a ".zip" through /vsizip/), and reads the bands with
 * read_raster_bands. It then reads the geotransform and coordinate system, the WGS 84 extent, the
 * ground resolution, and the suggested zoom range derived from it. raster_ground_resolution
 * prefers the width of the centre pixel and falls back to ground_resolution over the extent. Both
 * turn metres into a zoom through zoom_for. NoDataText writes a band's no-data value as JSON and
 * gives the shape of that JSON.
 */
#include "core/raster/raster_inspect.h"

#include "core/base/text.h"

#include <cmath>
#include <filesystem>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <fmt/format.h>
#include <gdal.h>

#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// GDAL may hand out no name, which becomes "Unknown".
std::string name_or_unknown(const char* name) { return name ? utf8_lossy(name) : std::string("Unknown"); }

}  // namespace

std::string raster_open_name(const std::string& path) {
  // The suffix is tested in lower case, so ".ZIP" counts too; a path that already starts with
  // /vsizip/ is not prefixed twice.
  std::string lower = ascii_lower(path);
  if (lower.ends_with(".zip") && !path.starts_with("/vsizip/")) return "/vsizip/" + path;
  return path;
}

json::Json NoDataText::write(const std::optional<double>& value) {
  if (!value) return nullptr;
  // JSON has no words for these; the texts are the ones JavaScript's
  // Number() reads back.
  if (std::isnan(*value)) return "NaN";
  if (std::isinf(*value)) return *value > 0 ? "Infinity" : "-Infinity";
  return json::number_or_null(*value);
}

// Matches write: null, a number, or one of the three texts.
json::Json NoDataText::shape(json::ShapeBook&) {
  return json::Json::parse(R"({"nullable":{"union":["number",{"enum":["NaN","Infinity","-Infinity"]}]}})");
}

namespace {

// The Web Mercator zoom whose pixel at latitude cos⁻¹(c) is `metres` wide.
std::optional<unsigned> zoom_for(double c, double metres, unsigned max_zoom) {
  // std::round rounds halves away from zero; the value becomes an integer
  // only once it is known to be a number inside the zoom range.
  double zoom = std::round(std::log2(c * 156543.03392804 / metres));
  // NaN comes from a negative ratio, for example a negative width in metres; a width of 0 gives
  // infinity instead, which is clamped to max_zoom below.
  if (std::isnan(zoom)) return std::nullopt;
  if (zoom < 0) zoom = 0;
  if (zoom > max_zoom) zoom = max_zoom;
  return static_cast<unsigned>(zoom);
}

}  // namespace

std::optional<GroundResolution> raster_ground_resolution(GDALDatasetH dataset, const std::array<double, 6>& gt,
                                                         int width, int height,
                                                         const std::optional<BoundingBox>& wgs84,
                                                         unsigned max_zoom) {
  // The centre pixel's own width is preferred over the extent's mean width; the constant converts
  // degrees to radians.
  if (auto centre = raster_centre_pixel(dataset, gt, width, height)) {
    GroundResolution out;
    out.resolution_m = centre->width_m;
    out.zoom = zoom_for(std::cos(centre->latitude * 0.017453292519943295), centre->width_m, max_zoom);
    return out;
  }
  // The fallback needs both an extent and a positive pixel width.
  if (!wgs84 || width <= 0) return std::nullopt;
  return ground_resolution(*wgs84, static_cast<std::uint64_t>(width), max_zoom);
}

std::optional<GroundResolution> ground_resolution(const BoundingBox& wgs84, std::uint64_t width, unsigned max_zoom) {
  if (width == 0) return std::nullopt;
  const auto [west, south, east, north] = wgs84;
  double c = std::cos((south + north) * 0.5 * 0.017453292519943295);
  GroundResolution out;
  // A degree of longitude is about 111320 m at the equator and shrinks by the cosine of the
  // latitude. For example, 10 degrees over 1000 pixels at the equator gives 1113.2 m, and
  // log2(156543 / 1113.2) ≈ 7.1 rounds to zoom 7.
  out.resolution_m = (east - west) / static_cast<double>(width) * 111320.0 * c;
  out.zoom = zoom_for(c, out.resolution_m, max_zoom);
  return out;
}

Result<std::vector<RasterBandFacts>> read_raster_bands(GDALDatasetH dataset, int count) {
  std::vector<RasterBandFacts> bands;
  for (int i = 1; i <= count; ++i) {
    // The failure's text is GDAL's last message, which must be this call's.
    CPLErrorReset();
    GDALRasterBandH band = GDALGetRasterBand(dataset, i);
    // The first band GDAL does not return fails the whole call, and bands already read are
    // dropped.
    if (band == nullptr) return fail(gdal_null_pointer_error("GDALGetRasterBand"));
    RasterBandFacts facts;
    RasterBandInfo& b = facts.band;
    b.index = static_cast<std::uint64_t>(i);
    // Complex and unknown types are reported by GDAL's own name for them.
    b.data_type = name_or_unknown(GDALGetDataTypeName(GDALGetRasterDataType(band)));
    b.color_interpretation = name_or_unknown(GDALGetColorInterpretationName(GDALGetRasterColorInterpretation(band)));
    int has_no_data = 0;
    double no_data = GDALGetRasterNoDataValue(band, &has_no_data);
    // The value GDAL returns counts only when the flag is set.
    if (has_no_data) b.no_data = no_data;
    b.palette = GDALGetRasterColorTable(band) != nullptr;
    // A negative overview count reads as 0.
    facts.overview_count = static_cast<std::uint64_t>(std::max(GDALGetOverviewCount(band), 0));
    bands.push_back(std::move(facts));
  }
  return bands;
}

Result<RasterInspection> inspect_raster_file(const std::string& path) {
  std::error_code ec;
  // A NUL byte would cut the path short for GDAL, so such a path is refused here. Because the
  // error code is swallowed, filesystem errors also read as "File not found".
  if (path.find('\0') != std::string::npos || !fs::is_regular_file(path, ec)) {
    return fail(fmt::format("File not found: {}", path));
  }
  ErrorCapture capture;
  CPLErrorReset();
  // Verbose, so a refusal carries GDAL's reason instead of an empty text.
  DatasetPtr ds(GDALOpenEx(raster_open_name(path).c_str(), GDAL_OF_VERBOSE_ERROR, nullptr, nullptr, nullptr));
  if (!ds) {
    std::string why = gdal_null_pointer_error("GDALOpenEx");
    // The message is already copied into why; the reset keeps it from reaching later calls.
    CPLErrorReset();
    return fail(fmt::format("GDAL cannot open {}: {}", path, why));
  }
  RasterInspection r;
  r.path = path;
  int width = GDALGetRasterXSize(handle(ds));
  int height = GDALGetRasterYSize(handle(ds));
  int count = GDALGetRasterCount(handle(ds));
  // Checked before anything is stored, so the front() below always finds a band. Negative sizes
  // are stored as 0.
  if (count <= 0) return fail("The file has no raster bands");
  r.width = static_cast<std::uint64_t>(std::max(width, 0));
  r.height = static_cast<std::uint64_t>(std::max(height, 0));
  r.band_count = static_cast<std::uint64_t>(count);

  OST_TRY(auto bands, read_raster_bands(handle(ds), count));
  for (auto& facts : bands) r.bands.push_back(std::move(facts.band));
  r.data_type = r.bands.front().data_type;
  // A mask counts only when it is shared by every band and is not an alpha band; flags holding
  // both bits give false.
  r.has_mask = (GDALGetMaskFlags(GDALGetRasterBand(handle(ds), 1)) & (GMF_PER_DATASET | GMF_ALPHA)) == GMF_PER_DATASET;

  std::array<double, 6> gt{};
  bool has_gt = GDALGetGeoTransform(handle(ds), gt.data()) == CE_None;
  if (has_gt) r.geo_transform.assign(gt.begin(), gt.end());

  if (OGRSpatialReferenceH srs = GDALGetSpatialRef(handle(ds))) {
    char* wkt = nullptr;
    // The WKT comes from GDAL's allocator and is freed with CPLFree.
    if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt != nullptr) r.crs_wkt = utf8_lossy(wkt);
    CPLFree(wkt);
  }
  r.crs_name = r.crs_wkt.empty() ? std::string("Unknown") : wkt_name(r.crs_wkt);

  // An extent needs both a geotransform and a coordinate system. Bounds need an extent, and the
  // resolution needs bounds.
  if (has_gt && !r.crs_wkt.empty()) r.extent_wgs84 = raster_extent_wgs84(handle(ds), gt, width, height);
  if (r.extent_wgs84) r.bounds_wgs84 = within_the_globe(*r.extent_wgs84);
  if (r.bounds_wgs84) {
    if (auto g = raster_ground_resolution(handle(ds), gt, width, height, r.bounds_wgs84, 22)) {
      r.resolution_m = g->resolution_m;
      // Without a zoom, native_zoom keeps its default of 16.
      if (g->zoom) r.native_zoom = *g->zoom;
    }
  }
  // The range starts six zooms below native and never goes under 0: native 4 gives 0..4, native 14
  // gives 8..14.
  r.suggested_min_zoom = r.native_zoom < 6 ? 0 : r.native_zoom - 6;
  r.suggested_max_zoom = r.native_zoom;

  r.file_size = fs::file_size(path, ec);
  // An unreadable size is reported as 0.
  if (ec) r.file_size = 0;
  GDALDriverH driver = GDALGetDatasetDriver(handle(ds));
  r.driver = driver ? utf8_lossy(GDALGetDriverShortName(driver)) : std::string();
  return r;
}

}  // namespace ostramere
