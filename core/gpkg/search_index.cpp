/*
 * Reads a layer's rows into search entries (id, position, title and searchable body) and writes
 * them into idx.fts. read_search_entries builds one SELECT from title_expression, body_parts and a
 * position chosen by the layer's system and R*Tree. It steps through that SELECT under a read
 * budget and hands rows to a sink in batches of kSearchBatch, moving positions to WGS 84 per batch
 * when a transform is given. insert_search_entries writes each batch in its own transaction, and
 * remove_search_entries deletes a table's entries. index_layer_for_search ties these together on a
 * read and a write connection.
 */
#include "core/gpkg/search_index.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/sqlite/read_budget.h"

namespace ostramere {

namespace {

// A column of the row being read, quoted whatever its name.
std::string row_column(std::string_view name) { return "t." + sqlite::quote_identifier(name); }

// label_column wins; otherwise the first of the listed names the layer has is used, in list order;
// with none of them, the title is NULL.
std::string title_expression(const LayerInfo& layer) {
  if (layer.label_column) return "CAST(" + row_column(*layer.label_column) + " AS TEXT)";
  for (std::string_view c : {"name", "title", "label", "identifier", "fclass", "category"}) {
    if (has_column(layer, c)) return "CAST(" + row_column(c) + " AS TEXT)";
  }
  return "NULL";
}

// Each text column counts, with NULL read as ''. The JSON column and thumbnail columns are left
// out, and the JSON column adds the values of its members instead.
std::vector<std::string> body_parts(const LayerInfo& layer) {
  std::vector<std::string> parts;
  for (const auto& c : layer.text_columns) {
    if ((layer.json_column && c == *layer.json_column) || is_thumbnail_column(c)) continue;
    parts.push_back("COALESCE(CAST(" + row_column(c) + " AS TEXT), '')");
  }
  if (layer.json_column) {
    const std::string j = row_column(*layer.json_column);
    // Invalid JSON is read as '{}', so json_each gives no rows, group_concat gives NULL and
    // COALESCE turns that into ''.
    parts.push_back("COALESCE((SELECT group_concat(CAST(j.value AS TEXT), ' | ') FROM json_each(CASE WHEN json_valid(" +
                    j + ") THEN " + j + " ELSE '{}' END) j), '')");
  }
  return parts;
}

// Rows handed to the sink at a time: a writer that locks per batch holds its
// lock for a few milliseconds.
constexpr std::size_t kSearchBatch = 2000;

// Moves the batch's positions to WGS 84; rows that do not land on the globe
// (or a batch that cannot be moved) get no position.
void move_positions(std::vector<SearchEntry>& batch, const SearchToWgs84& to_wgs84) {
  // Only rows with both coordinates go to the transform, and at maps each slot back to its row.
  std::vector<std::size_t> at;
  std::vector<double> xs, ys;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!batch[i].lon || !batch[i].lat) continue;
    at.push_back(i);
    xs.push_back(*batch[i].lon);
    ys.push_back(*batch[i].lat);
  }
  // An empty list is never handed to the transform, and a failed transform clears every position
  // in the batch.
  const bool moved = !at.empty() && to_wgs84(xs, ys);
  for (std::size_t k = 0; k < at.size(); ++k) {
    SearchEntry& e = batch[at[k]];
    const double lon = xs[k], lat = ys[k];
    // For example, a longitude of 200 or NaN clears both coordinates of that row.
    if (!moved || !std::isfinite(lon) || !std::isfinite(lat) || std::abs(lon) > 180 || std::abs(lat) > 90) {
      e.lon.reset();
      e.lat.reset();
    } else {
      e.lon = lon;
      e.lat = lat;
    }
  }
}

// Text, blob or NULL gives no number, so such a row gets no position.
std::optional<double> number_or_none(const sqlite::Statement& stmt, int i) {
  const int type = stmt.column_type(i);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
  return stmt.column_double(i);
}

}  // namespace

