// Any-format conversion: one raster or vector file GDAL reads into another
// format, optionally in another coordinate system. The checks every request
// passes before anything is reported, then the raster or the vector branch.
// The desktop's command, the survey hand-off and bundle building all call it,
// each with its own sink.
#pragma once

#include "core/base/error.h"
#include "core/convert/convert_request.h"
#include "core/gdal/gdal.h"

namespace ostramere {

// Nothing is left under a final name unless the conversion succeeded: files
// are written in a work folder beside the output and renamed into place.
Result<ConvertResult> convert_any(const GdalSetup& setup, const ConvertRequest& request, const PhaseSink& sink);

}  // namespace ostramere
