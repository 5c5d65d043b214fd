/*
 * Joins several rasters into one virtual raster in a fresh work folder named after the output.
 * Each input is inspected and written as a view VRT, with grey views rewritten into three colour
 * bands; a single check on all inputs then decides whether the views are joined as they are or
 * each is first warped to EPSG:3857 and reopened from its warped VRT. build_vrt writes
 * "mosaic.vrt" from the open datasets. The folder's guard is set right after the folder exists, so
 * every later failure return drops it, and the per-input warnings travel out in the returned
 * value.
 */
#include "core/convert/mosaic.h"

#include <optional>

#include <fmt/format.h>
#include <ogr_srs_api.h>

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_steps.h"
#include "core/gdal/gdal_util.h"
#include "core/raster/raster_inspect.h"
#include "core/raster/view_vrt.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// grey_view_as_colour matches this exact text, indentation and attribute order included; a view
// spelled any other way fails with "view VRT without a band".
constexpr std::string_view kBandOne = "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n";
constexpr std::string_view kBandClose = "  </VRTRasterBand>\n";

// Searching resumes after the inserted text, so a replacement that contains `from` is never
// replaced again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// One or two bands (grey, or grey plus alpha) count as grey unless band 1 is a Byte band with a
// colour table; three or more bands are already colour.
bool view_is_grey(const RasterInspection& r) {
  if (r.band_count >= 3) return false;
  const bool palette = r.data_type == "Byte" && r.band_count == 1 && !r.bands.empty() && r.bands[0].palette;
  return !palette;
}

// Every input north up with the same coordinate system, so the views can be
// joined as they are.
bool inputs_share_crs(const std::vector<RasterInspection>& inspections) {
  // Holds the first parsed CRS; every later one must be the same as it.
  SrsPtr first;
  for (const auto& r : inspections) {
    // A missing CRS, a short geotransform or a rotation term (indices 2 and 4) returns false, so
    // the caller warps every input.
    const std::string wkt(trim_white(r.crs_wkt));
    if (wkt.empty() || r.geo_transform.size() < 6) return false;
    if (r.geo_transform[2] != 0.0 || r.geo_transform[4] != 0.0) return false;
    SrsPtr srs(OSRNewSpatialReference(wkt.c_str()));
    if (!srs) return false;
    if (!first) {
      first = std::move(srs);
    } else if (OSRIsSame(handle(first), handle(srs)) != 1) {
      return false;
    }
  }
  return true;
}

Status write_text(const fs::path& path, const std::string& text) { return write_atomic(path, text); }

}  // namespace

// "/data/a.tif" gives "a.tif"; "/data/" has no file name, so the whole path is shown. utf8_lossy
// keeps messages valid UTF-8.
std::string mosaic_input_path(const fs::path& input) {
  if (input.has_filename()) return utf8_lossy(input.filename().string());
  return utf8_lossy(input.string());
}

Result<std::string> grey_view_as_colour(const std::string& view) {
  const std::size_t start = view.find(kBandOne);
  if (start == std::string::npos) return fail("view VRT without a band");
  const std::size_t close = view.find(kBandClose, start);
  if (close == std::string::npos) return fail("view VRT band not closed");
  // The band's inner text, without its opening and closing lines.
  const std::string body = view.substr(start + kBandOne.size(), close - start - kBandOne.size());
  std::string out = view.substr(0, start);
  int number = 1;
  for (const char* colour : {"Red", "Green", "Blue"}) {
    out += fmt::format("  <VRTRasterBand dataType=\"Byte\" band=\"{}\">\n", number++);
    out += replace_all(body, "<ColorInterp>Gray</ColorInterp>", fmt::format("<ColorInterp>{}</ColorInterp>", colour));
    out += kBandClose;
  }
  // Only the text after band 1's block is searched, so the new band="2" written above is
  // untouched; an alpha band 2 becomes 4, giving bands 1 to 4.
  out += replace_all(view.substr(close + kBandClose.size()), "band=\"2\"", "band=\"4\"");
  return out;
}

