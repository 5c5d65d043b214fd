/*
 * Writes a cloud-optimized GeoTIFF from one raster, or from a mosaic VRT when two or more inputs
 * are given. write_cog checks the paths, inspects the source, and turns any clip shape into a box
 * in the raster's own coordinates. It then either warps through an in-memory VRT carrying the
 * cutline, or adds a plain "-srcwin" pixel window to the translate arguments. It translates to the
 * staged path and treats any GDAL message raised while closing the output as failure. The
 * compression reader accepts either a bare name or a single-key map whose value is null.
 */
#include "core/convert/cog_export.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/convert/mosaic.h"
#include "core/convert/output_paths.h"
#include "core/gdal/gdal_steps.h"
#include "core/gdal/gdal_util.h"
#include "core/gpkg/layer_tilejson.h"
#include "core/gpkg/srs.h"
#include "core/json/json_value.h"

namespace ostramere {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Names the JSON reader accepts, matched exactly; the list also supplies the choices named in its
// error message.
constexpr std::array<std::pair<std::string_view, CogCompression>, 4> kCompressions{{
    {"jpeg", CogCompression::Jpeg},
    {"deflate", CogCompression::Deflate},
    {"zstd", CogCompression::Zstd},
    {"lzw", CogCompression::Lzw},
}};

// A coordinate of the window as a pixel index within [0, limit]; NaN (a zero
// pixel size over a zero distance) becomes 0. Done in floating point, since
// casting a value out of range, infinities included, is undefined.
std::uint64_t pixel_index(double value, std::uint64_t limit) {
  if (std::isnan(value)) return 0;
  const double clamped = std::clamp(value, 0.0, static_cast<double>(limit));
  // The value is already clamped to [0, limit], so this cast is defined; callers pass floor or
  // ceil results, so no fraction is lost.
  return static_cast<std::uint64_t>(clamped);
}

}  // namespace

std::string_view cog_compression_option(CogCompression compression) {
  switch (compression) {
    case CogCompression::Jpeg: return "JPEG";
    case CogCompression::Deflate: return "DEFLATE";
    case CogCompression::Zstd: return "ZSTD";
    case CogCompression::Lzw: return "LZW";
  }
  // Reached only by a value outside the four enumerators.
  return "DEFLATE";
}

Result<CogWindow> cog_window(const std::vector<double>& gt, std::uint64_t width, std::uint64_t height,
                             const BoundingBox& box) {
  CogWindow w;
  // Worked example: gt[0]=100, gt[1]=0.5, box minx 101.2 gives floor(2.4)=2, and maxx 103.1 gives
  // ceil(6.2)=7, so the window is 5 columns wide. Rows divide by -gt[5] because a north-up raster
  // has a negative gt[5], so row 0 is the top.
  const std::uint64_t col0 = pixel_index(std::floor((box[0] - gt[0]) / gt[1]), width);
  const std::uint64_t col1 = pixel_index(std::ceil((box[2] - gt[0]) / gt[1]), width);
  const std::uint64_t row0 = pixel_index(std::floor((gt[3] - box[3]) / -gt[5]), height);
  const std::uint64_t row1 = pixel_index(std::ceil((gt[3] - box[1]) / -gt[5]), height);
  // A box wholly off one side clamps both ends to the same edge, leaving an empty window.
  if (col0 >= col1 || row0 >= row1) return fail("The clip shape lies outside the raster");
  w.col0 = col0;
  w.row0 = row0;
  w.width = col1 - col0;
  w.height = row1 - row0;
  // The edges are snapped back to whole pixels so the warp grid matches the source pixels; ymin
  // comes from row1 because rows count downward.
  w.xmin = gt[0] + gt[1] * static_cast<double>(col0);
  w.ymin = gt[3] + gt[5] * static_cast<double>(row1);
  w.xmax = gt[0] + gt[1] * static_cast<double>(col1);
  w.ymax = gt[3] + gt[5] * static_cast<double>(row0);
  w.res_x = gt[1];
  w.res_y = -gt[5];
  return w;
}

std::vector<std::string> cog_warp_options(const CogWindow& w, const std::optional<std::string>& cutline,
                                          std::string_view threads) {
  // A VRT output keeps the warp lazy: the translate step reads pixels through it and writes the
  // file itself.
  std::vector<std::string> args{"-of", "VRT", "-te"};
  for (double v : {w.xmin, w.ymin, w.xmax, w.ymax}) args.push_back(fmt::format("{:.10f}", v));
  args.emplace_back("-tr");
  args.push_back(fmt::format("{:.12f}", w.res_x));
  args.push_back(fmt::format("{:.12f}", w.res_y));
  // Nearest-neighbour sampling keeps the source values unchanged.
  for (const char* a : {"-r", "near", "-overwrite"}) args.emplace_back(a);
  if (cutline) {
    // -dstalpha adds an alpha band that marks pixels outside the cutline as empty.
    for (const std::string& a : {std::string("-cutline"), *cutline, std::string("-dstalpha")}) args.push_back(a);
  }
  args.emplace_back("-wo");
  args.push_back(fmt::format("NUM_THREADS={}", threads));
  return args;
}

