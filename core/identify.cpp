/*
 * Reads the features of one layer that fall in a bounding box given in WGS 84, as rows of fid, raw
 * geometry blob and a JSON property map. features_in_bbox checks the layer's spatial index and
 * identifiers, moves the box into the layer's own system and widens it. query_features_in_bbox
 * then joins the table with its R-tree and turns each row's columns into properties. Custom
 * attributes in the layer's JSON column are spread out as "attr." keys, and media item lists keep
 * or lose their thumbnails.
 */
#include "core/identify.h"

#include "core/sqlite.h"
#include "core/srs.h"
#include "core/transform.h"

namespace ostramere {

namespace {

// A media items column keeps its JSON list; the "thumb" members of its
// objects go unless thumbnails are wanted. Other text stays text.
json::Json child_items_json(const std::string& text, bool thumbs) {
  auto parsed = json::Json::parse(text, nullptr, false);
  // Text that is not a JSON array is returned as a JSON string, so a malformed list still shows as
  // text.
  if (parsed.is_discarded() || !parsed.is_array()) return json::Json(text);
  if (!thumbs)
    for (auto& item : parsed)
      if (item.is_object()) item.erase("thumb");
  return parsed;
}

}  // namespace

Result<std::vector<BboxFeature>> features_in_bbox(const Gpkg& gpkg, std::string_view table, double minx,
                                                  double miny, double maxx, double maxy,
                                                  bool keep_item_thumbnails) {
  const LayerInfo* layer = find_layer(gpkg.layers, table);
  if (!layer) return fail("Unknown table " + std::string(table));
  if (!layer->rtree_table)
    return fail(std::string(table) + " has no spatial index; it cannot be queried by bounding box");
  if (!layer->geometry_column) return fail(std::string(table) + " has no geometry column");
  // The R-tree and geometry names are checked before they reach SQL; "rowid" is accepted as the
  // fid even though it fails the identifier check.
  if (!sqlite::is_valid_identifier(*layer->rtree_table) || !sqlite::is_valid_identifier(*layer->geometry_column) ||
      !(sqlite::is_valid_identifier(layer->fid_column) || layer->fid_column == "rowid"))
    return fail("Invalid identifier");

  geom::Bbox box{minx, miny, maxx, maxy};
  // Only a layer with an srs_id outside WGS 84 has its box moved; a layer without srs_id is
  // queried with the WGS 84 numbers as given.
  if (!layer->wgs84 && layer->srs_id) {
    // The table's mutex stays held for as long as the looked-up transform handle is in use.
    std::lock_guard lock(gpkg.crs_table.mutex);
    auto it = gpkg.crs_table.entries.find(*layer->srs_id);
    if (it == gpkg.crs_table.entries.end())
      return fail(std::string(table) + " is in a coordinate system Ostramere could not resolve");
    auto moved = transform_bounds(it->second.from_wgs84_handle(), box);
    // A box that cannot be moved into the layer's system finds nothing rather than failing the
    // read.
    if (!moved) return std::vector<BboxFeature>{};
    // Each side is widened by 2% of the moved extent: a moved x range of 100..200 gives dx 2, and
    // the query covers 98..202.
    const double dx = ((*moved)[2] - (*moved)[0]) * 0.02;
    const double dy = ((*moved)[3] - (*moved)[1]) * 0.02;
    box = {(*moved)[0] - dx, (*moved)[1] - dy, (*moved)[2] + dx, (*moved)[3] + dy};
  }
  return query_features_in_bbox(gpkg, table, *layer->rtree_table, layer->fid_column, *layer->geometry_column, box,
                                *layer, keep_item_thumbnails);
}

Result<std::vector<BboxFeature>> query_features_in_bbox(const Gpkg& gpkg, std::string_view table,
                                                        std::string_view rtree_table,
                                                        std::string_view fid_column,
                                                        std::string_view geometry_column, const geom::Bbox& box,
                                                        const LayerInfo& layer, bool keep_item_thumbnails) {
  // The fid is selected on its own, after the table's columns: a table
  // keyed by its rowid has no fid among them, and taking its first column
  // instead would fail the read (or mislabel features) for any table whose
  // first column is not an integer key.
  auto fid = fid_expression(layer, "t");
  // Fails when the layer has no usable fid expression or the R-tree name is not a plain
  // identifier.
  if (!fid || !sqlite::is_valid_identifier(rtree_table)) return fail("Invalid identifier");
  // The overlap test keeps a row when its R-tree box starts before the query's maximum and ends
  // after its minimum on both axes, so ?1 takes the query's maxx against r.minx; LIMIT caps the
  // rows at kBboxRowLimit.
  const std::string sql = "SELECT t.*, " + *fid + " FROM " + sqlite::quote_identifier(table) + " t JOIN " +
                          sqlite::quote_identifier(rtree_table) + " r ON " + *fid +
                          " = r.id WHERE r.minx <= ?1 AND r.maxx >= ?2 AND r.miny <= ?3 AND r.maxy >= ?4 LIMIT ?5";
  auto conn = gpkg.conn.lock();
  OST_TRY(auto stmt, conn->prepare_cached(sql));
  OST_CHECK(stmt->bind_double(1, box[2]));
  OST_CHECK(stmt->bind_double(2, box[0]));
  OST_CHECK(stmt->bind_double(3, box[3]));
  OST_CHECK(stmt->bind_double(4, box[1]));
  OST_CHECK(stmt->bind_int64(5, kBboxRowLimit));

  // The fid selected last is the final column, and every column before it comes from t.*.
  const int fid_index = stmt->column_count() - 1;
  std::vector<std::string> names;
  int geometry_index = -1;
  for (int i = 0; i < fid_index; ++i) {
    names.push_back(stmt->column_name(i));
    // If the geometry name repeats, the first matching column is used.
    if (names.back() == geometry_column && geometry_index < 0) geometry_index = i;
  }
  if (geometry_index < 0) return fail("Geometry column missing");

  std::vector<BboxFeature> rows;
  while (true) {
    OST_TRY(bool more, stmt->step());
    if (!more) break;
    // A fid that is not an integer fails the whole read, and rows already gathered are dropped.
    if (stmt->column_type(fid_index) != SQLITE_INTEGER)
      return fail(CoreError::database("the fid of a row in " + std::string(table) + " is not an integer"));
    // Rows whose geometry is null or not a blob are skipped without error.
    if (stmt->column_type(geometry_index) != SQLITE_BLOB) continue;
    BboxFeature row;
    row.fid = stmt->column_int64(fid_index);
    row.geometry = std::string(stmt->column_blob(geometry_index));
    for (int i = 0; i < fid_index; ++i) {
      const std::string& name = names[i];
      if (i == geometry_index || name == fid_column) continue;
      if (is_thumbnail_column(name)) continue;
      const int type = stmt->column_type(i);
      if (type == SQLITE_BLOB) continue;
      // A JSON object in the attributes column becomes "attr."-prefixed keys; any other value in
      // that column falls through and is stored under its own name.
      if (type == SQLITE_TEXT && layer.json_column && name == *layer.json_column) {
        auto parsed = json::Json::parse(stmt->column_text(i), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
          for (auto& [key, value] : parsed.items()) row.properties["attr." + key] = value;
          continue;
        }
      }
      if (type == SQLITE_TEXT && is_child_items_column(layer.columns, name)) {
        row.properties[name] = child_items_json(stmt->column_text(i), keep_item_thumbnails);
        continue;
      }
      // A later column with the same property name overwrites an earlier one in the map.
      row.properties[name] = sqlite::column_to_json(*stmt, i);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace ostramere
