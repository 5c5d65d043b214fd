/*
 * Builds one MBTiles file from band files entirely in SQL. create makes the empty schema. Each add
 * attaches a band file, copies metadata from the first band, folds bounds and zooms into the
 * merger, copies the tile rows the band owns at each zoom, then detaches. finish writes the
 * combined rows. Calls go create, then add in band order, then finish.
 */
#include "core/tiling/band_merge.h"

#include <optional>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/mbtiles_finalize.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;

using BoundsPart = BandMerger::BoundsPart;

// Keeps the comma-separated pieces that parse as numbers, with their trimmed text so the output
// repeats the bands' own digits; exactly four are needed.
std::optional<std::array<BoundsPart, 4>> read_bounds(const std::optional<std::string>& row) {
  if (!row) return std::nullopt;
  std::vector<BoundsPart> parts;
  std::string_view rest = *row;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim_white(rest.substr(0, comma));
    if (auto n = parse_number_text(piece)) parts.push_back({*n, std::string(piece)});
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (parts.size() != 4) return std::nullopt;
  return std::array<BoundsPart, 4>{parts[0], parts[1], parts[2], parts[3]};
}

// The band's value of a metadata row; a missing or non-text row, or any
// failure, is none.
std::optional<std::string> band_metadata(const sqlite::Connection& conn, const char* name) {
  auto stmt = conn.prepare("SELECT value FROM band.metadata WHERE name = ?1");
  if (!stmt || !stmt->bind_text(1, name)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row || stmt->column_type(0) != SQLITE_TEXT) return std::nullopt;
  return stmt->column_text(0);
}

// Text, when given, binds to ?1 and the integers follow; the statement is stepped to its end and
// its rows are discarded.
Status run(const sqlite::Connection& conn, const std::string& sql, const std::vector<std::int64_t>& ints = {},
           const std::optional<std::string>& text = std::nullopt) {
  OST_TRY(auto stmt, conn.prepare(sql));
  int i = 1;
  if (text) OST_CHECK(stmt.bind_text(i++, *text));
  for (auto v : ints) OST_CHECK(stmt.bind_int64(i++, v));
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) return {};
  }
}

// Rounds the quotient up, e.g. 5 / 2 gives 3.
std::int64_t ceil_div(std::uint64_t a, std::uint64_t b) { return static_cast<std::int64_t>(a / b + (a % b != 0)); }

}  // namespace

Result<BandMerger> BandMerger::create(const fs::path& output, std::uint64_t top_row, std::uint8_t max_zoom,
                                      std::uint8_t levels) {
  std::error_code ignored;
  fs::remove(output, ignored);
  OST_TRY(sqlite::Connection conn, sqlite::open_owned(output));
  // The unique index lets INSERT OR IGNORE in add keep the first copy of a tile.
  OST_CHECK(conn.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                      "CREATE TABLE metadata (name TEXT, value TEXT);"
                      "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
                      "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);"));
  return BandMerger(std::move(conn), top_row, max_zoom, levels);
}

