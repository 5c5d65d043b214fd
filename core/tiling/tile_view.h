// The source view of a tiling build: a small VRT that shows the source as
// the 8-bit bands to be tiled (grey, grey and alpha, RGB or RGBA), wider
// types stretched into 0-255. Pure text built from the inspection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/raster/raster_inspect.h"
#include "core/tiling/convert_options.h"

namespace ostramere {

struct ViewPlan {
  bool scaled = false;
  double scale_ratio = 1;
  double scale_offset = 0;
  // Source band numbers from 1 in output order; 0 is band 1's mask.
  std::vector<std::uint64_t> bands;
  // "Gray", "Red", "Green", "Blue" or "Alpha", one per entry of `bands`.
  std::vector<std::string> color_interps;
};

// Chooses the bands and the stretch; appends its warnings to `warnings` (they
// stay there on failure). Fails with "The raster has no bands" or "Maximum
// value must be greater than minimum value".
Result<ViewPlan> plan_view_bands(const RasterInspection& inspection, const ConvertOptions& options,
                                 std::vector<std::string>& warnings);

// The VRT text reading `source_path` (escaped, absolute as given). Fails with
// "The raster has no georeferencing (missing geotransform)".
Result<std::string> write_view_vrt(const std::string& source_path, const RasterInspection& inspection,
                                   const ViewPlan& plan);

// A scale value as the view writes it: shortest round-trip digits without an
// exponent, negative zero as "-0".
std::string view_scale_text(double value);

}  // namespace ostramere
