/*
 * Builds one MBTiles file from a raster or a mosaic. It checks the request, inspects the source,
 * narrows it to a clip window, writes a view VRT and optionally copies it to a tiled GeoTIFF. It
 * then warps to Web Mercator at the max zoom's pixel size and tiles, either with one GDAL
 * translate plus lower-zoom passes or in parallel row bands. Progress goes through one PhaseSink:
 * inspect from 0 to 3, tiles from 3 (serially 5 to 70), overviews and merged levels from 70 to 95,
 * finalize at 96 and done at 100. Every work file is named from one stem beside the staged output,
 * and the metadata rows are written last by finalize_mbtiles.
 */
#include "core/tiling/mbtiles_build.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <gdal.h>

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/convert/output_paths.h"
#include "core/base/temp_files.h"
#include "core/convert/clip_shape.h"
#include "core/convert/mosaic.h"
#include "core/gdal/gdal.h"
#include "core/gdal/gdal_steps.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_probe.h"
#include "core/gdal/gdal_util.h"
#include "core/geom/web_mercator.h"
#include "core/gpkg/srs.h"
#include "core/tiling/band_plan.h"
#include "core/tiling/coarse_levels.h"
#include "core/tiling/parallel_tiling.h"
#include "core/tiling/tile_estimate.h"
#include "core/tiling/tile_translate.h"
#include "core/tiling/tile_view.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;

// Highest max_zoom a request may ask for.
constexpr unsigned kMaxZoom = 22;
// A width or height above this is refused before any work.
constexpr std::uint64_t kMaxSide = 2000000;
// An estimated temporary size above 4 GiB adds a large-build warning.
constexpr std::uint64_t kLargeBuild = 4294967296;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::shared_ptr<spdlog::logger> logger() { return log::get("ostramere_core::mbtiles"); }

// Only whether the variable exists matters, not its value.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// A saturating product: 2^40 × 2^30 would overflow, so the maximum is returned instead, and that
// then fails the free-space check.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kU64Max / a) return kU64Max;
  return a * b;
}

// Text that is blank after trimming counts as absent, so it adds no NAME or DESCRIPTION option.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(trim_white(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

std::vector<std::string> input_list(const ConvertOptions& options) {
  // A single inputs entry is ignored in favour of input_path; two or more replace it.
  if (options.inputs && options.inputs->size() >= 2) return *options.inputs;
  return {options.input_path};
}

Status check_disk_space(const RasterInspection& in, const std::optional<SourceWindow>& window,
                        const ConvertOptions& options, const std::array<double, 4>& bounds,
                        std::vector<std::string>& warnings) {
  const std::uint64_t estimate = estimate_temp_bytes(in, window, options, bounds);
  std::error_code ec;
  const fs::space_info space = fs::space(space_check_folder(options.output_path), ec);
  // If the free space cannot be read, the check passes. Only a readable shortfall fails the build.
  if (ec) return {};
  if (space.available < estimate) {
    return fail(fmt::format(
        "Not enough free space next to the output: the conversion needs about {} temporarily and {} is free. "
        "Choose another folder or free some space",
        format_size(estimate), format_size(space.available)));
  }
  if (estimate > kLargeBuild) {
    warnings.push_back(fmt::format(
        "This is a large conversion: about {} of temporary disk space next to the output while it runs, and {} "
        "tiles to write.",
        format_size(estimate), format_count(count_tiles(bounds, options.min_zoom, options.max_zoom))));
  }
  return {};
}

std::string band_list_text(const ViewPlan& plan) {
  std::string out;
  for (auto b : plan.bands) {
    if (!out.empty()) out += ",";
    // Band 0 stands for the mask, so the bands {1,2,3,0} log as "1,2,3,mask".
    out += b == 0 ? "mask" : std::to_string(b);
  }
  return out;
}

