/*
 * Carries objects appended into an output GeoPackage over to their new row ids and keeps child
 * rows pointing at them. last_row_id gives a table's highest row id, to be taken as a mark before
 * an append. After the append, moved_fids pairs the archive's ids with the ids above that mark, in
 * order. repoint_child_rows rewrites the feature_id of child rows appended above their own mark,
 * and remove_rows_after deletes rows above a mark. Each call opens its own connection to the
 * output file.
 */
#include "core/convert/merge_children.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/gpkg/layer_catalogue.h"
#include "core/sqlite/sql_columns.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

// This is the child-table column that holds the parent object's id.
constexpr std::string_view kFeatureColumn = "feature_id";

// A table of the output being built, opened for reading or changing: its
// columns and row key as the catalogue would read them; no key while the
// table does not exist.
struct OutputTable {
  sqlite::Connection db;
  LayerTable table;
  std::optional<std::string> key;
};

// When the table exists, its columns are read and a key is required; a table with no usable row id
// fails instead of being treated as missing.
Result<OutputTable> open_output_table(const fs::path& gpkg, std::string_view name) {
  OutputTable out;
  OST_TRY(out.db, sqlite::open_owned(gpkg));
  out.table.table = std::string(name);
  OST_TRY(auto stmt, out.db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  OST_CHECK(stmt.bind_text(1, name));
  OST_TRY(bool exists, stmt.step());
  if (!exists) return out;
  OST_CHECK(read_table_columns(out.db, out.table));
  auto key = fid_expression(out.table, "");
  if (!key) return fail(fmt::format("the table {} has no row id to go by", out.table.table));
  out.key = std::move(key);
  return out;
}

// The statement takes ?1 only when `after` is given.
Result<std::vector<std::int64_t>> read_ids(const sqlite::Connection& db, const std::string& sql,
                                           std::optional<std::int64_t> after) {
  OST_TRY(auto stmt, db.prepare(sql));
  if (after) OST_CHECK(stmt.bind_int64(1, *after));
  std::vector<std::int64_t> ids;
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    OST_TRY(std::int64_t id, sqlite::read_int(stmt, 0));
    ids.push_back(id);
  }
  return ids;
}

bool file_present(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::optional<std::string> append_order(const LayerInfo& layer) { return fid_expression(layer, ""); }

Result<std::int64_t> last_row_id(const fs::path& gpkg, std::string_view table) {
  // Opening a missing file would create it, and the first append must find
  // nothing there.
  if (!file_present(gpkg)) return std::int64_t{0};
  OST_TRY(OutputTable out, open_output_table(gpkg, table));
  if (!out.key) return std::int64_t{0};
  // max over an empty table is NULL, which read_opt_int turns into 0.
  OST_TRY(auto stmt, out.db.prepare("SELECT max(" + *out.key + ") FROM " + sqlite::quote_identifier(table)));
  OST_TRY(bool row, stmt.step());
  if (!row) return std::int64_t{0};
  OST_TRY(auto last, sqlite::read_opt_int(stmt, 0));
  return last.value_or(0);
}

// Pairs ids by position: archive ids 5, 9 and 14 with new ids 101, 102 and 103 above `before` give
// (5,101), (9,102) and (14,103). The pairing holds only if the append kept the archive's key
// order.
Result<MovedFids> moved_fids(const Gpkg& archive, const LayerInfo& layer, const fs::path& gpkg, std::int64_t before) {
  const auto order = append_order(layer);
  if (!order) return fail(fmt::format("the objects of {} have no fid to go by", layer.table));
  std::vector<std::int64_t> old_ids;
  {
    OST_TRY(auto conn, archive.read());
    OST_TRY(old_ids, read_ids(*conn,
                              "SELECT " + *order + " FROM " + sqlite::quote_identifier(layer.table) + " ORDER BY " +
                                  *order,
                              std::nullopt));
  }
  OST_TRY(OutputTable out, open_output_table(gpkg, layer.table));
  std::vector<std::int64_t> new_ids;
  if (out.key) {
    const std::string& key = *out.key;
    OST_TRY(new_ids, read_ids(out.db,
                              "SELECT " + key + " FROM " + sqlite::quote_identifier(layer.table) + " WHERE " + key +
                                  " > ?1 ORDER BY " + key,
                              before));
  }
  // Unequal counts mean the ids cannot be paired, so nothing is returned.
  if (new_ids.size() != old_ids.size()) {
    return fail(fmt::format("{} of its {} objects arrived, so they cannot be told apart", new_ids.size(),
                            old_ids.size()));
  }
  MovedFids moved;
  moved.reserve(old_ids.size());
  for (std::size_t i = 0; i < old_ids.size(); ++i) moved.emplace_back(old_ids[i], new_ids[i]);
  return moved;
}

Status repoint_child_rows(const fs::path& gpkg, std::string_view child, std::int64_t before,
                          const MovedFids& moved) {
  OST_TRY(OutputTable out, open_output_table(gpkg, child));
  // A missing child table or one without feature_id needs no repointing and succeeds.
  if (!out.key || !has_column(out.table, kFeatureColumn)) return {};
  const sqlite::Connection& db = out.db;
  const std::string& key = *out.key;
  const std::string table = sqlite::quote_identifier(child);
  const std::string feature = table + "." + sqlite::quote_identifier(kFeatureColumn);

  // The temporary table and the update commit together; on any failure the rollback below undoes
  // both.
  OST_CHECK(db.exec("BEGIN"));
  auto changed = [&]() -> Status {
    // old is the primary key, so a repeated old id makes the insert fail and the whole change roll
    // back.
    OST_CHECK(db.exec("CREATE TEMP TABLE moved_fids (old INTEGER PRIMARY KEY, new INTEGER NOT NULL)"));
    {
      OST_TRY(auto insert, db.prepare("INSERT INTO temp.moved_fids (old, new) VALUES (?1, ?2)"));
      for (const auto& [old_id, new_id] : moved) {
        insert.reset();
        OST_CHECK(insert.bind_int64(1, old_id));
        OST_CHECK(insert.bind_int64(2, new_id));
        OST_CHECK(insert.step());
      }
    }
    // Rows above `before` take their parent's new id. A positive integer with no match becomes
    // negative (7 becomes -7), and any other value is kept.
    OST_TRY(auto update,
            db.prepare("UPDATE " + table + " SET " + sqlite::quote_identifier(kFeatureColumn) +
                       " = coalesce((SELECT new FROM temp.moved_fids WHERE old = " + feature + "), CASE WHEN typeof(" +
                       feature + ") = 'integer' AND " + feature + " > 0 THEN -" + feature + " ELSE " + feature +
                       " END) WHERE " + key + " > ?1"));
    OST_CHECK(update.bind_int64(1, before));
    OST_CHECK(update.step());
    return db.exec("COMMIT");
  }();
  // The rollback's own result is ignored, and the first failure is what is returned.
  if (!changed) (void)db.exec("ROLLBACK");
  return changed;
}

// Deletes rows whose key lies above `before`; a missing table is left alone.
Status remove_rows_after(const fs::path& gpkg, std::string_view table, std::int64_t before) {
  OST_TRY(OutputTable out, open_output_table(gpkg, table));
  if (!out.key) return {};
  OST_TRY(auto remove,
          out.db.prepare("DELETE FROM " + sqlite::quote_identifier(table) + " WHERE " + *out.key + " > ?1"));
  OST_CHECK(remove.bind_int64(1, before));
  OST_CHECK(remove.step());
  return {};
}

}  // namespace ostramere
