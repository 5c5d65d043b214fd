/*
 * Turns a raster file into an open view. A file ending in .mbtiles, in any letter case, is
 * summarised from its metadata and is ready at once. Any other file is inspected with GDAL, given
 * an 8-bit "view.vrt" in a folder named by its fingerprint, and warped to Web Mercator into an
 * in-memory VRT at its native zoom, capped at 22. Such a view is ready when the source has
 * overviews, its longer side is at most 4096 pixels, or a complete pyramid already sits beside the
 * view VRT; a partial pyramid is deleted unless a build is writing it.
 */
#include "core/base/text.h"
#include "core/raster/raster_view.h"

#include <algorithm>
#include <cmath>

#include <cpl_error.h>
#include <fmt/format.h>
#include <gdal_utils.h>

#include "core/base/log.h"
#include "core/base/atomic_file.h"
#include "core/base/source_fingerprint.h"
#include "core/base/uuid.h"
#include "core/gdal/gdal_util.h"
#include "core/geom/web_mercator.h"
#include "core/gpkg/layer_tilejson.h"
#include "core/mbtiles/mbtiles_read.h"
#include "core/raster/view_vrt.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

auto view_log() { return log::get("ostramere_core::raster_view"); }

// Beyond this many pixels on the longer side a view needs a pyramid before
// coarse zooms are served.
constexpr std::uint64_t kReadyWithoutPyramid = 4096;
// Native zooms above this are clamped, so a raster fine enough for zoom 24 is warped at zoom 22's
// resolution and served no deeper.
constexpr unsigned kMaxNativeZoom = 22;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change, which is all the ".mbtiles" comparison needs.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string display_name(const fs::path& path) {
  std::string stem = path.stem().string();
  return stem.empty() ? std::string("raster") : stem;
}

Result<std::shared_ptr<RasterView>> open_mbtiles_view(std::shared_ptr<RasterView> view, RasterInfo info) {
  OST_TRY(MbtilesSummary summary, open_mbtiles(view->source));
  if (summary.is_vector) return fail("This MBTiles holds vector tiles; the Raster page takes raster tiles only");
  if (!summary.bounds) return fail("The MBTiles has no bounds in its metadata");
  info.kind = RasterKind::Mbtiles;
  info.crs_name = "Web Mercator (EPSG:3857)";
  info.bounds = *summary.bounds;
  // Missing zoom metadata falls back to 0..18, and the highest stored zoom is taken as the native
  // one.
  info.min_zoom = summary.min_zoom.value_or(0);
  info.max_zoom = summary.max_zoom.value_or(18);
  info.native_zoom = info.max_zoom;
  info.ready = true;
  info.tile_count = summary.tile_count;
  info.tile_format = summary.format;
  view->is_mbtiles = true;
  view->ready = true;
  *view->info.lock() = std::move(info);
  return view;
}

