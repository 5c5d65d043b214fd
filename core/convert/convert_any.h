// Any-format conversion: one raster or vector file GDAL reads into another
// format, optionally in another coordinate system. The checks every request
// passes before anything is reported, then the raster or the vector branch.
// The desktop's command, the survey hand-off and bundle building all call it,
// each with its own sink.
#pragma once

#include "core/base/error.h"
#include "core/base/staged_outputs.h"
#include "core/convert/convert_request.h"
#include "core/gdal/gdal.h"

namespace ostramere {

// Writes only in staging folders of `outputs` and places every file it wrote
// there over its final name, which it takes only at the caller's commit
// (files, layers and the output in the result are those final names;
// `file_size` is read from the staged files). Files an older output left
// that the new ones replace (world files, Shapefile sidecars) are retired.
Result<ConvertResult> convert_any(const GdalSetup& setup, const ConvertRequest& request, StagedOutputs& outputs,
                                  const PhaseSink& sink);

}  // namespace ostramere