std::vector<std::string> warp_options(const std::array<double, 4>& extent, unsigned max_zoom,
                                      const std::optional<std::string>& cutline) {
  const std::string r = fmt::format("{:.10f}", mercator_resolution(max_zoom));
  // The warp targets EPSG:3857 at the max zoom's pixel size, printed to ten decimals, over the
  // extent the caller has already snapped.
  std::vector<std::string> args{"-of", "VRT", "-t_srs", "EPSG:3857", "-tr", r, r, "-te"};
  for (auto& n : numbers_to_args(extent)) args.push_back(std::move(n));
  for (const char* a : {"-r", "bilinear", "-overwrite"}) args.emplace_back(a);
  // The alpha band is added unless OSTRAMERE_NO_ALPHA is set.
  if (!env_set("OSTRAMERE_NO_ALPHA")) args.emplace_back("-dstalpha");
  if (cutline) {
    args.emplace_back("-cutline");
    args.push_back(*cutline);
  }
  return args;
}

}  // namespace

Result<SourceWindow> clip_window(const RasterInspection& in, const std::array<double, 4>& box, std::uint64_t margin) {
  const auto& gt = in.geo_transform;
  if (gt.size() < 6) return fail("The raster has no georeferencing (missing geotransform)");
  if (gt[2] != 0 || gt[4] != 0) return fail("Rotated rasters cannot be clipped; warp it north-up first");
  auto crs = clip_in_raster_crs(in.crs_wkt, false, 0, std::nullopt, std::nullopt);
  if (!crs) return fail("The raster's coordinate system could not be resolved");
  auto placed = transform_bounds(crs->from_wgs84_handle(), box);
  if (!placed) return fail("The clip box could not be transformed into the raster's coordinate system");
  const auto [x0, y0, x1, y1] = *placed;
  const double m = static_cast<double>(margin);
  auto limited = [](double v, std::uint64_t hi) {
    // !(v > 0) also catches NaN, so negatives and NaN clamp to 0 before any cast.
    if (!(v > 0)) return std::uint64_t{0};
    return v >= static_cast<double>(hi) ? hi : static_cast<std::uint64_t>(v);
  };
  // Columns come from the box's west and east edges. With an origin of 100, a pixel width of 10
  // and a box from x 150 to 260 with margin 8, floor(5) − 8 becomes 0 and ceil(16) + 8 = 24,
  // clamped to the width.
  const std::uint64_t a = limited(std::floor((x0 - gt[0]) / gt[1]) - m, in.width);
  const std::uint64_t b = limited(std::ceil((x1 - gt[0]) / gt[1]) + m, in.width);
  if (a >= b) return fail("The clip shape lies outside the raster");
  // Rows run down from the top edge gt[3], and gt[5] is negative for a north-up raster, so the
  // north edge y1 gives the first row.
  const std::uint64_t ra = limited(std::floor((gt[3] - y1) / -gt[5]) - m, in.height);
  const std::uint64_t rb = limited(std::ceil((gt[3] - y0) / -gt[5]) + m, in.height);
  if (ra >= rb) return fail("The clip shape lies outside the raster");
  // The result is offset and size, not two corners.
  return SourceWindow{a, ra, b - a, rb - ra};
}