Result<std::uint64_t> read_search_entries(sqlite::Connection& read, const LayerInfo& layer,
                                          const SearchToWgs84* to_wgs84, const SearchSink& sink,
                                          const SearchFillLimits& limits) {
  auto fid = fid_expression(layer, "t");
  if (!fid) return fail("Invalid identifier");

  std::string title = title_expression(layer);
  std::vector<std::string> parts = body_parts(layer);
  // A layer with no body parts returns 0 without running any query.
  if (parts.empty()) return 0;
  std::string body;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) body += " || ' | ' || ";
    body += parts[i];
  }

  // A layer in a system we could not resolve has no WGS 84 position to give:
  // its own coordinates would land somewhere arbitrary on the map.
  bool unresolved = !to_wgs84 && !layer.wgs84 && layer.srs_id;
  std::string position = "NULL, NULL";
  std::string joins;
  bool transform = false;
  const bool rtree = layer.geometry_column && layer.rtree_table;
  // With a transform, only R*Tree centres are taken, so a layer with geometry but no R*Tree gets
  // no positions.
  if (to_wgs84) {
    if (rtree) {
      // Bounding-box centres of the R*Tree, moved to WGS 84 batch by batch.
      position = "(r.minx + r.maxx) / 2.0, (r.miny + r.maxy) / 2.0";
      // LEFT JOIN keeps rows that have no R*Tree entry; their centre is NULL.
      joins = " LEFT JOIN " + sqlite::quote_identifier(*layer.rtree_table) + " r ON r.id = " + *fid;
      transform = true;
    }
  } else if (unresolved) {
    // positions stay NULL: native coordinates are no longitude and latitude
  } else if (rtree) {
    // Without a transform and with a resolved system, the centres are taken as they are.
    position = "(r.minx + r.maxx) / 2.0, (r.miny + r.maxy) / 2.0";
    joins = " LEFT JOIN " + sqlite::quote_identifier(*layer.rtree_table) + " r ON r.id = " + *fid;
  } else if (layer.geometry_column) {
    // The centre functions refuse anything but a blob; a NULL geometry must
    // not fail the whole layer.
    const std::string g = row_column(*layer.geometry_column);
    position = "CASE WHEN typeof(" + g + ") = 'blob' THEN gpb_center_x(" + g + ") END, CASE WHEN typeof(" + g +
               ") = 'blob' THEN gpb_center_y(" + g + ") END";
  }

  const std::string sql = "SELECT " + *fid + ", " + position + ", " + title + ", " + body + " FROM " +
                          sqlite::quote_identifier(layer.table) + " t" + joins;
  sqlite::BudgetScope budget(read, sqlite::table_label(layer.table), limits.time);
  OST_TRY(auto stmt, read.prepare(sql));
  std::vector<SearchEntry> batch;
  batch.reserve(kSearchBatch);
  std::uint64_t rows = 0;
  auto hand_over = [&]() -> Status {
    if (batch.empty()) return {};
    if (transform) move_positions(batch, *to_wgs84);
    OST_CHECK(sink(batch));
    batch.clear();
    return {};
  };
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    // The cap is checked before counting, so max_rows rows pass and the next one fails the whole
    // read; batches already handed to the sink stay written.
    if (limits.max_rows && rows >= *limits.max_rows) {
      return fail(fmt::format("{} gives more rows than the tables of the file hold together; it was not indexed "
                              "for search",
                              sqlite::table_label(layer.table)));
    }
    // rows counts every row stepped, including rows skipped for non-integer ids, so the total can
    // exceed the entries written.
    ++rows;
    // Only integer ids can be shown as a hit.
    if (stmt.column_type(0) != SQLITE_INTEGER) continue;
    SearchEntry& e = batch.emplace_back();
    e.fid = stmt.column_int64(0);
    e.lon = number_or_none(stmt, 1);
    e.lat = number_or_none(stmt, 2);
    e.title = stmt.column_text_or_null(3);
    e.body = stmt.column_text(4);
    // Full batches go out during the loop, and the last partial batch goes out at the end.
    if (batch.size() == kSearchBatch) OST_CHECK(hand_over());
  }
  OST_CHECK(hand_over());
  return rows;
}

Status insert_search_entries(sqlite::Connection& conn, std::string_view table, std::span<const SearchEntry> entries) {
  if (entries.empty()) return {};
  // Each batch is one transaction, so a writer holds its lock for one batch at a time.
  OST_CHECK(conn.exec("BEGIN"));
  auto insert_all = [&]() -> Status {
    OST_TRY(auto insert, conn.prepare_cached("INSERT INTO idx.fts (table_name, fid, lon, lat, title, body) "
                                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    for (const SearchEntry& e : entries) {
      OST_CHECK(insert->bind_text(1, table));
      OST_CHECK(insert->bind_int64(2, e.fid));
      OST_CHECK(e.lon ? insert->bind_double(3, *e.lon) : insert->bind_null(3));
      OST_CHECK(e.lat ? insert->bind_double(4, *e.lat) : insert->bind_null(4));
      OST_CHECK(e.title ? insert->bind_text(5, *e.title) : insert->bind_null(5));
      OST_CHECK(insert->bind_text(6, e.body));
      OST_CHECK(insert->step());
      // Reset lets the cached statement be bound again for the next entry.
      insert->reset();
    }
    return {};
  };
  if (auto st = insert_all(); !st) {
    (void)conn.exec("ROLLBACK");
    return st;
  }
  return conn.exec("COMMIT");
}

Status remove_search_entries(sqlite::Connection& conn, std::string_view table) {
  OST_TRY(auto stmt, conn.prepare("DELETE FROM idx.fts WHERE table_name = ?1"));
  OST_CHECK(stmt.bind_text(1, table));
  OST_CHECK(stmt.step());
  return {};
}

Result<std::uint64_t> index_layer_for_search(sqlite::Connection& read, sqlite::Connection& write,
                                             const LayerInfo& layer, const ResolvedCrs* crs,
                                             const SearchFillLimits& limits) {
  // The lambda runs only when crs is set, because read_search_entries gets nullptr otherwise.
  SearchToWgs84 to_wgs84 = [crs](std::span<double> x, std::span<double> y) {
    return transform_coords(crs->to_wgs84_handle(), x, y);
  };
  auto added = read_search_entries(read, layer, crs ? &to_wgs84 : nullptr,
                                   [&](std::span<const SearchEntry> batch) {
                                     return insert_search_entries(write, layer.table, batch);
                                   },
                                   limits);
  // On failure, the batches committed earlier are deleted; the delete's own error is discarded and
  // the read error is returned.
  if (!added) (void)remove_search_entries(write, layer.table);
  return added;
}

}  // namespace ostramere
