/*
 * Counts the photos and videos that a GeoPackage refers to. Layers named photos and videos add
 * their feature counts. Then each media field of every layer with a geometry column adds a count
 * from one SQL query on a read connection. A field counts through a child table, through a per-row
 * count column, or as the rows where its column is set. Fields of kind video add to videos; all
 * other kinds add to photos.
 */
#include "core/survey/media_count.h"

#include <fmt/format.h>

#include "core/gpkg/gpkg.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

namespace {

// A query that returns no row, or a value that is not an integer, is a database error whose text
// names the SQL.
Result<std::int64_t> count_of(sqlite::Connection& conn, const std::string& sql) {
  OST_TRY(auto stmt, conn.prepare(sql));
  OST_TRY(bool row, stmt.step());
  if (!row || stmt.column_type(0) != SQLITE_INTEGER) {
    return fail(CoreError::database(fmt::format("a media count is not an integer: {}", sql)));
  }
  return stmt.column_int64(0);
}

}  // namespace

Result<MediaCounts> count_media(const Gpkg& gpkg) {
  MediaCounts counts;
  if (const LayerInfo* photos = find_layer(gpkg.layers(), "photos")) counts.photos = photos->feature_count;
  if (const LayerInfo* videos = find_layer(gpkg.layers(), "videos")) counts.videos = videos->feature_count;

  OST_TRY(auto conn, gpkg.read());
  for (const auto& layer : gpkg.layers()) {
    if (!layer.geometry_column) continue;
    for (const auto& field : layer.media_fields) {
      const std::string table = sqlite::quote_identifier(layer.table);
      const std::string column = sqlite::quote_identifier(field.column);
      std::string sql;
      // A child table counts all of its rows, with no filter on the parent's column.
      if (field.child_table) {
        sql = "SELECT COUNT(*) FROM " + sqlite::quote_identifier(*field.child_table);
      } else if (field.count_column) {
        // A set main value counts as many items as its count column says, 1 when that is NULL.
        sql = fmt::format("SELECT COALESCE(SUM(COALESCE({}, 1)), 0) FROM {} WHERE {} IS NOT NULL",
                          sqlite::quote_identifier(*field.count_column), table, column);
      } else {
        sql = fmt::format("SELECT COUNT(*) FROM {} WHERE {} IS NOT NULL", table, column);
      }
      OST_TRY(std::int64_t n, count_of(*conn, sql));
      // A count of zero or below adds nothing, so the cast to unsigned only ever sees positive
      // values.
      if (n <= 0) continue;
      (field.kind == "video" ? counts.videos : counts.photos) += static_cast<std::uint64_t>(n);
    }
  }
  return counts;
}

}  // namespace ostramere
