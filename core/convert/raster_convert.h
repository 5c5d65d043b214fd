// The raster branch of any-format conversion: GeoTIFF, COG, PNG or JPEG
// through one GDAL translation, reprojected virtually (a warped VRT in memory
// that the translation reads through) when a target system is asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/convert/convert_request.h"
#include "core/raster/raster_inspect.h"

namespace ostramere {

struct RasterOptions {
  std::vector<std::string> args;      // as on gdal_translate's command line
  std::vector<std::string> warnings;  // in the order they arose
};

// The translation's options for `driver` and a source with these facts;
// `threads` (GDAL's thread count for this call) goes to the GeoTIFF and COG
// writers, which compress blocks in parallel. PNG and JPEG writers get none:
// they read one line at a time and threads only cost them.
RasterOptions raster_translate_options(const RasterInspection& source, const ConvertRequest& request,
                                       const std::string& driver, std::string_view threads);

// The warp's options: -of VRT -t_srs {target} -r {resampling}, the
// resampling "near" for a paletted source and "bilinear" otherwise unless
// the request names one, then -wo NUM_THREADS={threads}: the warped VRT
// resamples each block the translation asks for on that many threads.
std::vector<std::string> raster_warp_options(const RasterInspection& source, const ConvertRequest& request,
                                             std::string_view threads);

// Writes the raster at `staged` (its final name in a staging folder) and
// nowhere else; GDAL's sidecars land beside it. The result lists no files.
// Reports "write" 2..98.
Result<ConvertResult> convert_raster(const ConvertRequest& request, const std::string& driver,
                                     const std::string& staged, const PhaseSink& sink);

}  // namespace ostramere
