// Cloud-Optimised GeoTIFF export: one raster, or a mosaic of several, cut to
// a pixel window (the clip shape's box, or the whole raster) through an
// in-memory warped VRT that carries the clip polygons as cutline, then
// written by GDAL's COG driver with overviews.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/convert/clip_shape.h"
#include "core/convert/convert_request.h"
#include "core/gdal/gdal.h"
#include "core/json/json_read.h"
#include "core/json/typed_write.h"
#include "core/raster/raster_inspect.h"

namespace ostramere {

enum class CogCompression { Jpeg, Deflate, Zstd, Lzw };

// "JPEG", "DEFLATE", "ZSTD" or "LZW".
std::string_view cog_compression_option(CogCompression compression);

struct CogOptions {
  std::string input_path;
  // Two or more: the rasters to mosaic, in place of `input_path`.
  std::optional<std::vector<std::string>> inputs;
  std::string output_path;
  // GeoJSON of the clip shape; null is none.
  std::optional<json::RawJson> cutline;
  CogCompression compression = CogCompression::Deflate;
  std::optional<std::uint8_t> quality;
};

struct CogResult {
  std::string output_path;
  std::uint64_t file_size = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  BoundingBox bounds{};
  std::vector<std::string> warnings;
};

// The pixel window of a box given in the raster's coordinate system: whole
// pixels (floor on the low side, ceiling on the high side), limited to the
// raster, and its extent and resolution in the raster's units.
struct CogWindow {
  std::uint64_t col0 = 0, row0 = 0, width = 0, height = 0;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  double res_x = 0, res_y = 0;
};
// Fails with "The clip shape lies outside the raster" when nothing of the
// raster is left. Values that are not finite (a zero pixel size) are limited
// before they become integers.
Result<CogWindow> cog_window(const std::vector<double>& geotransform, std::uint64_t width, std::uint64_t height,
                             const BoundingBox& box);

// The clip warp's options: -of VRT -te … -tr … -r near -overwrite, then
// -cutline {path} -dstalpha with a clip shape, then -wo NUM_THREADS={threads}
// (GDAL's thread count for this call): the warped VRT lives in memory for
// this export alone, and masking the cutline goes faster on several.
std::vector<std::string> cog_warp_options(const CogWindow& window, const std::optional<std::string>& cutline,
                                          std::string_view threads);

// The COG driver's options for a source of these facts, and the warnings of
// a JPEG request the data cannot take (written with DEFLATE instead).
// `threads` (GDAL's thread count for this call) is the driver's
// NUM_THREADS: it compresses blocks and builds overviews on that many.
struct CogCreation {
  std::vector<std::string> args;
  std::vector<std::string> warnings;
};
CogCreation cog_translate_options(const RasterInspection& source, CogCompression compression,
                                  std::optional<std::uint8_t> quality, std::string_view threads);

// The checks that come before anything is read or written: the output is
// none of the inputs ("Output must differ from the input file", compared as
// files, not as text) and its folder exists ("Output folder does not exist").
Status check_cog_paths(const CogOptions& options);

// Writes the COG at `staged` (the output's name in a folder of the caller's
// that holds nothing else of value: the mosaic's work folder and GDAL's
// sidecars go beside it; the caller moves it over the output when whole).
// Reports "inspect" 0, then "tiles" 2..98; the caller reports "done". The
// in-memory files of the export are gone on every way out.
Result<CogResult> write_cog(const GdalSetup& setup, const CogOptions& options, const std::filesystem::path& staged,
                            const PhaseSink& sink);

}  // namespace ostramere

template <>
struct ostramere::json::ValueReader<ostramere::CogCompression> {
  static void read(Reader& r, ostramere::CogCompression& out);
};

template <>
struct ostramere::json::RecordSpec<ostramere::CogOptions> {
  using R = ostramere::CogOptions;
  static constexpr std::string_view name = "CogOptions";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {req<&R::input_path>("input_path"), opt<&R::inputs>("inputs"), req<&R::output_path>("output_path"),
       opt<&R::cutline>("cutline"), req<&R::compression>("compression"), opt<&R::quality>("quality")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::CogResult> {
  using R = ostramere::CogResult;
  static constexpr std::string_view name = "CogResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::output_path>("output_path"),
      field<&R::file_size>("file_size"),
      field<&R::width>("width"),
      field<&R::height>("height"),
      field<&R::bounds>("bounds"),
      field<&R::warnings>("warnings"),
  });
};
