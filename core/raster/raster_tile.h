// One 256 x 256 RGBA PNG tile of a raster view. A tile near the warped
// VRT's resolution, or one of the coarser levels GDAL derives for it from
// the view VRT's pyramid, is read from the warped VRT resampled straight
// into the tile's pixel size, so no full-resolution buffer is ever made; a
// coarser tile is warped from the view VRT at its own size, so its work is
// bounded by the tile and the source, never by the zoom.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <gdal.h>

#include "core/base/error.h"

namespace ostramere {

// `origin_x`, `origin_y`: the warped VRT's top-left corner in metres;
// `resolution`: its metres per pixel; `bounds`: the tile's [minx, miny,
// maxx, maxy] in Web Mercator metres; `view_vrt`: the view VRT the warped
// VRT warps. No tile when the window misses the raster or every alpha value
// read is 0. Failures: "warped VRT has no bands", "tile read: {}", "PNG
// encode: {}", or GDAL's own text.
Result<std::optional<std::string>> render_raster_tile(GDALDatasetH warped, double origin_x, double origin_y,
                                                      double resolution, const std::array<double, 4>& bounds,
                                                      const std::string& view_vrt);

}  // namespace ostramere