bool source_has_overviews(const fs::path& source) {
  ErrorCapture capture;
  // A source GDAL cannot open, or one with no band 1, counts as having no overviews.
  DatasetPtr ds(GDALOpenEx(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) return false;
  GDALRasterBandH band = GDALGetRasterBand(handle(ds), 1);
  return band != nullptr && GDALGetOverviewCount(band) > 0;
}

// The pyramid file lists every level before any pixel is written, so a cut
// or unfinished file still reports all its overviews: the last block of the
// coarsest level, written last, must lie wholly inside the file.
bool last_overview_block_on_disk(GDALRasterBandH band, const fs::path& ovr) {
  GDALRasterBandH coarsest = GDALGetOverview(band, GDALGetOverviewCount(band) - 1);
  if (coarsest == nullptr) return false;
  int block_x = 0, block_y = 0;
  GDALGetBlockSize(coarsest, &block_x, &block_y);
  if (block_x <= 0 || block_y <= 0) return false;
  // Index of the last block by ceiling division: 700 pixels in 256-pixel blocks gives (700 + 255)
  // / 256 - 1 = 2, the third block.
  const int last_x = (GDALGetRasterBandXSize(coarsest) + block_x - 1) / block_x - 1;
  const int last_y = (GDALGetRasterBandYSize(coarsest) + block_y - 1) / block_y - 1;
  const char* offset = GDALGetMetadataItem(coarsest, fmt::format("BLOCK_OFFSET_{}_{}", last_x, last_y).c_str(), "TIFF");
  const char* size = GDALGetMetadataItem(coarsest, fmt::format("BLOCK_SIZE_{}_{}", last_x, last_y).c_str(), "TIFF");
  // Without both TIFF metadata items the block's place is unknown, and the pyramid is taken as
  // incomplete.
  if (offset == nullptr || size == nullptr) return false;
  std::error_code ec;
  const auto file_size = fs::file_size(ovr, ec);
  // The block ends at offset plus size; a file shorter than that was cut before its last write.
  const auto end = parse_number_text(offset).value_or(-1) + parse_number_text(size).value_or(-1);
  return !ec && end > 0 && end <= static_cast<double>(file_size);
}

// A pyramid file left by an interrupted build is deleted; one that a build
// is writing right now is neither judged nor touched.
bool take_existing_pyramid(const ViewFolderUse& folder, const fs::path& view_vrt, std::size_t factor_count,
                           const std::string& name) {
  // While a build runs in the folder the answer is false without looking, so this open neither
  // keeps nor deletes the file being written.
  return folder.unless_building([&] {
    const fs::path ovr = pyramid_path(view_vrt);
    std::error_code ec;
    if (!fs::is_regular_file(ovr, ec)) return false;
    if (pyramid_is_complete(view_vrt, factor_count)) return true;
    view_log()->warn("raster view {}: unreadable or partial pyramid at {}; rebuilding", name, ovr.string());
    // Removed so a later build starts from nothing; a failed removal is ignored, and the next open
    // judges the file again.
    fs::remove(ovr, ec);
    return false;
  });
}

// Writes the warped VRT at view.warped_vrt: the view VRT reprojected to EPSG:3857 over `extent`,
// with square pixels of `resolution` metres, bilinear resampling and an added alpha band,
// replacing any VRT already at that path.
Status warp_view(RasterView& view, const std::array<double, 4>& extent, double resolution) {
  ErrorCapture capture;
  // Cleared so that the message read after a failed open belongs to this open and not to an
  // earlier GDAL call.
  CPLErrorReset();
  DatasetPtr vrt(GDALOpenEx(view.view_vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!vrt) return fail("view VRT: " + prefer_gdal_message(capture, utf8_lossy(CPLGetLastErrorMsg())));
  const std::string r = fmt::format("{:.10f}", resolution);
  std::vector<std::string> args = {"-of", "VRT", "-t_srs", "EPSG:3857", "-tr", r, r, "-te"};
  for (auto& n : numbers_to_args(extent)) args.push_back(std::move(n));
  for (const char* a : {"-r", "bilinear", "-dstalpha", "-overwrite"}) args.emplace_back(a);
  auto warped = warp_to_vrt(*view.warped_vrt, handle(vrt), args);
  if (!warped) return fail("Reprojection failed: " + prefer_gdal_message(capture, warped.error().text()));
  return {};
}

Result<std::shared_ptr<RasterView>> open_geotiff_view(std::shared_ptr<RasterView> view, RasterInfo info,
                                                      const fs::path& rasters_folder) {
  OST_TRY(RasterInspection inspection, inspect_raster_file(view->source.string()));
  if (!inspection.bounds_wgs84) {
    return fail("GDAL could not place this raster on the globe. It may lack a CRS; assign one in QGIS first.");
  }
  if (inspection.geo_transform.size() < 6) return fail("The raster has no georeferencing (missing geotransform)");
  const unsigned z = std::min(inspection.native_zoom, kMaxNativeZoom);
  const bool has_overviews = source_has_overviews(view->source);

  view->view_dir = rasters_folder / source_fingerprint(view->source, info.file_size);
  view->view_vrt = view->view_dir / "view.vrt";
  // Counted before "view.vrt" is written, so a view of the same file that
  // ends meanwhile leaves it in place; if this open fails, the last one out
  // removes it again.
  view->folder_use = std::make_unique<ViewFolderUse>(view->view_dir);
  std::error_code ec;
  fs::create_directories(view->view_dir, ec);
  if (ec) return fail(CoreError::io(ec));
  OST_TRY(std::string vrt_text, write_raster_view_vrt(view->source.string(), inspection, info.warnings));
  OST_CHECK(write_atomic(view->view_vrt, vrt_text));

  // Levels a complete pyramid must have: a 5000 x 3000 raster needs factors 2, 4, 8 and 16, so 4
  // overviews.
  const std::size_t factor_count = overview_factors(inspection.width, inspection.height).size();
  const bool pyramid = take_existing_pyramid(*view->folder_use, view->view_vrt, factor_count, info.name);
  bool ready = false;
  if (has_overviews) {
    ready = true;
    view_log()->info("raster view {}: source has overviews, no pyramid needed", info.name);
  } else {
    // A 4096 x 4096 raster is ready without a pyramid; a raster 5000 pixels wide waits for one.
    ready = std::max(inspection.width, inspection.height) <= kReadyWithoutPyramid || pyramid;
  }

  view->warp_resolution = mercator_resolution(z);
  view->warp_extent = snap_mercator_extent(*inspection.bounds_wgs84, z, std::min(z, 8u));
  // Named by the view's id, so two views of one file never share or overwrite each other's warped
  // VRT.
  view->warped_vrt = "/vsimem/ostramere-view-" + view->id + ".vrt";
  // On failure the view is dropped here; its destructor gives the folder back and drops the
  // in-memory path.
  OST_CHECK(warp_view(*view, view->warp_extent, view->warp_resolution));
  view->mercator_bounds = mercator_bounds(*inspection.bounds_wgs84);

  info.kind = RasterKind::GeoTiff;
  info.width = inspection.width;
  info.height = inspection.height;
  info.band_count = inspection.band_count;
  info.data_type = inspection.data_type;
  info.crs_name = inspection.crs_name;
  info.resolution_m = inspection.resolution_m;
  info.bounds = *inspection.bounds_wgs84;
  info.min_zoom = 0;
  info.max_zoom = z;
  info.native_zoom = z;
  info.ready = ready;
  view->ready = ready;
  view->inspection = std::move(inspection);
  *view->info.lock() = std::move(info);
  return view;
}

}  // namespace

RasterView::~RasterView() {
  // Idle readers close now; the generation bump retires any still lent out when they are given
  // back.
  close_reader_pool(readers);
  // The folder is given back first: "view.vrt" goes only when this was the
  // folder's last view and no pyramid was kept.
  folder_use.reset();
  if (warped_vrt) unlink_vsimem(*warped_vrt);
}

// A copy taken under the info lock, so callers never hold the lock.
RasterInfo raster_info_snapshot(const RasterView& view) { return *view.info.lock(); }

Result<std::shared_ptr<RasterView>> open_raster_view(const std::string& path, const fs::path& source,
                                                     const fs::path& rasters_folder) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return fail(fmt::format("File not found: {}", path));
  auto view = std::make_shared<RasterView>();
  view->id = new_uuid_v4();
  view->path = path;
  view->source = source;
  RasterInfo info;
  info.id = view->id;
  info.path = path;
  info.name = display_name(source);
  info.file_size = fs::file_size(source, ec);
  if (ec) info.file_size = 0;
  // Chosen by extension alone; every other file, whatever its format, goes through GDAL.
  if (lower_ascii(source.extension().string()) == ".mbtiles") return open_mbtiles_view(std::move(view), std::move(info));
  return open_geotiff_view(std::move(view), std::move(info), rasters_folder);
}

