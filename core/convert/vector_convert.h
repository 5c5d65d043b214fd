// The vector branch of any-format conversion: chosen layers of a source GDAL
// reads copied by GDAL's vector-translate utility into one file (GeoPackage,
// KML, KMZ), one file per layer (GeoJSON, CSV, FlatGeobuf, Shapefile, in a
// folder when there are several or the output ends in a separator), or a
// zip of those files. Everything is written in a staging folder and placed
// over its final name, which it takes at the caller's commit.
#pragma once

#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/staged_outputs.h"
#include "core/convert/convert_request.h"
#include "core/vector/vectors.h"

namespace ostramere {

// "-t_srs {target}" when given; then "-lco GEOMETRY=AS_WKT" for CSV,
// "-lco FID=fid" for GPKG, "-lco ENCODING=UTF-8" for Shapefile.
void vector_layer_options(const ConvertRequest& request, const std::string& driver, std::vector<std::string>& args);

// File names of folder mode: `sanitize_table_name` of each layer, a later
// name equal to an earlier one taking "_2", "_3", ... so no layer replaces
// another.
std::vector<std::string> folder_mode_names(const std::vector<std::string>& layers);

Result<ConvertResult> convert_vector(const ConvertRequest& request, const VectorFormat& format,
                                     StagedOutputs& outputs, const PhaseSink& sink);

}  // namespace ostramere
