/*
 * Converts one raster into a staged output file. convert_raster inspects and opens the input,
 * warps it into an in-memory VRT when a target CRS is requested, then runs GDALTranslate with the
 * options raster_translate_options derives from the inspection, the request and the driver.
 * Progress goes to the sink under "write", and the warnings from the option builder become the
 * result's warnings. Any GDAL message raised while the output is closed turns the whole call into
 * a failure, since that is when the file is written out.
 */
#include "core/convert/raster_convert.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <gdal_utils.h>

#include "core/base/uuid.h"
#include "core/gdal/gdal.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// ASCII-only, so the current locale cannot change how "deflate" becomes "DEFLATE".
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

unsigned jpeg_quality(const ConvertRequest& request) {
  // Default 85; 0 becomes 1 and 150 becomes 100.
  unsigned q = request.quality.value_or(85);
  return std::clamp(q, 1u, 100u);
}

void add(std::vector<std::string>& args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
}

}  // namespace

RasterOptions raster_translate_options(const RasterInspection& source, const ConvertRequest& request,
                                       const std::string& driver, std::string_view threads) {
  RasterOptions out;
  auto& args = out.args;
  add(args, {"-of", driver});
  const bool eight_bit = source.data_type == "Byte";
  const unsigned q = jpeg_quality(request);
  // PNG and JPEG return from this branch, so no tiling or compression option is ever added for
  // them.
  if (driver == "PNG" || driver == "JPEG") {
    // Keeps the georeferencing in a world file beside the image.
    add(args, {"-co", "WORLDFILE=YES"});
    if (driver == "JPEG") {
      add(args, {"-co", fmt::format("QUALITY={}", q)});
      // Four bands keep the first three with a warning; two bands (grey plus alpha) keep band 1
      // with none.
      if (source.band_count == 4) {
        add(args, {"-b", "1", "-b", "2", "-b", "3"});
        out.warnings.emplace_back("JPEG has no transparency: the alpha band was dropped");
      } else if (source.band_count == 2) {
        add(args, {"-b", "1"});
      }
    }
    if (!eight_bit) {
      // "-scale" with no values maps the source's minimum and maximum to 0-255.
      add(args, {"-ot", "Byte", "-scale"});
      out.warnings.push_back(fmt::format("{} values were scaled to 8 bits for {}", source.data_type, driver));
    }
    return out;
  }
  std::string c = upper_ascii(request.compression.value_or("DEFLATE"));
  // For example, a two-band Byte raster or any Int16 raster asked for JPEG is written with DEFLATE
  // and a warning.
  if (c == "JPEG" &&
      (!eight_bit || (source.band_count != 1 && source.band_count != 3 && source.band_count != 4))) {
    out.warnings.push_back(fmt::format(
        "JPEG needs 8-bit data in 1, 3 or 4 bands; this raster is {} \u00d7 {}. Written with DEFLATE instead.",
        source.band_count, source.data_type));
    c = "DEFLATE";
  }
  if (driver == "COG") {
    add(args, {"-co", "BLOCKSIZE=512", "-co", "OVERVIEW_RESAMPLING=AVERAGE"});
  } else {
    add(args, {"-co", "TILED=YES"});
  }
  // IF_SAFER lets GDAL choose BigTIFF when the output may exceed 4 GB.
  add(args, {"-co", "BIGTIFF=IF_SAFER", "-co", fmt::format("NUM_THREADS={}", threads)});
  // "NONE" adds no COMPRESS option, leaving the driver's default; QUALITY goes only with JPEG
  // compression.
  if (c != "NONE") {
    add(args, {"-co", fmt::format("COMPRESS={}", c)});
    if (c == "JPEG") add(args, {"-co", fmt::format("QUALITY={}", q)});
  }
  return out;
}

std::vector<std::string> raster_warp_options(const RasterInspection& source, const ConvertRequest& request,
                                             std::string_view threads) {
  std::string r;
  if (request.resampling) {
    r = *request.resampling;
  } else {
    // Without an explicit choice, any palette band means nearest neighbour, because blending
    // palette indices would produce colours the palette never held.
    bool palette = std::any_of(source.bands.begin(), source.bands.end(), [](const auto& b) { return b.palette; });
    r = palette ? "near" : "bilinear";
  }
  // target_crs is only empty when unset; convert_raster calls this only when it is set.
  return {"-of", "VRT", "-t_srs", request.target_crs.value_or(""), "-r", r, "-overwrite",
          "-wo", fmt::format("NUM_THREADS={}", threads)};
}

