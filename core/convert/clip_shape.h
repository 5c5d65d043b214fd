// Clip shapes: the polygons a user draws or loads, given as GeoJSON in WGS 84
// longitude and latitude, kept as one in-memory GeoJSON file that GDAL's
// utilities read as a cutline or clip source. Serves COG export, vector
// clipping, MBTiles building and bundle building.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/gdal/gdal_util.h"
#include "core/json/json_read.h"
#include "core/json/json_write.h"

namespace ostramere {

// minx, miny, maxx, maxy in degrees.
using ClipBox = std::array<double, 4>;

inline constexpr ClipBox kWorldClipLimit{-180.0, -90.0, 180.0, 90.0};

// The polygons of a clip shape as "/vsimem/ostramere-cutline-{uuid}.geojson";
// the file is unlinked when the value ends, so keep it alive until the last
// GDAL utility reading it has returned.
struct ClipShape {
  VsimemFile file;
  // Their box, cut to the caller's limit.
  ClipBox bbox{};
  // Polygon geometries written (a MultiPolygon counts once).
  std::uint64_t polygon_count = 0;

  const std::string& path() const { return *file.path(); }
};

// The value of a job's `cutline`, the one reader of a clip shape's text:
// none when absent or null (no clip). A value nested deeper than the record
// reader's limit is never built, since every step after it (collecting the
// polygons, copying, writing) recurses once per level: fails with "The clip
// shape is not JSON or nests deeper than 127 levels".
Result<std::optional<json::Json>> read_clip_shape(const std::optional<json::RawJson>& text);

// Keeps the polygons of a GeoJSON value (a FeatureCollection, a Feature or a
// bare geometry; GeometryCollections one level deep) and writes them as one
// compact FeatureCollection, members in byte order at every level. `limit` is
// the box the shape must overlap: a raster's WGS 84 bounds, or the world for
// vector clipping. Fails with "The clip shape has no polygon", "The clip
// shape has no coordinates" or "The clip shape lies outside the raster" (a
// shape touching the limit only along an edge counts as outside).
Result<ClipShape> parse_clip_shape(const json::Json& shape, const ClipBox& limit);

// Cuts the shape's polygons to `hold` and rewrites its file; a shape that
// lies inside already is left as it is. GDAL carries a cutline into the
// raster's pixels, densifying it on the way: an edge on a pole, where a Web
// Mercator raster has no coordinates, or far outside the raster never
// settles and takes gigabytes. So a raster warp is given only what the
// raster (its WGS 84 extent) and the output's coordinate system can hold.
// `hold` may reach past 180 degrees (a raster across the antimeridian): a
// polygon is then cut together with its copies a whole turn east or west,
// so the kept polygons are in the box's own longitudes. Polygons left empty
// are dropped, and `polygon_count` and `bbox` follow; fails with "The clip
// shape lies outside the raster" when none is left.
Status hold_clip_shape_within(ClipShape& shape, const ClipBox& hold);

// The clip shape of a raster warp: parse_clip_shape, then the hold within
// `extent`, the raster's WGS 84 extent with longitudes unwrapped around its
// centre (limited to the output's latitudes where it has limits). Polygons
// drawn a turn away from a raster across the antimeridian still count.
Result<ClipShape> parse_raster_clip_shape(const json::Json& shape, const ClipBox& extent);

// Appends one Feature per polygon geometry found in `geometry` (itself, or
// the members of a GeometryCollection), each with a copy of `properties`.
void collect_clip_polygons(std::vector<json::Json>& features, const json::Json& geometry,
                           const json::Json& properties);

}  // namespace ostramere
