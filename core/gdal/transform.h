// Moving coordinates between coordinate systems with GDAL's transformations.
// Every transformation handed in here treats x as easting or longitude and y
// as northing or latitude (the traditional GIS axis order), and is used by
// one thread at a time.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gdal.h>
#include <ogr_srs_api.h>

namespace ostramere {

// minx, miny, maxx, maxy (for WGS 84: west, south, east, north).
using BoundingBox = std::array<double, 4>;

// A transformed value is usable when it is finite and below 1e10 in magnitude.
bool coordinate_usable(double value);

// The box's edges, 21 points each, transformed in one call; the bounds of
// the usable points, or none when the call fails or nothing usable results.
std::optional<BoundingBox> transform_bounds(OGRCoordinateTransformationH transform, const BoundingBox& box);

// Transforms the arrays in place with one GDAL call (they must be of equal
// length); true when GDAL reports success. On false the arrays hold whatever
// GDAL left in them.
bool transform_coords(OGRCoordinateTransformationH transform, std::span<double> x, std::span<double> y);

// The extent of a raster in WGS 84 (west, south, east, north) from its whole
// edge, 101 points a side, with a pole inside the raster included (and then
// every longitude); none without a coordinate system or a usable point.
// Longitudes are taken within half a turn of the raster's centre, so a
// raster across the antimeridian reaches past 180 (or below -180): the frame
// a cutline must be in for a warp to keep both of its sides.
std::optional<BoundingBox> raster_extent_wgs84(GDALDatasetH dataset, const std::array<double, 6>& geotransform,
                                               int width, int height);

// The box within [-180, 180] and [-90, 90]: an edge past the antimeridian
// counts as reaching it, and a box across it keeps its middle's side.
BoundingBox within_the_globe(BoundingBox box);

// The raster's extent within the globe (within_the_globe of the above).
std::optional<BoundingBox> raster_bounds_wgs84(GDALDatasetH dataset, const std::array<double, 6>& geotransform,
                                               int width, int height);

// The ground width in metres of the pixel at the raster's centre (to its
// right-hand neighbour, on the sphere of radius 6378137 m) and the latitude
// there; none when the centre cannot be moved to WGS 84.
struct CentrePixel {
  double width_m = 0;
  double latitude = 0;
};
std::optional<CentrePixel> raster_centre_pixel(GDALDatasetH dataset, const std::array<double, 6>& geotransform,
                                               int width, int height);

// The name of a coordinate system from its WKT: the first quoted text;
// "Unknown" for an empty text or an unclosed quote; the text itself when it
// has no quote at all.
std::string wkt_name(std::string_view wkt);

}  // namespace ostramere