Result<ConvertResult> convert_raster(const ConvertRequest& request, const std::string& driver,
                                     const std::string& staged, const PhaseSink& sink) {
  OST_TRY(RasterInspection facts, inspect_raster_file(request.input));
  const std::string threads = gdal_call_threads();
  ConvertResult result;
  result.output = request.output;
  ErrorCapture capture;
  const std::string open_name = raster_open_name(request.input);
  DatasetPtr input(GDALOpenEx(open_name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                              nullptr, nullptr, nullptr));
  if (!input) return fail(fmt::format("source: {}", gdal_null_pointer_error("GDALOpenEx")));

  // A fresh UUID keeps concurrent conversions from sharing one in-memory VRT.
  VsimemFile warped_file(fmt::format("/vsimem/ostramere-convert-{}.vrt", new_uuid_v4()));
  DatasetPtr warped;
  if (request.target_crs) {
    auto warp_args = raster_warp_options(facts, request, threads);
    auto list = to_gdal_string_list(warp_args);
    if (!list) return fail(fmt::format("Reprojection failed: {}", list.error().text()));
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(list->data(), nullptr);
    if (options == nullptr) {
      return fail(fmt::format("Reprojection failed: {}", prefer_gdal_message(capture, "invalid warp options")));
    }
    int usage_error = FALSE;
    GDALDatasetH sources[] = {input.get()};
    GDALDatasetH out = GDALWarp(warped_file.path()->c_str(), nullptr, 1, sources, options, &usage_error);
    // The options are freed before the result is checked, so both paths release them.
    GDALWarpAppOptionsFree(options);
    if (out == nullptr) {
      std::string generic = usage_error ? "warp usage error" : "GDALWarp returned no dataset";
      return fail(fmt::format("Reprojection failed: {}", prefer_gdal_message(capture, generic)));
    }
    // `warped` now owns the VRT, which is read from `input`; both stay open until the translate
    // ends.
    warped.reset(out);
  }

  RasterOptions options = raster_translate_options(facts, request, driver, threads);
  result.warnings = std::move(options.warnings);
  // Reports the write phase at 2 percent before GDAL reports any progress.
  if (sink) sink("write", 2);
  auto list = to_gdal_string_list(options.args);
  if (!list) return fail(fmt::format("Writing failed: {}", list.error().text()));
  GDALTranslateOptions* translate = GDALTranslateOptionsNew(list->data(), nullptr);
  if (translate == nullptr) {
    return fail(fmt::format("Writing failed: {}", prefer_gdal_message(capture, "invalid translate options")));
  }
  // The trampoline receives a pointer to this local, which outlives the GDALTranslate call that
  // uses it.
  ProgressSink gdal_sink = [&sink](double f) {
    if (sink) sink("write", write_progress_percent(f));
  };
  GDALTranslateOptionsSetProgress(translate, gdal_progress_trampoline, &gdal_sink);
  int usage_error = FALSE;
  GDALDatasetH written =
      GDALTranslate(staged.c_str(), warped ? warped.get() : input.get(), translate, &usage_error);
  GDALTranslateOptionsFree(translate);
  if (written == nullptr) {
    std::string generic = usage_error ? "translate usage error" : "GDALTranslate returned no dataset";
    return fail(fmt::format("Writing failed: {}", prefer_gdal_message(capture, generic)));
  }
  // The sources are released before `written` is closed; `written` stays open to be measured.
  warped.reset();
  input.reset();
  std::uint64_t width = static_cast<std::uint64_t>(GDALGetRasterXSize(written));
  std::uint64_t height = static_cast<std::uint64_t>(GDALGetRasterYSize(written));
  // Only messages raised after this count mark corruption; earlier warnings are ignored.
  const std::size_t before_close = capture.messages().size();
  GDALClose(written);
  // Closing is where GTiff flushes: a failure now means the file is not whole.
  if (auto messages = capture.messages(); messages.size() > before_close) {
    return fail(fmt::format("Writing failed: {}", messages[before_close]));
  }
  // Width and height as read from the written dataset, possibly warped from the input's size.
  result.raster = std::make_pair(width, height);
  return result;
}

}  // namespace ostramere
