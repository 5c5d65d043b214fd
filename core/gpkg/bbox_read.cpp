/*
 * Reads the features of one GeoPackage layer whose R*Tree entry meets a box. bbox_in_layer_system
 * finds the layer and, for a layer not in WGS 84, moves the box into the layer's system and widens
 * it. scan_features_in_bbox builds one statement that joins the table to its R*Tree, binds the box
 * and a row cap, and hands each usable row to a visitor. query_features_in_bbox uses
 * bbox_row_properties as that visitor to collect features, and features_in_bbox chains the two
 * steps.
 */
#include "core/gpkg/bbox_read.h"

#include <algorithm>

#include "core/gdal/transform.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/gpkg/row_query.h"
#include "core/gpkg/srs.h"
#include "core/json/json_value.h"
#include "core/sqlite/read_budget.h"

namespace ostramere {

namespace {

// Each side of a box moved into another system is widened by this share of
// its extent, so features on the edge of the moved box are not cut off.
constexpr double kBoxMargin = 0.02;

}  // namespace

namespace {

// The select list of a box read. Without the catalogue's column list (or
// with a geometry column it does not name) every column is read.
std::string bbox_select_list(const LayerInfo& layer, const BboxColumnWanted& wanted) {
  // Precondition: the layer has a geometry column; scan_features_in_bbox checks this before
  // calling.
  const std::string& geometry = *layer.geometry_column;
  // With "t.*" the statement names every column, so the geometry can still be found by name after
  // prepare.
  if (std::find(layer.columns.begin(), layer.columns.end(), geometry) == layer.columns.end()) return "t.*";
  std::string list;
  for (const auto& c : layer.columns) {
    // The geometry and the custom-attributes column are kept even when `wanted` rejects them or
    // they share a name with a thumbnail or the fid column.
    const bool always = c == geometry || (layer.json_column && c == *layer.json_column);
    if (!always && (c == layer.fid_column || is_thumbnail_column(c) || (wanted && !wanted(c)))) continue;
    if (!list.empty()) list += ", ";
    list += "t." + sqlite::quote_identifier(c);
  }
  return list;
}

}  // namespace

Status scan_features_in_bbox(const Gpkg& gpkg, const LayerInfo& layer, const geom::Bbox& box,
                             const BboxRowVisitor& visit, const BboxColumnWanted& wanted) {
  // The fid is selected through the layer's fid expression after the
  // columns: a table keyed by its row id has no fid column among them, and
  // its first column is no identifier of the row.
  auto fid_expr = fid_expression(layer, "t");
  // The fid expression, the R*Tree and the geometry column must all exist before any SQL is built.
  if (!fid_expr || !layer.rtree_table || !layer.geometry_column) return fail("Invalid identifier");
  // The WHERE clause is an overlap test: an entry meets the box when its min is at or below the
  // box's max on each axis and its max is at or above the box's min. Example: for box (0, 0, 10,
  // 10), an entry with x from 5 to 15 passes because 5 <= 10 and 15 >= 0. Rows past kBboxRowCap
  // are dropped without an error.
  const std::string sql = "SELECT " + bbox_select_list(layer, wanted) + ", " + *fid_expr + " FROM " +
                          sqlite::quote_identifier(layer.table) +
                          " t JOIN " + sqlite::quote_identifier(*layer.rtree_table) + " r ON " + *fid_expr +
                          " = r.id WHERE r.minx <= ?1 AND r.maxx >= ?2 AND r.miny <= ?3 AND r.maxy >= ?4 LIMIT ?5";

  // The lease ends after the statement (declared first, ended last).
  OST_TRY(auto conn, gpkg.read());
  sqlite::BudgetScope budget(*conn, sqlite::table_label(layer.table));
  OST_TRY(auto stmt, conn->prepare_cached(sql));
  // The parameters are bound out of box order to match ?1 to ?4: east, west, north, south.
  OST_CHECK(stmt->bind_double(1, box[2]));
  OST_CHECK(stmt->bind_double(2, box[0]));
  OST_CHECK(stmt->bind_double(3, box[3]));
  OST_CHECK(stmt->bind_double(4, box[1]));
  OST_CHECK(stmt->bind_int64(5, static_cast<std::int64_t>(kBboxRowCap)));

  BboxColumns columns;
  // The fid expression is the last item in the select list, so every column before it belongs to
  // the table.
  columns.fid_index = stmt->column_count() - 1;
  for (int i = 0; i < columns.fid_index; ++i) {
    columns.names.push_back(stmt->column_name(i));
    // If a name repeats, only its first occurrence counts as the geometry.
    if (columns.names.back() == *layer.geometry_column && columns.geometry_index < 0) columns.geometry_index = i;
  }
  if (columns.geometry_index < 0) return fail("Geometry column missing");
  // The child-items flags are worked out once per read, not once per row.
  columns.items.resize(columns.names.size());
  for (std::size_t i = 0; i < columns.names.size(); ++i) {
    columns.items[i] = is_child_items_column(layer.columns, columns.names[i]);
  }

  while (true) {
    OST_TRY(bool row, stmt->step());
    if (!row) break;
    // One row with a non-integer fid fails the whole read, even after earlier rows have been
    // visited.
    if (stmt->column_type(columns.fid_index) != SQLITE_INTEGER) {
      return fail(CoreError::database("Invalid column type at index: " + std::to_string(columns.fid_index) +
                                      ", name: " + stmt->column_name(columns.fid_index)));
    }
    // Rows whose geometry is NULL or not a blob are skipped without an error.
    if (stmt->column_type(columns.geometry_index) != SQLITE_BLOB) continue;
    OST_CHECK(visit(*stmt, columns));
  }
  return {};
}

std::map<std::string, json::Json> bbox_row_properties(const sqlite::Statement& stmt, const BboxColumns& c,
                                                      const LayerInfo& layer, bool keep_item_thumbnails) {
  std::map<std::string, json::Json> properties;
  // Stopping before fid_index keeps the fid expression out of the properties.
  for (int i = 0; i < c.fid_index; ++i) {
    // The fid and the geometry are the feature's own, not its properties.
    if (i == c.geometry_index || c.names[i] == layer.fid_column) continue;
    const std::string& name = c.names[i];
    const int type = stmt.column_type(i);
    // Other blob columns are never turned into properties.
    if (is_thumbnail_column(name) || type == SQLITE_BLOB) continue;
    if (type == SQLITE_TEXT && layer.json_column && name == *layer.json_column) {
      auto parsed = json::parse_bounded(stmt.column_text(i));
      if (parsed && parsed->is_object()) {
        // Example: {"height": 3} becomes "attr.height": 3. Text that does not parse, or does not
        // parse to an object, falls through and is kept like any other column.
        for (auto& [key, value] : parsed->items()) properties["attr." + key] = std::move(value);
        continue;
      }
    }
    if (type == SQLITE_TEXT && c.items[i]) {
      properties[name] = child_items_json(stmt.column_text(i), keep_item_thumbnails);
      continue;
    }
    properties[name] = sqlite::column_to_json(stmt, i);
  }
  return properties;
}

Result<std::vector<BboxFeature>> query_features_in_bbox(const Gpkg& gpkg, const LayerInfo& layer,
                                                        const geom::Bbox& box, bool keep_item_thumbnails) {
  std::vector<BboxFeature> out;
  OST_CHECK(scan_features_in_bbox(gpkg, layer, box, [&](const sqlite::Statement& stmt, const BboxColumns& c) {
    BboxFeature f;
    f.fid = stmt.column_int64(c.fid_index);
    // The blob is copied into an owned string before the statement moves on to the next row.
    f.geometry = std::string(stmt.column_blob(c.geometry_index));
    f.properties = bbox_row_properties(stmt, c, layer, keep_item_thumbnails);
    out.push_back(std::move(f));
    return Status{};
  }));
  return out;
}

Result<std::optional<LayerBox>> bbox_in_layer_system(const Gpkg& gpkg, std::string_view table, double minx,
                                                     double miny, double maxx, double maxy) {
  const LayerInfo* layer = find_layer(gpkg.layers(), table);
  if (!layer) return fail(CoreError::not_found("Unknown table " + std::string(table)));
  if (!layer->rtree_table) {
    return fail(layer->table + " has no spatial index; it cannot be queried by bounding box");
  }
  if (!layer->geometry_column) return fail(layer->table + " has no geometry column");

  geom::Bbox box{minx, miny, maxx, maxy};
  // A WGS 84 layer, or one without an srs id, is queried with the box exactly as given and no
  // margin.
  if (!layer->wgs84 && layer->srs_id) {
    auto moved = gpkg.crs_table().with_crs(layer->srs_id, [&](const ResolvedCrs* crs) -> Result<std::optional<BoundingBox>> {
      if (!crs) return fail(layer->table + " is in a coordinate system Ostramere could not resolve");
      return transform_bounds(crs->from_wgs84_handle(), box);
    });
    if (!moved) return std::unexpected(std::move(moved).error());
    // A box that cannot be moved gives an empty result rather than an error, so features_in_bbox
    // returns an empty list.
    if (!*moved) return std::optional<LayerBox>{};
    const BoundingBox& b = **moved;
    // Example: a moved box (100, 200, 1100, 700) gives dx = 1000 × 0.02 = 20 and dy = 500 × 0.02 =
    // 10, so the box becomes (80, 190, 1120, 710).
    const double dx = (b[2] - b[0]) * kBoxMargin;
    const double dy = (b[3] - b[1]) * kBoxMargin;
    box = {b[0] - dx, b[1] - dy, b[2] + dx, b[3] + dy};
  }
  return LayerBox{layer, box};
}

Result<std::vector<BboxFeature>> features_in_bbox(const Gpkg& gpkg, std::string_view table, double minx,
                                                  double miny, double maxx, double maxy,
                                                  bool keep_item_thumbnails) {
  OST_TRY(auto found, bbox_in_layer_system(gpkg, table, minx, miny, maxx, maxy));
  if (!found) return std::vector<BboxFeature>{};
  return query_features_in_bbox(gpkg, *found->layer, found->box, keep_item_thumbnails);
}

}  // namespace ostramere
