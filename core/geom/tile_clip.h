// Clipping tile-space geometries to a rectangle (the tile and its buffer).
#pragma once

#include <optional>

#include "core/geom/tile_geometry.h"

namespace ostramere::tile {

// A geometry inside the rectangle (borders count as inside), or an empty
// one, comes back as it is. Otherwise lines become the multi-line of their
// pieces inside; polygons and multi-polygons become the multi-polygon of
// their rings (all rings as one set, even-odd) intersected with the
// rectangle, so overlaps between members fall out; collections are clipped
// member by member. Points and multi-points are never clipped. None when
// nothing is left. The rectangle's corners may come in either order.
std::optional<Geometry> clip_geometry_to_rect(const Geometry& g, Point corner_a, Point corner_b);

}  // namespace ostramere::tile
