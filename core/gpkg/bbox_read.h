// The bounding-box read of one GeoPackage layer through its R*Tree: a WGS 84
// box moved into the layer's system, the rows whose R*Tree entry meets it,
// and their properties as a feature's row shows them. Identify and the
// vector tiles read features here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/geom/geometry.h"
#include "core/json/json_write.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

class Gpkg;
struct LayerInfo;

// One row of a bounding-box read, its geometry as stored.
struct BboxFeature {
  std::string geometry;  // GeoPackage geometry blob
  std::int64_t fid = 0;
  // Ascending byte order; custom attributes as "attr.{}".
  std::map<std::string, json::Json> properties;
};

inline constexpr std::size_t kBboxRowCap = 250000;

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

// The properties of the row the statement is on, as the box read gives them:
// ascending names, custom attributes spread out as "attr.{}", item lists
// without their thumbnails unless `keep_item_thumbnails`.
std::map<std::string, json::Json> bbox_row_properties(const sqlite::Statement& stmt, const BboxColumns& columns,
                                                      const LayerInfo& layer, bool keep_item_thumbnails);

}  // namespace ostramere