void build_lower_zooms(const fs::path& partial, const ConvertOptions& options, unsigned levels,
                       const ErrorCapture& capture, const PhaseSink& sink, std::vector<std::string>& warnings) {
  const unsigned n = options.max_zoom - options.min_zoom;
  sink("overviews", 70);
  // GDAL builds k overviews inside the file, and the rest come from coarse levels. With zooms 2 to
  // 14 and levels 5, n = 12 and k = 5: overviews reach zoom 9, then build_coarse_levels starts
  // from 9 for 7 more.
  const unsigned k = std::max(1u, std::min(n, levels));
  const std::vector<std::string> tile_args = mbtiles_creation_options(options);
  // Overviews fill 70 to 85 percent and the merged coarse levels fill 85 to 95.
  ProgressSink over = [&](double f) { sink("overviews", static_cast<std::uint8_t>(70 + std::floor(15 * f))); };
  auto done = build_overviews(partial, overview_factor_list(k), tile_args, over);
  if (done && k < n) {
    ProgressSink coarse = [&](double f) {
      sink("overviews-merged", static_cast<std::uint8_t>(85 + std::floor(10 * f)));
    };
    done = build_coarse_levels(partial, static_cast<std::uint8_t>(options.max_zoom - k),
                               static_cast<std::uint8_t>(n - k), tile_args, coarse);
  }
  // Runs only when the earlier steps succeeded, so done keeps the first error.
  if (done) done = fill_missing_levels(partial, options.min_zoom, options.max_zoom, tile_args);
  // GDAL's MBTiles driver writes a "minzoom" for every overview it could
  // have made, not for the ones it made: the row must name the lowest zoom
  // that holds tiles, or readers ask for zooms that are not there.
  const std::uint8_t lowest = done ? options.min_zoom : options.max_zoom;
  // The result of this write is ignored. A failed build advertises only max_zoom.
  if (auto conn = sqlite::open_owned(partial)) (void)set_metadata(*conn, "minzoom", std::to_string(lowest));
  if (!done) {
    warnings.push_back(fmt::format("Lower zoom levels could not be built ({}). The basemap will only show from zoom {} up.",
                                   prefer_gdal_message(capture, done.error()), options.max_zoom));
  }
}

Status validate_mbtiles_options(const ConvertOptions& o) {
  if (o.max_zoom < o.min_zoom) return fail("Minimum zoom must not exceed maximum zoom");
  if (o.max_zoom > kMaxZoom) return fail(fmt::format("Maximum zoom is {}", kMaxZoom));
  if (o.quality && (*o.quality == 0 || *o.quality > 100)) return fail("Quality must be between 1 and 100");
  const fs::path output(o.output_path);
  // A one-element view of the output, because refuse_input_targets takes a list of targets.
  const std::span<const fs::path> targets(&output, 1);
  OST_CHECK(refuse_input_targets(o.input_path, targets));
  // Each input must exist and must not be the output. Without a mosaic, input_path is checked here
  // a second time.
  for (const auto& entry : input_list(o)) {
    if (!path_exists(entry)) return fail(fmt::format("Input file not found: {}", entry));
    OST_CHECK(refuse_input_targets(entry, targets));
  }
  // A path ending in a separator has no file name and is refused like a missing folder.
  if (output.filename().empty()) return fail("Output folder does not exist");
  const fs::path parent = output.parent_path();
  std::error_code ec;
  // An empty parent means the current folder, which is not checked.
  if (!parent.empty() && !fs::is_directory(parent, ec)) return fail("Output folder does not exist");
  return {};
}

std::vector<std::string> mbtiles_creation_options(const ConvertOptions& o) {
  std::vector<std::string> args{"-of", "MBTiles", "-co", fmt::format("TILE_FORMAT={}", tile_format_gdal_name(o.format)),
                                "-co", "ZOOM_LEVEL_STRATEGY=AUTO", "-co", "RESAMPLING=BILINEAR", "-co",
                                "TYPE=baselayer"};
  // WebP and JPEG take a quality that defaults to 75. Both PNG formats take the fixed zlib level
  // instead and ignore quality.
  if (o.format == TileFormat::Webp || o.format == TileFormat::Jpeg) {
    args.emplace_back("-co");
    args.push_back(fmt::format("QUALITY={}", o.quality.value_or(75)));
  } else {
    args.emplace_back("-co");
    args.push_back(fmt::format("ZLEVEL={}", kPngTileZlevel));
  }
  if (auto name = trimmed(o.name)) {
    args.emplace_back("-co");
    args.push_back("NAME=" + *name);
  }
  if (auto description = trimmed(o.description)) {
    args.emplace_back("-co");
    args.push_back("DESCRIPTION=" + *description);
  }
  return args;
}

