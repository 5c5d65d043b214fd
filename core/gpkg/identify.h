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
#include "core/json/json_write.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

class Gpkg;
struct LayerInfo;

// One layer to look in, as the interface names it.
struct IdentifyTable {
  std::string source;
  std::string table;
};

// One row of a bounding-box read, its geometry as stored.
struct BboxFeature {
  std::string geometry;  // GeoPackage geometry blob
  std::int64_t fid = 0;
  // Ascending byte order; custom attributes as "attr.{}".
  std::map<std::string, json::Json> properties;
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

inline constexpr std::size_t kBboxRowCap = 250000;
inline constexpr std::size_t kIdentifyHitLimit = 10;

// The features whose R*Tree entry meets a WGS 84 box (moved into the layer's
// system and widened by 2 % on each side first). "Unknown table {}", "{} has
// no spatial index; it cannot be queried by bounding box", "{} has no
// geometry column", "Invalid identifier", "{} is in a coordinate system
// Ostramere could not resolve", "Geometry column missing", database errors.
Result<std::vector<BboxFeature>> features_in_bbox(const Gpkg& gpkg, std::string_view table, double minx,
                                                  double miny, double maxx, double maxy,
                                                  bool keep_item_thumbnails);

// The layer a WGS 84 box read names and the box moved into the layer's
// system (widened by 2 % on each side); none when the box cannot be moved,
// so nothing is there to read. The errors of features_in_bbox before its
// read.
struct LayerBox {
  const LayerInfo* layer = nullptr;
  geom::Bbox box{};
};
Result<std::optional<LayerBox>> bbox_in_layer_system(const Gpkg& gpkg, std::string_view table, double minx,
                                                     double miny, double maxx, double maxy);

// The columns of a bounding-box read as its statement names them: the
// table's columns the read selects, in table order, then the fid expression.
struct BboxColumns {
  std::vector<std::string> names;  // the table's columns
  std::vector<bool> items;         // child-items columns among them
  int geometry_index = -1;
  int fid_index = -1;
};

// Called once per row whose fid is an integer and whose geometry is a blob,
// the statement on that row; an error ends the read with it.
using BboxRowVisitor = std::function<Status(const sqlite::Statement&, const BboxColumns&)>;

// Which of the table's columns a box read's visitor takes properties from;
// empty: all of them.
using BboxColumnWanted = std::function<bool(std::string_view column)>;

// The R*Tree read of a box already in the layer's system, on one read
// connection of the GeoPackage (never the connection of the search index).
// A fid that is not an integer fails the read with a database error. The
// statement selects the geometry, the custom-attributes column and the
// wanted columns, never a thumbnail column nor the fid column (no visitor
// takes a property from them; a thumbnail is kilobytes of base64 a row).
Status scan_features_in_bbox(const Gpkg& gpkg, const LayerInfo& layer, const geom::Bbox& box,
                             const BboxRowVisitor& visit, const BboxColumnWanted& wanted = {});

// The read itself, for a box already in the layer's system. The fid is read
// through the layer's fid expression, so a table keyed by its row id answers
// its row ids.
Result<std::vector<BboxFeature>> query_features_in_bbox(const Gpkg& gpkg, const LayerInfo& layer,
                                                        const geom::Bbox& box, bool keep_item_thumbnails);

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

json::Json identify_hit_json(const IdentifyHit& hit);
json::Json identify_hits_json(const std::vector<IdentifyHit>& hits);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::IdentifyTable> {
  using R = ostramere::IdentifyTable;
  static constexpr std::string_view name = "IdentifyTable";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({req<&R::source>("source"), req<&R::table>("table")});
};
