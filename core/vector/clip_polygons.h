// Clip polygons read from a vector file: every polygon of every layer in
// WGS 84 longitude and latitude, two-dimensional, with its attributes as
// text, gathered into one GeoJSON FeatureCollection that the page shows and
// later hands back as a job's clip shape. Bounded to 5000 shapes and
// 2,000,000 vertices, tested feature by feature while the file is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <ogr_srs_api.h>

#include "core/base/error.h"
#include "core/gdal/transform.h"
#include "core/json/typed_write.h"

namespace ostramere {

inline constexpr std::uint64_t kClipShapeLimit = 5000;
inline constexpr std::uint64_t kClipVertexLimit = 2000000;

struct ClipPolygonsResult {
  std::string path;  // as received
  std::vector<std::string> layers;  // those that gave a polygon
  std::uint64_t feature_count = 0;
  std::uint64_t skipped = 0;
  std::optional<std::string> crs_name;
  BoundingBox bounds{};
  json::Json geojson;
  std::vector<std::string> warnings;
};

// Reads the polygons of `path` (a .zip through GDAL's zip file system, a KMZ
// through its document). GDAL must be set up. Fails with "File not found:
// {}", the errors of resolving the source, "{file name} could not be read as
// a clip layer: {GDAL's reason}", "{layer}: coordinate system: {}",
// "{layer}: transform: {}", "{stem} holds more polygons than a clip layer
// should (5000 shapes or 2000000 vertices at most); dissolve or select
// first." or "{stem} has no polygons ({n} other features)".
Result<ClipPolygonsResult> read_clip_polygons(const std::string& path,
                                              std::uint64_t shape_limit = kClipShapeLimit,
                                              std::uint64_t vertex_limit = kClipVertexLimit);

// Positions in a GeoJSON coordinates value: an array whose first element is
// a number counts 1 when it has at least two elements; other arrays sum their
// elements.
std::uint64_t count_geojson_positions(const json::Json& value);

// Widens west, south, east, north by every position of a coordinates value.
void extend_geojson_bounds(const json::Json& value, BoundingBox& bounds);

// The name, else "EPSG:{code}" when GDAL gives the system an authority code.
std::optional<std::string> crs_display_name(const char* name, OGRSpatialReferenceH srs);

}  // namespace ostramere

// Written from a result that is dropped afterwards (json::to_value of an
// rvalue), the collection moves into the answer rather than being copied.
template <>
struct ostramere::json::RecordSpec<ostramere::ClipPolygonsResult> {
  using R = ostramere::ClipPolygonsResult;
  static constexpr std::string_view name = "ClipPolygonsResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::path>("path"),
      field<&R::layers>("layers"),
      field<&R::feature_count>("feature_count"),
      field<&R::skipped>("skipped"),
      field<&R::crs_name>("crs_name"),
      field<&R::bounds>("bounds"),
      field<&R::geojson>("geojson"),
      field<&R::warnings>("warnings"),
  });
};
