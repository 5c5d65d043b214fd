// GDAL's translate with a progress closure, as the tiling steps call it: the
// serial build, the materialised source and each band.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <gdal.h>

#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"

namespace ostramere {

// Translates `source` (still the caller's) into `destination` with `args`
// exactly as on gdal_translate's command line; the created dataset is the
// caller's to close. Fails with "argument has a NUL byte: {}", "bad
// destination path", "invalid translate options", "translate usage error"
// or "GDALTranslate returned no dataset".
std::expected<DatasetPtr, std::string> translate_with_progress(const std::string& destination, GDALDatasetH source,
                                                               const std::vector<std::string>& args,
                                                               const ProgressSink& progress);

}  // namespace ostramere
