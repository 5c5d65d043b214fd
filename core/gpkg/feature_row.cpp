/*
 * Reads a single feature row, and small two-column results, from GeoPackage statements.
 * read_feature finds the layer, selects the row through its fid expression on a pooled read
 * connection, and sorts each column into geometry or properties. fill_geometries decodes the
 * stored blob; for a layer not in WGS 84 it keeps the native GeoJSON and adds a WGS 84 copy when
 * the transform succeeds. The other two functions work on a statement prepared elsewhere.
 */
#include "core/gpkg/feature_row.h"

#include "core/json/json_value.h"

#include "core/geom/geometry.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/gpkg/row_query.h"
#include "core/sqlite/sql_columns.h"
#include "core/gpkg/srs.h"
#include "core/base/text.h"
#include "core/sqlite/read_budget.h"

namespace ostramere {

namespace {

// A non-text value is reported as a database column-type error, not converted.
Result<std::string> text_column(const sqlite::Statement& stmt, int i) {
  if (stmt.column_type(i) != SQLITE_TEXT) {
    return fail(sqlite::column_type_error(stmt, i));
  }
  return stmt.column_text(i);
}

// Both geometries of a stored blob; none where a step fails.
void fill_geometries(const Gpkg& gpkg, const LayerInfo& layer, std::string_view blob, FeatureRow& row) {
  auto geometry = geom::read_gpkg_geometry(blob);
  if (!geometry) return;
  // For a WGS 84 layer the stored geometry is already the output form, so native_geometry stays
  // none.
  if (layer.wgs84) {
    row.geometry = geom::to_geojson(*geometry);
    return;
  }
  row.native_geometry = geom::to_geojson(*geometry);
  // The transform works on a batch and reports one flag per geometry. The WGS 84 geometry is set
  // only when the single flag is true, while the native one is kept either way.
  std::vector<geom::Geometry> batch{std::move(*geometry)};
  auto flags = transform_geometries_to_wgs84(gpkg.crs_table(), layer, batch);
  if (flags && flags->size() == 1 && (*flags)[0]) row.geometry = geom::to_geojson(batch[0]);
}

}  // namespace

Result<FeatureRow> read_feature(const Gpkg& gpkg, std::string_view table, std::int64_t fid, bool thumbs) {
  const LayerInfo* layer = find_layer(gpkg.layers(), table);
  if (!layer) return fail(CoreError::not_found("Unknown table " + std::string(table)));
  // A table without an integer key is read by its real row id, under a name
  // no column of the table shadows.
  auto fid_expr = fid_expression(*layer, "");
  // An empty prefix leaves the fid expression unqualified to suit the plain SELECT below.
  if (!fid_expr) return fail("Invalid identifier");

  OST_TRY(auto conn, gpkg.read());
  sqlite::BudgetScope budget(*conn, sqlite::table_label(layer->table));
  OST_TRY(auto stmt, conn->prepare_cached("SELECT * FROM " + sqlite::quote_identifier(layer->table) + " WHERE " +
                                          *fid_expr + " = ?1"));
  OST_CHECK(stmt->bind_int64(1, fid));
  OST_TRY(bool found, stmt->step());
  // A fid with no row is an error, not an empty feature.
  if (!found) return fail("No row " + std::to_string(fid) + " in " + std::string(table));

  FeatureRow row;
  row.fid = fid;
  const int n = stmt->column_count();
  for (int i = 0; i < n; ++i) {
    const std::string name = stmt->column_name(i);
    const int type = stmt->column_type(i);
    // The geometry column never becomes a property, even when its value is NULL or not a blob.
    if (layer->geometry_column && name == *layer->geometry_column) {
      if (type == SQLITE_BLOB) fill_geometries(gpkg, *layer, stmt->column_blob(i), row);
      continue;
    }
    // Thumbnail columns are dropped; "thumbnail_base64" alone is kept, and only when thumbs is
    // true.
    if (is_thumbnail_column(name) && !(thumbs && name == "thumbnail_base64")) continue;
    if (layer->json_column && name == *layer->json_column && type == SQLITE_TEXT) {
      const std::string text = stmt->column_text(i);
      auto parsed = json::parse_bounded(text);
      // JSON that fails to parse or is not an object is kept under its own column name by the
      // steps below.
      if (parsed && parsed->is_object()) {
        for (auto& [key, value] : parsed->items()) row.properties["attr." + key] = std::move(value);
        continue;
      }
    }
    if (type == SQLITE_TEXT && is_child_items_column(layer->columns, name)) {
      row.properties[name] = child_items_json(stmt->column_text(i), thumbs);
      continue;
    }
    row.properties[name] = sqlite::column_to_json(*stmt, i);
  }
  return row;
}

Result<std::pair<std::string, std::string>> text_of_first_columns(const sqlite::Statement& stmt) {
  OST_TRY(std::string first, text_column(stmt, 0));
  OST_TRY(std::string second, text_column(stmt, 1));
  return std::pair{std::move(first), std::move(second)};
}

Result<std::vector<std::pair<json::Json, std::int64_t>>> query_rows_as_values(sqlite::Statement& stmt) {
  std::vector<std::pair<json::Json, std::int64_t>> out;
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    json::Json value;
    // Only column 0 decides the value's JSON type; blobs and NULLs become null, and real numbers
    // go through number_or_null.
    switch (stmt.column_type(0)) {
      case SQLITE_INTEGER: value = stmt.column_int64(0); break;
      case SQLITE_FLOAT: value = json::number_or_null(stmt.column_double(0)); break;
      case SQLITE_TEXT: value = utf8_lossy(stmt.column_text(0)); break;
      default: value = nullptr;
    }
    // A count that is not an integer fails the whole call, and the rows gathered so far are
    // dropped.
    if (stmt.column_type(1) != SQLITE_INTEGER) {
      return fail(sqlite::column_type_error(stmt, 1));
    }
    out.emplace_back(std::move(value), stmt.column_int64(1));
  }
  return out;
}

}  // namespace ostramere