std::uint64_t estimate_temp_bytes(const RasterInspection& in, const std::optional<SourceWindow>& window,
                                  const ConvertOptions& options, const std::array<double, 4>& bounds) {
  std::uint64_t materialised = 0;
  if (env_set("OSTRAMERE_MATERIALISE")) {
    const std::uint64_t pixels = window ? sat_mul(window->x_size, window->y_size) : sat_mul(in.width, in.height);
    // The materialised copy counts one byte per pixel, or three when the source has three or more
    // bands. A 10,000 × 10,000 RGB source adds 300,000,000 bytes.
    materialised = sat_mul(pixels, in.band_count < 3 ? 1 : 3);
  }
  const std::uint64_t per_tile =
      options.format == TileFormat::Png || options.format == TileFormat::Png8 ? 100000 : 25000;
  // Tiles are counted twice at a flat size per tile: 1,000 PNG tiles give 1,000 × 100,000 × 2 =
  // 200,000,000 bytes.
  const std::uint64_t tiles = sat_mul(sat_mul(count_tiles(bounds, options.min_zoom, options.max_zoom), per_tile), 2);
  return materialised > kU64Max - tiles ? kU64Max : materialised + tiles;
}

fs::path space_check_folder(const fs::path& output) {
  // An output given as a bare file name falls back to the current folder. If even that fails, the
  // empty path makes fs::space fail, which check_disk_space treats as no check.
  if (output.has_parent_path() && !output.parent_path().empty()) return output.parent_path();
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return ec ? fs::path() : here;
}

std::uint64_t clip_margin(std::optional<double> resolution_m, unsigned max_zoom) {
  if (!resolution_m || !(*resolution_m > 0)) return 8;
  // Clamped in floating point: NaN and huge ratios never reach a cast.
  const double margin = std::ceil(2 * mercator_resolution(max_zoom) / *resolution_m);
  if (!(margin > 8)) return 8;
  return margin >= 4096 ? 4096 : static_cast<std::uint64_t>(margin);
}

