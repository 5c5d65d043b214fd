/*
 * Summarises one column of a GeoPackage table with SQL queries run on a single read connection.
 * field_stats first checks the field against the table's column list, then counts the non-null
 * values and the distinct values, then reads the most frequent values. For a numeric column with
 * at least one value, it finally scans the sorted values once, taking the minimum and maximum from
 * the first and last rows and collecting 101 percentiles as each matching row goes by.
 */
#include "core/vector/field_stats.h"

#include <cmath>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_tilejson.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

namespace {

// Infinite and NaN reals become JSON null because JSON has no way to write them.
json::Json number_or_null(double v) { return std::isfinite(v) ? json::Json(v) : json::Json(nullptr); }

json::Json stored_value(const sqlite::Statement& stmt, int i) {
  switch (stmt.column_type(i)) {
    case SQLITE_INTEGER: return json::Json(stmt.column_int64(i));
    case SQLITE_FLOAT: return number_or_null(stmt.column_double(i));
    case SQLITE_TEXT: {
      // The text is read together with its byte length, so a value that holds NUL bytes is kept
      // whole, and invalid UTF-8 is repaired by utf8_lossy.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
      const int n = sqlite3_column_bytes(stmt.get(), i);
      return json::Json(utf8_lossy(std::string_view(text ? text : "", static_cast<std::size_t>(n))));
    }
    default: return json::Json(nullptr);
  }
}

Result<std::uint64_t> single_count(const sqlite::Connection& conn, const std::string& sql) {
  OST_TRY(auto stmt, conn.prepare(sql));
  OST_TRY(bool row, stmt.step());
  // A query that returns no row counts as zero, and a negative count is clamped to zero.
  if (!row) return std::uint64_t{0};
  const auto n = stmt.column_int64(0);
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// Index of the row that percentile p takes among n sorted rows:
// round(p (n - 1) / 100), halves away from zero, p (n - 1) exact.
std::uint64_t percentile_row(std::uint64_t p, std::uint64_t n) {
  // Exact in integers: for n = 4 and p = 50, scaled is 150, which gives 1.5 and rounds to row 2.
  // The caller only uses n of at least 1.
  const std::uint64_t scaled = p * (n - 1);
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(scaled) / 100.0));
}

}  // namespace

Result<FieldStats> field_stats(const Gpkg& gpkg, std::string_view table, std::string_view field) {
  OST_TRY(auto columns, numeric_columns(gpkg, table));
  FieldStats stats;
  stats.field = std::string(field);
  bool found = false;
  for (const auto& [name, numeric] : columns) {
    if (name == field) {
      found = true;
      stats.numeric = numeric;
      break;
    }
  }
  if (!found) return fail(fmt::format("No field {} in {}", field, table));

  const std::string t = sqlite::quote_identifier(table);
  const std::string f = sqlite::quote_identifier(field);
  OST_TRY(auto conn, gpkg.read());
  // IS NOT NULL matches the scan used for the percentiles below, so that scan's row count equals
  // stats.count.
  OST_TRY(stats.count, single_count(*conn, fmt::format("SELECT COUNT(*) FROM {} WHERE {} IS NOT NULL", t, f)));
  OST_TRY(stats.distinct, single_count(*conn, fmt::format("SELECT COUNT(DISTINCT {}) FROM {}", f, t)));
  {
    // Ties in frequency are broken by the value in ascending order, which keeps the list of at
    // most kFieldStatsValues entries the same from run to run.
    OST_TRY(auto stmt, conn->prepare(fmt::format(
                           "SELECT {0}, COUNT(*) AS n FROM {1} WHERE {0} IS NOT NULL GROUP BY {0} ORDER BY n DESC, {0} "
                           "LIMIT {2}",
                           f, t, kFieldStatsValues)));
    while (true) {
      OST_TRY(bool row, stmt.step());
      if (!row) break;
      const auto n = stmt.column_int64(1);
      stats.values.push_back({stored_value(stmt, 0), n > 0 ? static_cast<std::uint64_t>(n) : 0});
    }
  }
  if (stats.numeric && stats.count > 0) {
    OST_TRY(auto stmt, conn->prepare(fmt::format(
                           "SELECT CAST({0} AS REAL) FROM {1} WHERE {0} IS NOT NULL ORDER BY 1", f, t)));
    const std::uint64_t n = stats.count;
    std::uint64_t next_p = 0;
    std::uint64_t r = 0;
    while (true) {
      OST_TRY(bool row, stmt.step());
      if (!row) break;
      const double v = stmt.column_double(0);
      if (r == 0) stats.min = v;
      stats.max = v;
      // Several percentiles can fall on the same row: with n = 1, all 101 are taken from row 0, so
      // the list always reaches 101 entries when every row is read.
      while (next_p <= 100 && percentile_row(next_p, n) == r) {
        stats.percentiles.push_back(v);
        ++next_p;
      }
      ++r;
    }
  }
  return stats;
}

}  // namespace ostramere
