// The view VRT: a small GDAL virtual raster that shows any raster as 8-bit
// grey or red, green and blue bands (with alpha when the source has one),
// palettes expanded to colours and wider types scaled into 0-255. Pure text
// built from the inspection; no pixel is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/raster/raster_inspect.h"

namespace ostramere {

// "&" first, then "<", ">" and the double quote; apostrophes stay.
std::string xml_escape(std::string_view text);

// The VRT text naming the source by `source_path` as given (relativeToVRT
// "0"), so the VRT may live in any folder. Warnings are appended to
// `warnings` in the order they arise. Fails with "The raster has no bands".
Result<std::string> write_raster_view_vrt(const std::string& source_path, const RasterInspection& inspection,
                                          std::vector<std::string>& warnings);

}  // namespace ostramere
