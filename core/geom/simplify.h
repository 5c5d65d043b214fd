// Visvalingam-Whyatt simplification of tile-space geometries.
#pragma once

#include <optional>
#include <vector>

#include "core/geom/tile_geometry.h"

namespace ostramere::tile {

// Removes, smallest first, every interior vertex whose triangle with its
// current neighbours has an area of at most `tolerance` (square units),
// re-measuring the two neighbours after each removal. The end points stay;
// fewer than three points come back unchanged. The work is bounded by the
// number of points, whatever the coordinates.
std::vector<Point> visvalingam_whyatt(const std::vector<Point>& points, double tolerance);

// Lines are simplified as above; a polygon whose exterior keeps fewer than 4
// points is gone, and so is each hole that does; multi-polygons and
// collections lose their members that are gone and are gone when none is
// left. Points and multi-points come back unchanged.
std::optional<Geometry> simplify_geometry(const Geometry& g, double tolerance);

}  // namespace ostramere::tile
