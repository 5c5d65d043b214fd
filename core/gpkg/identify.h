// What lies under a click on the map: a bounding-box read of one layer
// through its R*Tree, the objects found ranked (points before lines before
// polygons, then by distance, then by size), and their JSON form.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/geom/geometry.h"
#include "core/json/json_read.h"
#include "core/json/typed_write.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

class Gpkg;
struct LayerInfo;

// One layer to look in, as the interface names it.
struct IdentifyTable {
  std::string source;
  std::string table;
};

// One object found at the point. Members in the order of the JSON keys.
struct IdentifyHit {
  std::string source;
  std::string table;
  std::int64_t fid = 0;
  std::uint8_t geometry_rank = 2;  // 0 points, 1 lines, 2 the rest
  double distance_m = 0;
  double size_m = 0;
  std::optional<std::string> title;
  std::map<std::string, json::Json> properties;
  std::optional<double> lon, lat;  // representative point in WGS 84
  std::optional<double> x, y;      // the same in the layer's own system
};

inline constexpr std::size_t kIdentifyHitLimit = 10;

// A WGS 84 geometry in the local metre plane around (lon0, lat0).
geom::Geometry project_geometry_local_metres(const geom::Geometry& geometry, double lon0, double lat0);

// 0 points, 1 lines, 2 polygons and collections.
std::uint8_t geometry_rank(const geom::Geometry& geometry);
// Distance from the origin of the plane: 0 inside a polygon; NaN for an
// empty geometry.
double distance_from_origin(const geom::Geometry& geometry);

// The GeoPackage and catalogue entry an IdentifyTable names, or none.
struct IdentifyLayer {
  std::shared_ptr<const Gpkg> gpkg;
  const LayerInfo* layer = nullptr;  // an entry of gpkg's catalogue
};
using IdentifyLookup = std::function<std::optional<IdentifyLayer>(const IdentifyTable&)>;

// The hits at (lon, lat) at a map zoom, best first, at most `limit`. Never
// fails: a layer that cannot be read is left out (and logged at debug level).
std::vector<IdentifyHit> identify_at(const IdentifyLookup& lookup, double lon, double lat, double zoom,
                                     const std::vector<IdentifyTable>& tables, std::size_t limit);

// The pick tolerance at a zoom, in degrees (6 pixels of a 256-pixel tile).
double identify_tolerance_degrees(double zoom);


}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::IdentifyTable> {
  using R = ostramere::IdentifyTable;
  static constexpr std::string_view name = "IdentifyTable";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({req<&R::source>("source"), req<&R::table>("table")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::IdentifyHit> {
  using R = ostramere::IdentifyHit;
  static constexpr std::string_view name = "IdentifyHit";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::source>("source"),
      field<&R::table>("table"),
      field<&R::fid>("fid"),
      field<&R::geometry_rank>("geometry_rank"),
      field<&R::distance_m>("distance_m"),
      field<&R::size_m>("size_m"),
      field<&R::title>("title"),
      field<&R::properties>("properties"),
      field<&R::lon>("lon"),
      field<&R::lat>("lat"),
      field<&R::x>("x"),
      field<&R::y>("y"),
  });
};
