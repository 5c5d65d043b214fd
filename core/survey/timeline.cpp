#include "core/survey/timeline.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/sqlite/read_budget.h"
#include "core/sqlite/sql_columns.h"
#include "core/survey/timestamps.h"

namespace ostramere {

Result<std::vector<TimelineEntry>> collect_timeline(const Gpkg& gpkg) {
  std::vector<TimelineEntry> entries;
  {
    // One connection for the whole read.
    OST_TRY(auto conn, gpkg.read());
    for (const auto& layer : gpkg.layers()) {
      if (layer.parent_table || !layer.geometry_column || layer.table == "gps_points") continue;
      auto time_column = pick_timestamp_column(layer.columns);
      if (!time_column) continue;
      // A layer whose rows cannot be told apart has no place on the time line.
      auto fid = fid_expression(layer, "");
      if (!fid) continue;
      const std::string time = sqlite::quote_identifier(*time_column);
      // Only text times and whole-number ids take part: a blob in a time
      // column, or a view whose id column is something else, must not cost
      // the other rows and layers their place on the time line.
      auto stmt = conn->prepare("SELECT " + *fid + ", " + time + " FROM " + sqlite::quote_identifier(layer.table) +
                                " WHERE typeof(" + time + ") = 'text'");
      if (!stmt) continue;
      sqlite::BudgetScope budget(*conn, sqlite::table_label(layer.table));
      const std::size_t before = entries.size();
      while (true) {
        auto row = stmt->step();
        if (!row) {
          // A layer that fails part way, a slow view out of its read budget
          // on a loaded machine included, is left out whole, like one that
          // cannot be read at all; the others still make the time line.
          entries.resize(before);
          log::get("ostramere_core::gpkg")->warn("time line without {}: {}", layer.table, row.error().text());
          break;
        }
        if (!*row) break;
        if (stmt->column_type(0) != SQLITE_INTEGER) continue;
        entries.push_back({layer.table, stmt->column_int64(0), stmt->column_text(1)});
      }
    }
  }
  // Times are compared as stored: no parsing, no time zone.
  std::stable_sort(entries.begin(), entries.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
    if (int c = a.t.compare(b.t); c != 0) return c < 0;
    return a.fid < b.fid;
  });
  return entries;
}

}  // namespace ostramere