Result<DatasetPtr> warp_to_vrt(const std::string& destination, GDALDatasetH source,
                               const std::vector<std::string>& args) {
  OST_TRY(GdalStringList list, to_gdal_string_list(args));
  std::unique_ptr<GDALWarpAppOptions, decltype(&GDALWarpAppOptionsFree)> options(
      GDALWarpAppOptionsNew(list.data(), nullptr), GDALWarpAppOptionsFree);
  if (!options) return fail("invalid warp options");
  // An embedded NUL would cut the path short at c_str(), so the warp could write somewhere else.
  if (destination.find('\0') != std::string::npos) return fail("bad destination path");
  int usage_error = 0;
  GDALDatasetH sources[] = {source};
  DatasetPtr out(GDALWarp(destination.c_str(), nullptr, 1, sources, options.get(), &usage_error));
  // A usage error is reported even if GDAL also handed back a dataset, which `out` then closes.
  if (usage_error) return fail("warp usage error");
  if (!out) return fail("GDALWarp returned no dataset");
  return out;
}

std::vector<std::uint64_t> overview_factors(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t m = std::max(width, height);
  std::vector<std::uint64_t> factors;
  for (std::uint64_t f = 2; f != 0; f *= 2) {
    // A level whose longer side is still over 512 pixels is kept and the next one is tried; the
    // first level at or under 512 ends the list. With a longer side of 1025, factor 2 already
    // gives 512 and nothing is kept; with 1026 the list is 2, 4.
    if (m / f > 512) {
      factors.push_back(f);
      continue;
    }
    if (!factors.empty()) factors.push_back(f);
    break;
  }
  return factors;
}

bool pyramid_is_complete(const fs::path& view_vrt, std::size_t count) {
  if (count == 0) return true;
  ErrorCapture capture;
  DatasetPtr ds(GDALOpenEx(view_vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) return false;
  GDALRasterBandH band = GDALGetRasterBand(handle(ds), 1);
  // Checked for a negative count first, so the cast to size_t cannot turn it into a huge one.
  if (band == nullptr || GDALGetOverviewCount(band) < 0 ||
      static_cast<std::size_t>(GDALGetOverviewCount(band)) < count) {
    return false;
  }
  // Listing enough levels is not enough: the coarsest level's last block must also be in the file.
  return last_overview_block_on_disk(band, pyramid_path(view_vrt));
}

fs::path pyramid_path(const fs::path& view_vrt) {
  // The suffix is added to the full file name: "view.vrt" becomes "view.vrt.ovr", the name the
  // folder cleanup looks for.
  fs::path ovr = view_vrt;
  ovr += ".ovr";
  return ovr;
}

}  // namespace ostramere