Status BandMerger::add(const fs::path& band_file, const Band& band) {
  std::error_code ignored;
  // A missing band file must not be created by ATTACH: it is a failure.
  if (!fs::is_regular_file(band_file, ignored)) {
    return fail(CoreError::database("band file missing: " + band_file.string()));
  }
  OST_CHECK(run(conn_, "ATTACH DATABASE ?1 AS band", {}, fs::absolute(band_file).string()));
  // Metadata rows come from the first band only; bounds and zooms are left out because finish
  // writes the combined values.
  if (added_++ == 0) {
    OST_CHECK(run(conn_,
                  "INSERT INTO main.metadata SELECT name, value FROM band.metadata\n"
                  "    WHERE name NOT IN ('bounds', 'minzoom', 'maxzoom');"));
  }
  const auto band_bounds = read_bounds(band_metadata(conn_, "bounds"));
  const auto band_min = parse_zoom_text(band_metadata(conn_, "minzoom"));
  const auto band_max = parse_zoom_text(band_metadata(conn_, "maxzoom"));
  if (band_bounds) {
    if (!bounds_) {
      bounds_ = band_bounds;
    } else {
      auto& b = *bounds_;
      // Bounds are west, south, east, north. West and east widen, south becomes this band's own
      // since bands come top to bottom, and north stays the first band's.
      if ((*band_bounds)[0].value < b[0].value) b[0] = (*band_bounds)[0];
      if ((*band_bounds)[2].value > b[2].value) b[2] = (*band_bounds)[2];
      b[1] = (*band_bounds)[1];
    }
  }
  if (band_min) min_zoom_ = std::min<unsigned>(min_zoom_, *band_min);
  if (band_max) max_found_ = std::max<unsigned>(max_found_, *band_max);

  // The band's owned pixel rows of max_zoom, counted from the world's top, are [top, bottom).
  const std::uint64_t top = top_row_ + band.start;
  const std::uint64_t bottom = top + band.rows;
  // At zoom max_zoom − j a tile spans h = 256·2^j of those rows and tile_row counts up from the
  // bottom, so owned rows run n − ceil(bottom/h) .. n − 1 − floor(top/h). With max_zoom 10, j 0,
  // top 512 and bottom 1024 that gives 1020..1021. A tile shared with the band above keeps that
  // band's copy.
  for (unsigned j = 0; j <= levels_ && j <= max_zoom_; ++j) {
    const unsigned z = max_zoom_ - j;
    const std::uint64_t h = std::uint64_t{256} << j;
    const std::int64_t n = std::int64_t{1} << z;
    OST_CHECK(run(conn_,
                  "INSERT OR IGNORE INTO main.tiles SELECT zoom_level, tile_column, tile_row, tile_data "
                  "FROM band.tiles WHERE zoom_level = ?1 AND tile_row BETWEEN ?2 AND ?3",
                  {static_cast<std::int64_t>(z), n - ceil_div(bottom, h), n - 1 - static_cast<std::int64_t>(top / h)}));
  }
  return run(conn_, "DETACH DATABASE band;");
}

Status BandMerger::finish(const std::string& display_name) {
  if (bounds_) {
    const auto& b = *bounds_;
    OST_CHECK(run(conn_, "INSERT INTO metadata (name, value) VALUES ('bounds', ?1)", {},
                  b[0].text + "," + b[1].text + "," + b[2].text + "," + b[3].text));
  }
  // LIKE 'band-%' picks the rows GDAL filled from a band file name; other values stay.
  OST_CHECK(run(conn_, "UPDATE metadata SET value = ?1 WHERE name IN ('name', 'description') AND value LIKE 'band-%'",
                {}, display_name));
  // min_zoom_ is still 255 only when no band had a readable minzoom; then neither zoom row is
  // written.
  if (min_zoom_ < 255) {
    OST_CHECK(run(conn_, "INSERT INTO metadata (name, value) VALUES ('minzoom', ?1)", {}, std::to_string(min_zoom_)));
    OST_CHECK(run(conn_, "INSERT INTO metadata (name, value) VALUES ('maxzoom', ?1)", {}, std::to_string(max_found_)));
  }
  return conn_.exec("PRAGMA journal_mode = DELETE;");
}

Status merge_band_mbtiles(const std::vector<fs::path>& band_files, const std::vector<Band>& bands,
                          std::uint64_t top_row, std::uint8_t max_zoom, std::uint8_t levels, const fs::path& output,
                          const std::string& display_name) {
  // Extra band records beyond the files go unused; file i pairs with band i.
  if (bands.size() < band_files.size()) return fail(CoreError::database("fewer band records than band files"));
  OST_TRY(BandMerger merger, BandMerger::create(output, top_row, max_zoom, levels));
  for (std::size_t i = 0; i < band_files.size(); ++i) OST_CHECK(merger.add(band_files[i], bands[i]));
  return merger.finish(display_name);
}

}  // namespace ostramere