CogCreation cog_translate_options(const RasterInspection& source, CogCompression compression,
                                  std::optional<std::uint8_t> quality, std::string_view threads) {
  CogCreation out;
  if (compression == CogCompression::Jpeg) {
    // Instead of failing, an unusable JPEG request falls back to DEFLATE with a warning, and the
    // COMPRESS option below follows the fallback.
    if (source.data_type != "Byte") {
      out.warnings.push_back(fmt::format("JPEG needs 8-bit data; this raster is {}. Written with DEFLATE instead.",
                                         source.data_type));
      compression = CogCompression::Deflate;
    } else if (source.band_count != 1 && source.band_count != 3 && source.band_count != 4) {
      out.warnings.push_back(fmt::format("JPEG takes 1, 3 or 4 bands; this raster has {}. Written with DEFLATE instead.",
                                         source.band_count));
      compression = CogCompression::Deflate;
    }
  }
  out.args = {"-of", "COG", "-co", "BIGTIFF=IF_SAFER", "-co", fmt::format("NUM_THREADS={}", threads),
              "-co", "OVERVIEW_RESAMPLING=AVERAGE", "-co", "BLOCKSIZE=512",
              "-co", fmt::format("COMPRESS={}", cog_compression_option(compression))};
  if (compression == CogCompression::Jpeg) {
    // A missing quality becomes 85, then the value is clamped, so 0 becomes 1 and 200 becomes 100.
    const unsigned q = std::clamp<unsigned>(quality.value_or(85), 1, 100);
    out.args.emplace_back("-co");
    out.args.push_back(fmt::format("QUALITY={}", q));
  }
  return out;
}

Status check_cog_paths(const CogOptions& options) {
  const fs::path output(options.output_path);
  const std::span<const fs::path> targets(&output, 1);
  // The main input and every mosaic member are each checked against the single output path.
  OST_CHECK(refuse_input_targets(options.input_path, targets));
  if (options.inputs) {
    for (const auto& input : *options.inputs) OST_CHECK(refuse_input_targets(input, targets));
  }
  OST_CHECK(output_folder_of(output));
  return {};
}