Result<MosaicVrt> build_mosaic_vrt(const GdalSetup& setup, const std::vector<std::string>& inputs,
                                   const std::string& output) {
  OST_CHECK(require_gdal(setup));
  MosaicVrt mosaic;
  // The UUID keeps two builds for the same output from sharing a folder.
  mosaic.work_dir = fs::path(fmt::format("{}.ostramere.{}.mosaic", output, new_uuid_v4()));
  {
    std::error_code ec;
    // Only the creation's error counts: create_directories resets `ec` when it succeeds.
    fs::remove_all(mosaic.work_dir, ec);
    fs::create_directories(mosaic.work_dir, ec);
    if (ec) {
      return fail(CoreError::io(fmt::format("cannot create {}: {}", mosaic.work_dir.string(), ec.message())));
    }
  }
  mosaic.guard = TempDirGuard(mosaic.work_dir);
  mosaic.vrt_path = (mosaic.work_dir / "mosaic.vrt").string();
  // Collects GDAL's messages so prefer_gdal_message can report GDAL's own text instead of a
  // generic one.
  ErrorCapture capture;

  std::vector<RasterInspection> inspections;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = mosaic_input_path(inputs[i]);
    OST_TRY(RasterInspection r, inspect_raster_file(inputs[i]));
    // A raster without WGS 84 bounds stops the whole mosaic, naming the file.
    if (!r.bounds_wgs84) return fail(fmt::format("{}: GDAL could not place this raster on the globe", name));
    std::vector<std::string> view_warnings;
    OST_TRY(std::string view, write_raster_view_vrt(inputs[i], r, view_warnings));
    // After this every view presents colour bands, whether the input was grey or colour.
    if (view_is_grey(r)) {
      OST_TRY(std::string colour, grey_view_as_colour(view));
      view = std::move(colour);
    }
    for (const auto& w : view_warnings) mosaic.warnings.push_back(fmt::format("{}: {}", name, w));
    // The views are 8-bit, so a DEM or any wider data loses its values here;
    // say so rather than let the export change them silently.
    if (r.data_type != "Byte") {
      mosaic.warnings.push_back(fmt::format("{}: {} values were scaled to 8-bit colour for the mosaic", name,
                                            r.data_type));
    }
    // The second pass reopens each view by this name, so both loops must spell "view-{i}.vrt"
    // alike.
    OST_CHECK(write_text(mosaic.work_dir / fmt::format("view-{}.vrt", i), view));
    inspections.push_back(std::move(r));
  }

  // One answer for all inputs: either every view is joined unwarped or every view is warped.
  const bool shared_crs = inputs_share_crs(inspections);
  std::vector<DatasetPtr> sources;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::string name = mosaic_input_path(inputs[k]);
    auto view = open_raster_step((mosaic.work_dir / fmt::format("view-{}.vrt", k)).string());
    if (!view) return fail(fmt::format("{}: {}", name, view.error()));
    if (shared_crs) {
      sources.push_back(std::move(*view));
      continue;
    }
    const std::string warped_path = (mosaic.work_dir / fmt::format("warped-{}.vrt", k)).string();
    // "-dstalpha" marks the area outside each warped raster as transparent; "-overwrite" replaces
    // a warped file of the same name.
    static const std::vector<std::string> kWarp{"-of", "VRT", "-t_srs", "EPSG:3857", "-r",
                                                "bilinear", "-dstalpha", "-overwrite"};
    auto warped = warp_step(warped_path, handle(*view), kWarp);
    if (!warped) {
      return fail(fmt::format("{}: reprojection failed: {}", name, prefer_gdal_message(capture, warped.error())));
    }
    // Closing writes the warped VRT out to its file before it is reopened by path; the view is
    // released too.
    warped->reset();
    view->reset();
    auto reopened = open_raster_step(warped_path);
    if (!reopened) return fail(fmt::format("{}: {}", name, reopened.error()));
    sources.push_back(std::move(*reopened));
  }

  log::get("ostramere_core::mosaic")
      ->info("mosaic of {} rasters at {} ({})", inputs.size(), mosaic.vrt_path,
             shared_crs ? "shared CRS, no warp" : "warped to EPSG:3857");
  std::vector<std::string> args{"-resolution", "highest", "-r", "bilinear"};
  // Warped sources already carry the alpha band "-dstalpha" gave them.
  if (shared_crs) args.emplace_back("-addalpha");
  // Borrowed handles; `sources` keeps the datasets open until build_vrt returns.
  std::vector<GDALDatasetH> handles;
  for (const auto& s : sources) handles.push_back(handle(s));
  auto built = build_vrt(mosaic.vrt_path, handles, args);
  if (!built) return fail(fmt::format("Mosaic failed: {}", prefer_gdal_message(capture, built.error())));
  // The guard moves with the value, so the work folder lives as long as the caller holds it.
  return mosaic;
}

}  // namespace ostramere