Result<MbtilesResult> build_mbtiles(const ConvertOptions& options, const GdalSetup& setup, std::string_view version,
                                    const fs::path& staged, const PhaseSink& sink_in) {
  // A null sink becomes a no-op, so every later report can call it without a check.
  const PhaseSink sink = sink_in ? sink_in : PhaseSink([](const std::string&, std::uint8_t) {});
  OST_CHECK(validate_mbtiles_options(options));
  sink("inspect", 0);
  std::vector<std::string> warnings;
  const fs::path output = fs::absolute(fs::path(options.output_path));
  const fs::path partial = fs::absolute(staged);

  // Source.
  std::optional<MosaicVrt> mosaic;
  std::string source_path = fs::absolute(fs::path(options.input_path)).string();
  if (options.inputs && options.inputs->size() >= 2) {
    // The mosaic VRT is built beside the staged output and replaces input_path as the source; its
    // warnings join the build's.
    OST_TRY(MosaicVrt built, build_mosaic_vrt(setup, *options.inputs, partial.string()));
    mosaic.emplace(std::move(built));
    source_path = mosaic->vrt_path;
    warnings.insert(warnings.end(), mosaic->warnings.begin(), mosaic->warnings.end());
  }
  OST_TRY(RasterInspection inspection, inspect_raster_file(source_path));

  // Clip. The tiles are Web Mercator: the working bounds, and so the
  // "bounds" row, stop at its latitudes.
  std::optional<std::array<double, 4>> working_bounds = inspection.bounds_wgs84;
  if (working_bounds) working_bounds = within_mercator_latitudes(*working_bounds);
  std::optional<SourceWindow> window;
  std::optional<ClipShape> clip;
  std::optional<std::string> cutline_path;
  OST_TRY(std::optional<json::Json> shape, read_clip_shape(options.cutline));
  if (shape) {
    if (!working_bounds) return fail("The raster has no usable extent");
    // Held on the globe: the tiles, like the bounds, stop at the antimeridian.
    OST_TRY(ClipShape parsed, parse_raster_clip_shape(*shape, *working_bounds));
    clip.emplace(std::move(parsed));
    // The clip's box replaces the raster's extent, so the tiles and the bounds row cover only the
    // clip.
    working_bounds = within_mercator_latitudes(clip->bbox);
    cutline_path = clip->path();
    // The window is used only by the disk estimate and by the materialised copy below.
    OST_TRY(window, clip_window(inspection, clip->bbox, clip_margin(inspection.resolution_m, options.max_zoom)));
  }

  const GdalStatus status = probe_gdal(setup);
  if (!status.mbtiles_driver) return fail("This GDAL build has no MBTiles driver");
  // Only WebP is checked for a driver of its own.
  if (options.format == TileFormat::Webp && !status.webp_driver) {
    return fail("This GDAL build has no WebP driver; choose PNG or PNG8");
  }
  if (inspection.width > kMaxSide || inspection.height > kMaxSide) {
    return fail(fmt::format("The raster claims {} \u00d7 {} pixels; over {} on a side is not a usable raster (a "
                            "corrupt header, most likely)",
                            inspection.width, inspection.height, format_count(kMaxSide)));
  }
  if (inspection.geo_transform.size() < 6) return fail("The raster has no georeferencing (missing geotransform)");
  // Without working bounds the disk check is skipped, and the build then stops at the extent check
  // further down.
  if (working_bounds) OST_CHECK(check_disk_space(inspection, window, options, *working_bounds, warnings));

  // Every work file of this build carries one id: "{staged}.ostramere.{n}.<kind>".
  const std::string stem = partial.string() + ".ostramere." + new_uuid_v4();
  ErrorCapture capture;

  OST_TRY(ViewPlan plan, plan_view_bands(inspection, options, warnings));
  OST_TRY(std::string view_text, write_view_vrt(source_path, inspection, plan));
  const fs::path src_vrt_path = stem + ".src.vrt";
  const fs::path warped_vrt_path = stem + ".warped.vrt";
  const fs::path src_tif_path = stem + ".src.tif";
  TempFileGuard src_vrt(src_vrt_path);
  TempFileGuard warped_vrt(warped_vrt_path);
  TempFileGuard src_tif(src_tif_path);
  // The view VRT is written whole before GDAL opens it.
  OST_CHECK(write_atomic(src_vrt_path, view_text));
  logger()->info("source VRT: bands {}, scale {}", band_list_text(plan),
                 plan.scaled ? fmt::format("x{} {:+}", plan.scale_ratio, plan.scale_offset) : std::string("none"));

  std::string tiling_source = src_vrt_path.string();
  // With OSTRAMERE_MATERIALISE the view, cut to the clip window, is copied to an uncompressed
  // tiled GeoTIFF, and tiling reads that instead of the VRT.
  if (env_set("OSTRAMERE_MATERIALISE")) {
    drop_temp_path(src_tif_path);
    OST_TRY(DatasetPtr view, with_vrt_context(open_raster_step(src_vrt_path.string())));
    std::vector<std::string> args{"-of", "GTiff", "-co", "TILED=YES", "-co", "BLOCKXSIZE=512", "-co",
                                  "BLOCKYSIZE=512", "-co", "COMPRESS=NONE", "-co", "BIGTIFF=IF_NEEDED"};
    if (window) {
      args.emplace_back("-srcwin");
      const std::uint64_t block[4] = {window->x_off, window->y_off, window->x_size, window->y_size};
      for (auto& a : integer_args({}, &block)) {
        args.push_back(std::move(a));
      }
      logger()->info("source window {}x{} px at ({}, {}) of {}x{}", window->x_size, window->y_size, window->x_off,
                     window->y_off, inspection.width, inspection.height);
    }
    const auto started = std::chrono::steady_clock::now();
    // f is clamped at 0, so a negative fraction never wraps the uint8 percent.
    ProgressSink progress = [&](double f) { sink("inspect", static_cast<std::uint8_t>(std::floor(3 * std::max(f, 0.0)))); };
    OST_TRY(DatasetPtr written,
            with_reading_context(translate_with_progress(src_tif_path.string(), view.get(), args, progress), capture));
    // Closes the GeoTIFF before the same file is reopened as the tiling source below.
    written.reset();
    logger()->info("source materialised in {:.1f}s",
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    tiling_source = src_tif_path.string();
  }
  sink("tiles", 3);
  OST_TRY(DatasetPtr source, with_source_context(open_raster_step(tiling_source)));
  // Without bounds no Mercator extent can be snapped, so the build stops here.
  if (!working_bounds) return fail("The raster has no usable extent");
  const auto& wb = *working_bounds;

  // Computed from the south and north latitudes and the request. The same value sizes the extent
  // snapping, the band plan and the serial overviews.
  const std::uint8_t levels = levels_per_band(wb[1], wb[3], options);
  const auto extent = snap_mercator_extent(wb, options.max_zoom, levels);
  const auto warp_args = warp_options(extent, options.max_zoom, cutline_path);
  // The warped dataset made here resamples on the call's threads when the
  // serial path tiles from it; the file keeps no count, so the bands of the
  // parallel path, which open the file anew, each warp on one.
  DatasetPtr warped;
  {
    GdalThreadsScope threads(gdal_call_threads());
    OST_TRY(warped, with_reprojection_context(warp_step(warped_vrt_path.string(), source.get(), warp_args), capture));
  }

  // The parallel path when there is more than one worker and the raster is
  // tall enough to cut; the warped VRT is closed first, since the bands read
  // it from its file.
  std::optional<BandPlan> bands;
  // OSTRAMERE_SERIAL forces the serial path, and plan_bands returning none falls back to it too.
  if (!env_set("OSTRAMERE_SERIAL") && worker_count(options.threads) > 1) {
    bands = plan_bands(handle(warped), options, levels);
  }
  if (bands) {
    const unsigned span = options.max_zoom - options.min_zoom;
    logger()->info("parallel tiling: {} bands on {} threads, {} overview levels per band, {} after the merge",
                   bands->bands.size(), worker_count(options.threads), bands->levels,
                   span > bands->levels ? span - bands->levels : 0);
    warped.reset();
    source.reset();
    auto tiled = run_parallel_tiling(warped_vrt_path.string(), *bands, mbtiles_creation_options(options), options,
                                     partial, mbtiles_default_name(output), sink);
    if (!tiled) return fail(fmt::format("Tile generation failed: {}", prefer_gdal_message(capture, tiled.error())));
    warnings.insert(warnings.end(), tiled->begin(), tiled->end());
  } else {
    sink("tiles", 5);
    // Serial tiles fill 5 to 70 percent, and build_lower_zooms then uses 70 to 95.
    ProgressSink tiles = [&](double f) { sink("tiles", static_cast<std::uint8_t>(5 + std::floor(65 * f))); };
    auto written = translate_with_progress(partial.string(), handle(warped), mbtiles_creation_options(options), tiles);
    // The warp and the source are closed only after the translate, which reads from them.
    warped.reset();
    source.reset();
    if (!written) return fail(fmt::format("Tile generation failed: {}", prefer_gdal_message(capture, written.error())));
    // Closes the MBTiles dataset before build_lower_zooms opens the file itself.
    written->reset();
    // With a single zoom there are no lower levels, and minzoom is left as GDAL wrote it.
    if (options.max_zoom != options.min_zoom) build_lower_zooms(partial, options, levels, capture, sink, warnings);
  }

  sink("finalize", 96);
  // The result's zooms, format and bounds are read back from the file after the rows are written.
  OST_TRY(MbtilesResult result, finalize_mbtiles(partial, options, inspection, working_bounds, version));
  result.output_path = options.output_path;
  std::error_code ec;
  const auto size = fs::file_size(partial, ec);
  // A size that cannot be read is reported as 0 instead of failing a finished build.
  result.file_size = ec ? 0 : size;
  result.warnings = std::move(warnings);
  sink("done", 100);
  return result;
}

}  // namespace ostramere