Result<CogResult> write_cog(const GdalSetup& setup, const CogOptions& options, const fs::path& staged,
                            const PhaseSink& sink) {
  OST_CHECK(require_gdal(setup));
  OST_CHECK(check_cog_paths(options));
  // Progress is dropped when no sink was given.
  auto report = [&sink](const char* phase, std::uint8_t percent) {
    if (sink) sink(phase, percent);
  };
  report("inspect", 0);

  CogResult result;
  result.output_path = options.output_path;
  std::optional<MosaicVrt> mosaic;
  std::string source = options.input_path;
  // A list of one input builds no mosaic, so input_path is used as the source.
  if (options.inputs && options.inputs->size() >= 2) {
    OST_TRY(MosaicVrt built, build_mosaic_vrt(setup, *options.inputs, staged.string()));
    mosaic.emplace(std::move(built));
    result.warnings = mosaic->warnings;
    source = mosaic->vrt_path;
  }
  OST_TRY(RasterInspection facts, inspect_raster_file(source));
  if (facts.geo_transform.size() < 6) return fail("The raster has no georeferencing (missing geotransform)");
  // cog_window treats columns and rows as axis-aligned, so any rotation term rules out the window
  // arithmetic.
  if (facts.geo_transform[2] != 0.0 || facts.geo_transform[4] != 0.0) {
    return fail("Rotated rasters cannot be clipped; warp it north-up first");
  }
  if (!facts.bounds_wgs84) return fail("GDAL could not place this raster on the globe");

  std::optional<ClipShape> clip;
  BoundingBox box = *facts.bounds_wgs84;
  OST_TRY(std::optional<Json> shape_value, read_clip_shape(options.cutline));
  if (shape_value) {
    // The hold uses the unwrapped extent when inspection produced one, and otherwise the bounds,
    // which stop at the antimeridian.
    OST_TRY(ClipShape shape, parse_raster_clip_shape(*shape_value, facts.extent_wgs84.value_or(box)));
    clip.emplace(std::move(shape));
    box = clip->bbox;
    log::get("ostramere_core::clip")->info("clip: {} polygon(s), box {}", clip->polygon_count, box);
  }
  // The box answered stays on the globe, as the raster's own bounds do.
  result.bounds = within_the_globe(box);

  auto crs = clip_in_raster_crs(facts.crs_wkt, false, 0, std::nullopt, std::nullopt);
  if (!crs) return fail("The raster's coordinate system could not be resolved");
  // The clip box must be converted into the raster's coordinates before cog_window can turn it
  // into pixels.
  auto local = transform_bounds(crs->from_wgs84_handle(), box);
  if (!local) return fail("The clip box could not be transformed into the raster's coordinate system");
  // Without polygons the whole raster is written: its WGS 84 box stops at
  // the antimeridian, a raster that crosses it does not.
  const auto& gt = facts.geo_transform;
  const BoundingBox whole{gt[0], gt[3] + gt[5] * static_cast<double>(facts.height),
                          gt[0] + gt[1] * static_cast<double>(facts.width), gt[3]};
  // With polygons, the transformed clip box picks the pixels; without them, the raster's full
  // geotransform extent does.
  OST_TRY(CogWindow window, cog_window(gt, facts.width, facts.height, clip ? *local : whole));

  const std::string threads = gdal_call_threads();
  CogCreation creation = cog_translate_options(facts, options.compression, options.quality, threads);
  result.warnings.insert(result.warnings.end(), creation.warnings.begin(), creation.warnings.end());

  ErrorCapture capture;
  // Messages GDAL raises from here on are gathered in `capture` and preferred over the step's own
  // error text.
  OST_TRY(DatasetPtr input, with_source_context(open_raster_step(raster_open_name(source))));
  // Without polygons the window is a plain pixel window: the translation
  // reads it straight from the source ("-srcwin"), the same pixels without
  // a warped VRT between them. Polygons need the warp for their cutline.
  VsimemFile clip_vrt(fmt::format("/vsimem/ostramere-clip-{}.vrt", new_uuid_v4()));
  DatasetPtr warped;
  if (clip) {
    // The warp is read from the clip shape's in-memory file, so `clip` must stay alive until the
    // translation below returns.
    auto made = warp_step(*clip_vrt.path(), handle(input), cog_warp_options(window, clip->path(), threads));
    if (!made) return fail(fmt::format("Clipping failed: {}", prefer_gdal_message(capture, made.error())));
    warped = std::move(*made);
  } else {
    const std::uint64_t block[4] = {window.col0, window.row0, window.width, window.height};
    auto srcwin = integer_args({}, &block);
    creation.args.emplace_back("-srcwin");
    creation.args.insert(creation.args.end(), srcwin.begin(), srcwin.end());
  }
  report("tiles", 2);

  ProgressSink gdal_sink = [&report](double f) { report("tiles", write_progress_percent(f)); };
  auto written = translate_step(staged.string(), warped ? handle(warped) : handle(input), creation.args, &gdal_sink);
  // The warped VRT is released before the dataset it reads, and the mosaic last, since its VRT may
  // be what `input` opened.
  warped.reset();
  input.reset();
  mosaic.reset();
  if (!written) {
    return fail(fmt::format("Writing the GeoTIFF failed: {}", prefer_gdal_message(capture, written.error())));
  }
  result.width = static_cast<std::uint64_t>(GDALGetRasterXSize(handle(*written)));
  result.height = static_cast<std::uint64_t>(GDALGetRasterYSize(handle(*written)));
  // Only messages added after this point are counted as failures of the close.
  const std::size_t before_close = capture.messages().size();
  written->reset();
  // Closing is where GDAL flushes: a failure now means the file is not whole.
  if (auto messages = capture.messages(); messages.size() > before_close) {
    return fail(fmt::format("Writing the GeoTIFF failed: {}", messages[before_close]));
  }
  std::error_code ec;
  const auto size = fs::file_size(staged, ec);
  // An unreadable size is answered as 0 rather than failing a file that was already written.
  result.file_size = ec ? 0 : size;
  return result;
}

void json::ValueReader<CogCompression>::read(Reader& r, CogCompression& out) {
  auto pick = [&r, &out](const std::string& name, std::size_t at) {
    for (const auto& [text, value] : kCompressions) {
      if (text == name) {
        out = value;
        return;
      }
    }
    std::vector<std::string_view> names;
    for (const auto& v : kCompressions) names.push_back(v.first);
    r.fail_at(at, unknown_variant(name, names));
  };
  r.skip_ws();
  const char c = r.peek();
  if (c == '"') {
    const std::size_t at = r.offset();
    // The offset is taken before reading, so an unknown name is reported at its opening quote.
    pick(r.read_string(), at);
    return;
  }
  if (c != '{') r.invalid_type("string or map");
  r.enter();
  r.advance();
  std::string key;
  std::size_t key_offset = 0;
  // An empty map fails here; the first key must name a compression.
  if (!r.next_object_key(true, key, key_offset)) r.fail("invalid value: map, expected map with a single key");
  pick(key, key_offset);
  r.skip_ws();
  // The key's value must be null, as in {"zstd": null}.
  if (r.peek() != 'n') r.invalid_type("unit");
  r.read_null();
  // Any second key fails, so {"jpeg": null, "lzw": null} is rejected.
  if (r.next_object_key(false, key, key_offset)) r.fail("invalid value: map, expected map with a single key");
  r.advance();
  r.leave();
}

}  // namespace ostramere
