#include "core/gpkg/search_index.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/sqlite/read_budget.h"

namespace ostramere {

namespace {

bool has_column(const LayerInfo& layer, std::string_view name) {
  return std::find(layer.columns.begin(), layer.columns.end(), name) != layer.columns.end();
}

std::string title_expression(const LayerInfo& layer) {
  if (layer.label_column && sqlite::is_valid_identifier(*layer.label_column)) {
    return "CAST(t.\"" + *layer.label_column + "\" AS TEXT)";
  }
  for (std::string_view c : {"name", "title", "label", "identifier", "fclass", "category"}) {
    if (has_column(layer, c)) return "CAST(t.\"" + std::string(c) + "\" AS TEXT)";
  }
  return "NULL";
}

std::vector<std::string> body_parts(const LayerInfo& layer) {
  std::vector<std::string> parts;
  for (const auto& c : layer.text_columns) {
    if ((layer.json_column && c == *layer.json_column) || is_thumbnail_column(c) || !sqlite::is_valid_identifier(c)) {
      continue;
    }
    parts.push_back("COALESCE(CAST(t.\"" + c + "\" AS TEXT), '')");
  }
  if (layer.json_column && sqlite::is_valid_identifier(*layer.json_column)) {
    const std::string j = "t.\"" + *layer.json_column + "\"";
    parts.push_back("COALESCE((SELECT group_concat(CAST(j.value AS TEXT), ' | ') FROM json_each(CASE WHEN json_valid(" +
                    j + ") THEN " + j + " ELSE '{}' END) j), '')");
  }
  return parts;
}

// Bounding-box centres of the R*Tree moved to WGS 84 in one batch into
// idx."pos_{table}"; rows that do not land on the globe get no position.
Status build_position_table(sqlite::Connection& conn, const LayerInfo& layer, const ResolvedCrs& crs,
                            const std::string& pos_table) {
  std::vector<std::int64_t> ids;
  std::vector<double> xs, ys;
  {
    OST_TRY(auto stmt,
            conn.prepare("SELECT id, (minx + maxx) / 2.0, (miny + maxy) / 2.0 FROM \"" + *layer.rtree_table + "\""));
    while (true) {
      OST_TRY(bool row, stmt.step());
      if (!row) break;
      ids.push_back(stmt.column_int64(0));
      xs.push_back(stmt.column_double(1));
      ys.push_back(stmt.column_double(2));
    }
  }
  bool transformed = !ids.empty() && transform_coords(crs.to_wgs84_handle(), xs, ys);
  OST_CHECK(conn.exec("DROP TABLE IF EXISTS idx.\"" + pos_table + "\"; CREATE TABLE idx.\"" + pos_table +
                      "\" (id INTEGER PRIMARY KEY, lon REAL, lat REAL)"));
  if (!transformed) return {};
  OST_CHECK(conn.exec("BEGIN"));
  auto insert_all = [&]() -> Status {
    OST_TRY(auto insert, conn.prepare("INSERT INTO idx.\"" + pos_table + "\" VALUES (?1, ?2, ?3)"));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      double lon = xs[i], lat = ys[i];
      if (!std::isfinite(lon) || !std::isfinite(lat) || std::abs(lon) > 180 || std::abs(lat) > 90) continue;
      OST_CHECK(insert.bind_int64(1, ids[i]));
      OST_CHECK(insert.bind_double(2, lon));
      OST_CHECK(insert.bind_double(3, lat));
      OST_CHECK(insert.step());
      insert.reset();
    }
    return {};
  };
  if (auto st = insert_all(); !st) {
    (void)conn.exec("ROLLBACK");
    return st;
  }
  return conn.exec("COMMIT");
}

// Indexing a large honest layer takes a while; a view that multiplies rows
// must still end.
constexpr std::chrono::milliseconds kSearchIndexTime{30'000};

}  // namespace

Result<std::uint64_t> index_layer_for_search(sqlite::Connection& conn, const LayerInfo& layer, const ResolvedCrs* crs) {
  if (!sqlite::is_valid_identifier(layer.table)) return fail("Invalid identifier");
  auto fid = fid_expression(layer, "t");
  if (!fid) return fail("Invalid identifier");

  std::string title = title_expression(layer);
  std::vector<std::string> parts = body_parts(layer);
  if (parts.empty()) return 0;
  std::string body;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) body += " || ' | ' || ";
    body += parts[i];
  }

  // A layer in a system we could not resolve has no WGS 84 position to give:
  // its own coordinates would land somewhere arbitrary on the map.
  bool unresolved = !crs && !layer.wgs84 && layer.srs_id;
  std::string position = "NULL, NULL";
  std::string joins;
  std::optional<std::string> pos_table;
  if (layer.geometry_column && layer.rtree_table && crs) {
    if (sqlite::is_valid_identifier(*layer.rtree_table)) {
      pos_table = "pos_" + layer.table;
      OST_CHECK(build_position_table(conn, layer, *crs, *pos_table));
      position = "p.lon, p.lat";
      joins = " LEFT JOIN idx.\"" + *pos_table + "\" p ON p.id = " + *fid;
    }
  } else if (crs || unresolved) {
    // positions stay NULL: native coordinates are no longitude and latitude
  } else if (layer.geometry_column && layer.rtree_table && sqlite::is_valid_identifier(*layer.rtree_table)) {
    position = "(r.minx + r.maxx) / 2.0, (r.miny + r.maxy) / 2.0";
    joins = " LEFT JOIN \"" + *layer.rtree_table + "\" r ON r.id = " + *fid;
  } else if (layer.geometry_column && sqlite::is_valid_identifier(*layer.geometry_column)) {
    // The centre functions refuse anything but a blob; a NULL geometry must
    // not fail the whole layer.
    const std::string g = "t.\"" + *layer.geometry_column + "\"";
    position = "CASE WHEN typeof(" + g + ") = 'blob' THEN gpb_center_x(" + g + ") END, CASE WHEN typeof(" + g +
               ") = 'blob' THEN gpb_center_y(" + g + ") END";
  }

  std::string sql = "INSERT INTO idx.fts (table_name, fid, lon, lat, title, body) SELECT " +
                    sqlite::quote_literal(layer.table) + ", " + *fid + ", " + position + ", " + title + ", " + body +
                    " FROM \"" + layer.table + "\" t" + joins;
  Status result;
  {
    sqlite::BudgetScope budget(conn, sqlite::table_label(layer.table), kSearchIndexTime);
    result = conn.exec(sql);
  }
  std::uint64_t added = result ? static_cast<std::uint64_t>(sqlite3_changes64(conn.get())) : 0;
  if (pos_table) (void)conn.exec("DROP TABLE IF EXISTS idx.\"" + *pos_table + "\"");
  if (!result) return fail(result.error());
  return added;
}

}  // namespace ostramere
