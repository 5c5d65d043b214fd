/*
 * Adds the zoom levels below a seed level to an MBTiles output by going through side files.
 * build_coarse_levels copies the seed level into one side file, or into several strips from
 * plan_coarse_pieces. GDAL builds the overviews of each strip on a thread of its own, and
 * copy_back copies only each strip's own coarse tiles into the output. fill_missing_levels works
 * downward from max_zoom and warps each zoom that has no tiles from the nearest finer zoom that
 * has them. The output is opened again and closed around each step, so GDAL and SQLite never hold
 * it at once.
 */
#include "core/tiling/coarse_levels.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <gdal.h>

#include "core/base/uuid.h"
#include "core/base/temp_files.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_steps.h"
#include "core/geom/web_mercator.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/band_plan.h"
#include "core/tiling/mbtiles_finalize.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;

// Schema of each side file; journaling and syncing are off because the file only carries tiles
// between GDAL and the output. The unique index makes any repeated zoom, column and row fail or be
// ignored.
constexpr const char* kMbtilesSchema =
    "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
    "CREATE TABLE metadata (name TEXT, value TEXT);"
    "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
    "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);";

// SQLite's own message, without the "Database error: " frame.
std::string text_of(const CoreError& error) { return error.detail(); }

// Prepares `sql` and binds each pair at its index, as int64 or as text by the variant's
// alternative. It then steps until no row is left, throwing any rows away, and returns the first
// error as SQLite's own text.
std::expected<void, std::string> run(const sqlite::Connection& conn, const std::string& sql,
                                     std::initializer_list<std::pair<int, std::variant<std::int64_t, std::string>>> binds = {}) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(text_of(stmt.error()));
  for (const auto& [index, value] : binds) {
    Status bound = std::holds_alternative<std::int64_t>(value) ? stmt->bind_int64(index, std::get<std::int64_t>(value))
                                                               : stmt->bind_text(index, std::get<std::string>(value));
    if (!bound) return std::unexpected(text_of(bound.error()));
  }
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(text_of(row.error()));
    // The step reports false once the statement is done, which ends the loop.
    if (!*row) return {};
  }
}

// Seed tiles (inclusive columns and TMS rows) of one piece of the coarse
// work: those whose coarse tiles it keeps, and those it reads, one seed
// tile more beyond its cut edges so that the resampling there sees what one
// build of the whole level would.
struct TileRange {
  // The defaults have c1 < c0 and r1 < r0, so an unset range matches nothing in BETWEEN.
  std::int64_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
};
struct CoarsePiece {
  TileRange owned;
  TileRange read;
  std::string bounds;  // the side file's "bounds": GDAL works over that whole extent
};

// Fills a side file as a one-level MBTiles: the output's metadata, with minzoom and maxzoom both
// set to `seed`, and its seed tiles. These are all of them with no piece, or only the piece's read
// range under the piece's bounds. The side file must not exist yet, since the CREATE TABLE
// statements fail otherwise.
std::expected<void, std::string> seed_side_file(const fs::path& side, const fs::path& output, std::uint8_t seed,
                                                const std::optional<CoarsePiece>& piece) {
  auto conn = sqlite::open_owned(side);
  if (!conn) return std::unexpected(text_of(conn.error()));
  if (auto ok = conn->exec(kMbtilesSchema); !ok) return std::unexpected(text_of(ok.error()));
  if (auto ok = run(*conn, "ATTACH DATABASE ?1 AS src", {{1, output.string()}}); !ok) return ok;
  if (auto ok = run(*conn, "INSERT INTO main.metadata SELECT name, value FROM src.metadata WHERE name NOT IN ('minzoom', 'maxzoom');");
      !ok) {
    return ok;
  }
  const std::string seed_text = std::to_string(seed);
  // ?1 is used twice, so both rows get the seed zoom.
  if (auto ok = run(*conn, "INSERT INTO main.metadata (name, value) VALUES ('minzoom', ?1), ('maxzoom', ?1)",
                    {{1, seed_text}});
      !ok) {
    return ok;
  }
  if (!piece) {
    if (auto ok = run(*conn,
                      "INSERT INTO main.tiles SELECT zoom_level, tile_column, tile_row, tile_data FROM src.tiles "
                      "WHERE zoom_level = ?1",
                      {{1, std::int64_t{seed}}});
        !ok) {
      return ok;
    }
    return run(*conn, "DETACH DATABASE src;");
  }
  if (auto ok = run(*conn, "UPDATE main.metadata SET value = ?1 WHERE name = 'bounds'", {{1, piece->bounds}}); !ok) {
    return ok;
  }
  const TileRange& r = piece->read;
  if (auto ok = run(*conn,
                    "INSERT INTO main.tiles SELECT zoom_level, tile_column, tile_row, tile_data FROM src.tiles "
                    "WHERE zoom_level = ?1 AND tile_column BETWEEN ?2 AND ?3 AND tile_row BETWEEN ?4 AND ?5",
                    {{1, std::int64_t{seed}}, {2, r.c0}, {3, r.c1}, {4, r.r0}, {5, r.r1}});
      !ok) {
    return ok;
  }
  return run(*conn, "DETACH DATABASE src;");
}

// Attaches each side file in turn and copies its tiles below the seed into the output. INSERT OR
// IGNORE keeps any tile the output already holds. A whole-level side file gives all its coarse
// tiles; a strip gives only those it owns, so the read margin shared with its neighbours is copied
// once.
std::expected<void, std::string> copy_back(const std::vector<fs::path>& sides,
                                           const std::vector<std::optional<CoarsePiece>>& pieces, const fs::path& output,
                                           std::uint8_t seed, std::uint8_t levels) {
  auto conn = sqlite::open_owned(output);
  if (!conn) return std::unexpected(text_of(conn.error()));
  if (auto ok = conn->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"); !ok) {
    return std::unexpected(text_of(ok.error()));
  }
  for (std::size_t i = 0; i < sides.size(); ++i) {
    if (auto ok = run(*conn, "ATTACH DATABASE ?1 AS coarse", {{1, sides[i].string()}}); !ok) return ok;
    if (!pieces[i]) {
      if (auto ok = run(*conn,
                        "INSERT OR IGNORE INTO main.tiles SELECT zoom_level, tile_column, tile_row, tile_data "
                        "FROM coarse.tiles WHERE zoom_level < ?1",
                        {{1, std::int64_t{seed}}});
          !ok) {
        return ok;
      }
    } else {
      // A coarse tile is the piece's when its first seed column and row are
      // (owned ranges are whole tiles of the coarsest level).
      const TileRange& o = pieces[i]->owned;
      // Shifting a coarse tile back to seed zoom gives its first seed tile. Example: seed 10, zoom
      // 8, column 5 gives 5 << 2 = 20, which is kept when c0 ≤ 20 ≤ c1. Owned ranges start and end
      // on multiples of 2^levels, so each coarse tile falls in exactly one piece.
      if (auto ok = run(*conn,
                        "INSERT OR IGNORE INTO main.tiles SELECT zoom_level, tile_column, tile_row, tile_data "
                        "FROM coarse.tiles WHERE zoom_level < ?1 "
                        "AND (tile_column << (?1 - zoom_level)) BETWEEN ?2 AND ?3 "
                        "AND (tile_row << (?1 - zoom_level)) BETWEEN ?4 AND ?5",
                        {{1, std::int64_t{seed}}, {2, o.c0}, {3, o.c1}, {4, o.r0}, {5, o.r1}});
          !ok) {
        return ok;
      }
    }
    if (auto ok = run(*conn, "DETACH DATABASE coarse;"); !ok) return ok;
  }
  // The old minzoom row is deleted before the new one is inserted, so the metadata keeps a single
  // minzoom row.
  if (auto ok = run(*conn, "DELETE FROM metadata WHERE name = 'minzoom'"); !ok) return ok;
  return run(*conn, "INSERT INTO metadata (name, value) VALUES ('minzoom', ?1)",
             {{1, std::to_string(static_cast<int>(seed) - static_cast<int>(levels))}});
}

// Longitude of the western edge of `column`: column / 2^zoom of 360°, from −180. Example: column 1
// at zoom 1 gives 0.
double tile_lon(std::int64_t column, unsigned zoom) {
  return std::ldexp(static_cast<double>(column), -static_cast<int>(zoom)) * 360.0 - 180.0;
}

// Latitude of the southern edge of TMS row `row` (rows count from the south).
double tile_lat(std::int64_t row, unsigned zoom) {
  // y runs 0..1 from the south; inverse Mercator. Row 0 gives about −85.05°, and row 2^zoom gives
  // about +85.05°.
  const double y = std::ldexp(static_cast<double>(row), -static_cast<int>(zoom));
  return std::atan(std::sinh(std::numbers::pi * (2.0 * y - 1.0))) * 180.0 / std::numbers::pi;
}

// The seed level cut into up to `workers` strips of whole coarsest-level
// tiles across its shorter side. GDAL gives a file a further overview only
// while the level above is more than one tile long on its longer side, so
// strips that keep the whole longer side get every level the whole would.
// Empty (build in one piece) when there is nothing to share or no bounds.
std::vector<CoarsePiece> plan_coarse_pieces(const fs::path& output, std::uint8_t seed, std::uint8_t levels,
                                            std::size_t workers) {
  // Fewer than two workers leaves nothing to share. Zooms above 30 are refused, which keeps the
  // shifts below well inside 64 bits.
  if (workers < 2 || levels > 30 || seed > 30) return {};
  auto conn = sqlite::open_owned(output);
  if (!conn) return {};
  auto stmt = conn->prepare(
      "SELECT min(tile_column), max(tile_column), min(tile_row), max(tile_row) FROM tiles WHERE zoom_level = ?1");
  if (!stmt || !stmt->bind_int64(1, seed)) return {};
  auto row = stmt->step();
  // min() over no rows still yields one row of NULLs, so a NULL first column means the seed level
  // is empty.
  if (!row || !*row || stmt->column_type(0) == SQLITE_NULL) return {};
  const TileRange all{stmt->column_int64(0), stmt->column_int64(1), stmt->column_int64(2), stmt->column_int64(3)};
  auto bounds_stmt = conn->prepare("SELECT value FROM metadata WHERE name = 'bounds'");
  if (!bounds_stmt) return {};
  auto bounds_row = bounds_stmt->step();
  if (!bounds_row || !*bounds_row) return {};
  const auto bounds = parse_bounds_text(bounds_stmt->column_text_or_null(0));
  if (!bounds) return {};
  const auto& b = *bounds;

  // The longer side as GDAL measures it: the extent of "bounds" in Web
  // Mercator (tile counts can differ from it by the partial edge tiles).
  const auto merc_y = [](double lat) { return std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)); };
  // Mercator x extent in radians against the Mercator y extent. A box at least as wide as it is
  // tall is cut into row strips, which keeps its whole width.
  const bool cut_rows = (b[2] - b[0]) * std::numbers::pi / 180 >= merc_y(b[3]) - merc_y(b[1]);
  const std::int64_t lo = cut_rows ? all.r0 : all.c0, hi = cut_rows ? all.r1 : all.c1;
  // b0 is the first coarsest-level tile along the cut axis, and blocks is how many it spans.
  // Example: levels 3, lo 21, hi 60 give b0 = 2 and blocks = 7 − 2 + 1 = 6.
  const std::int64_t b0 = lo >> levels, blocks = (hi >> levels) - b0 + 1;
  // No more pieces than coarsest tiles, so every piece owns at least one.
  const std::int64_t n = std::min<std::int64_t>(blocks, static_cast<std::int64_t>(workers));
  if (n < 2) return {};
  const std::int64_t last = (std::int64_t{1} << seed) - 1;
  // Along the uncut side a piece keeps every coarse tile.
  const std::int64_t keep_lo = ((cut_rows ? all.c0 : all.r0) >> levels) << levels;
  const std::int64_t keep_hi = ((((cut_rows ? all.c1 : all.r1) >> levels) + 1) << levels) - 1;
  std::vector<CoarsePiece> pieces;
  for (std::int64_t j = 0; j < n; ++j) {
    // Integer shares give contiguous, non-overlapping runs of blocks. Example: blocks 6 and n 4
    // give blocks 2, 3–4, 5 and 6–7, that is seed rows 16–23, 24–39, 40–47 and 48–63. Owned runs
    // may reach past the tiles present; they only filter.
    const std::int64_t own_lo = (b0 + blocks * j / n) << levels;
    const std::int64_t own_hi = ((b0 + blocks * (j + 1) / n) << levels) - 1;
    // One seed tile of margin on each side, held within 0 and the last column or row of the seed
    // zoom.
    const std::int64_t read_lo = std::max<std::int64_t>(0, own_lo - 1), read_hi = std::min(last, own_hi + 1);
    CoarsePiece p;
    double west = b[0], south = b[1], east = b[2], north = b[3];
    if (cut_rows) {
      p.owned = {keep_lo, keep_hi, own_lo, own_hi};
      p.read = {all.c0, all.c1, read_lo, read_hi};
      // Row read_lo's southern edge and row read_hi's northern edge, cut down to the file's own
      // bounds.
      south = std::max(south, tile_lat(read_lo, seed));
      north = std::min(north, tile_lat(read_hi + 1, seed));
    } else {
      p.owned = {own_lo, own_hi, keep_lo, keep_hi};
      p.read = {read_lo, read_hi, all.r0, all.r1};
      west = std::max(west, tile_lon(read_lo, seed));
      east = std::min(east, tile_lon(read_hi + 1, seed));
    }
    // An empty box drops the whole plan, so the level is built in one piece.
    if (!(west < east && south < north)) return {};
    // Seventeen significant digits write each double back exactly.
    p.bounds = fmt::format("{:.17g},{:.17g},{:.17g},{:.17g}", west, south, east, north);
    pieces.push_back(std::move(p));
  }
  return pieces;
}

// The tiles one zoom of the file holds (TMS rows); none when it holds none.
std::expected<std::optional<TileRange>, std::string> level_range(const sqlite::Connection& conn, unsigned zoom) {
  auto stmt = conn.prepare(
      "SELECT min(tile_column), max(tile_column), min(tile_row), max(tile_row) FROM tiles WHERE zoom_level = ?1");
  if (!stmt) return std::unexpected(text_of(stmt.error()));
  if (auto bound = stmt->bind_int64(1, zoom); !bound) return std::unexpected(text_of(bound.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(text_of(row.error()));
  if (!*row || stmt->column_type(0) == SQLITE_NULL) return std::optional<TileRange>();
  return TileRange{stmt->column_int64(0), stmt->column_int64(1), stmt->column_int64(2), stmt->column_int64(3)};
}

// Writes zoom `zoom` of the output from its tiles at `source_zoom` (which
// hold `source`): the tiles of `zoom` over them, warped from that level
// alone onto the tile grid of `zoom`.
std::expected<void, std::string> fill_level(const fs::path& output, unsigned source_zoom, const TileRange& source,
                                            unsigned zoom, const std::vector<std::string>& tile_args) {
  // Precondition: source_zoom > zoom. last_row turns TMS rows into the rows the tile boxes count
  // from the north.
  const unsigned shift = source_zoom - zoom;
  const std::int64_t last_row = (std::int64_t{1} << zoom) - 1;
  // TMS rows count from the south; the tile boxes take rows from the north.
  const auto north_west = tile_bounds_mercator(zoom, static_cast<std::uint32_t>(source.c0 >> shift),
                                               static_cast<std::uint32_t>(last_row - (source.r1 >> shift)));
  const auto south_east = tile_bounds_mercator(zoom, static_cast<std::uint32_t>(source.c1 >> shift),
                                               static_cast<std::uint32_t>(last_row - (source.r0 >> shift)));
  const std::array<double, 4> extent{north_west[0], south_east[1], south_east[2], north_west[3]};

  // Opening with ZOOM_LEVEL exposes that zoom as the full-resolution raster.
  const std::string level_option = "ZOOM_LEVEL=" + std::to_string(source_zoom);
  const char* open_options[] = {level_option.c_str(), nullptr};
  static const char* const kMbtiles[] = {"MBTiles", nullptr};
  DatasetPtr level(GDALOpenEx(output.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, kMbtiles, open_options, nullptr));
  if (!level) return std::unexpected(gdal_null_pointer_error("GDALOpenEx"));
  // Output pixels at the target zoom's resolution over whole tiles of it.
  const std::string r = fmt::format("{:.10f}", mercator_resolution(zoom));
  std::vector<std::string> warp_args{"-of", "VRT", "-t_srs", "EPSG:3857", "-tr", r, r, "-te"};
  for (auto& n : numbers_to_args(extent)) warp_args.push_back(std::move(n));
  // The level's own pixels: the overviews GDAL offers below it are the
  // empty zooms being filled.
  for (const char* a : {"-r", "bilinear", "-dstalpha", "-ovr", "NONE"}) warp_args.emplace_back(a);
  auto warped = warp_step("", handle(level), warp_args);
  if (!warped) return std::unexpected(warped.error());

  // Each level's side file has a unique name. Any stale file is removed first, then the guard
  // takes charge of removing it.
  const fs::path side = output.string() + ".ostramere." + new_uuid_v4() + ".level.mbtiles";
  std::error_code ignored;
  fs::remove(side, ignored);
  TempFileGuard guard(side);
  auto written = translate_step(side.string(), handle(*warped), tile_args, nullptr);
  if (!written) return std::unexpected(written.error());
  // GDAL's handles are closed, the side file's first, before SQLite opens the output and reads the
  // side file.
  written->reset();
  warped->reset();
  level.reset();

  auto conn = sqlite::open_owned(output);
  if (!conn) return std::unexpected(text_of(conn.error()));
  if (auto ok = run(*conn, "ATTACH DATABASE ?1 AS level", {{1, side.string()}}); !ok) return ok;
  // The zoom held no tiles, so the ignore only guards against repeats.
  if (auto ok = run(*conn,
                    "INSERT OR IGNORE INTO main.tiles SELECT zoom_level, tile_column, tile_row, tile_data "
                    "FROM level.tiles WHERE zoom_level = ?1",
                    {{1, std::int64_t{zoom}}});
      !ok) {
    return ok;
  }
  return run(*conn, "DETACH DATABASE level;");
}

}  // namespace

// Stops at 2^30 so that 1 << i stays within int; levels above 30 give 30 factors.
std::vector<int> overview_factor_list(unsigned levels) {
  std::vector<int> factors;
  for (unsigned i = 1; i <= levels && i < 31; ++i) factors.push_back(1 << i);
  return factors;
}

// Looks at each "-co" followed by a value and steps over that value. A trailing "-co" with nothing
// after it is skipped. Every matching value is kept, in order, and ZLEVEL is added only when none
// was named.
std::vector<std::string> tile_open_options(const std::vector<std::string>& tile_args) {
  std::vector<std::string> out;
  bool zlevel = false;
  for (std::size_t i = 0; i + 1 < tile_args.size(); ++i) {
    if (tile_args[i] != "-co") continue;
    const std::string& value = tile_args[++i];
    for (std::string_view key : {"TILE_FORMAT=", "QUALITY=", "ZLEVEL=", "DITHER="}) {
      if (!value.starts_with(key)) continue;
      out.push_back(value);
      zlevel = zlevel || key == "ZLEVEL=";
    }
  }
  if (!zlevel) out.push_back("ZLEVEL=" + std::to_string(kPngTileZlevel));
  return out;
}

// The progress sink is copied because the trampoline is handed a plain pointer to it. The dataset
// is closed before the error is checked, so it is closed on failure too.
std::expected<void, std::string> build_overviews(const fs::path& path, const std::vector<int>& factors,
                                                 const std::vector<std::string>& tile_args,
                                                 const ProgressSink& progress) {
  const std::vector<std::string> options = tile_open_options(tile_args);
  std::vector<const char*> open_options;
  for (const auto& o : options) open_options.push_back(o.c_str());
  open_options.push_back(nullptr);
  DatasetPtr dataset(GDALOpenEx(path.c_str(), GDAL_OF_UPDATE | GDAL_OF_RASTER, nullptr, open_options.data(), nullptr));
  if (!dataset) return std::unexpected(gdal_null_pointer_error("GDALOpenEx"));
  ProgressSink sink = progress;
  const CPLErr err = GDALBuildOverviews(handle(dataset), "BILINEAR", static_cast<int>(factors.size()),
                                        const_cast<int*>(factors.data()), 0, nullptr, gdal_progress_trampoline,
                                        &sink);
  dataset.reset();
  if (err != CE_None) return std::unexpected(std::string("GDALBuildOverviews failed"));
  return {};
}

// Uses the processor rule for the worker count.
std::expected<void, std::string> build_coarse_levels(const fs::path& output_path, std::uint8_t seed_zoom,
                                                     std::uint8_t levels, const std::vector<std::string>& tile_args,
                                                     const ProgressSink& progress) {
  return build_coarse_levels(output_path, seed_zoom, levels, tile_args, progress, worker_count(std::nullopt));
}

std::expected<void, std::string> build_coarse_levels(const fs::path& output_path, std::uint8_t seed_zoom,
                                                     std::uint8_t levels, const std::vector<std::string>& tile_args,
                                                     const ProgressSink& progress, std::size_t workers) {
  // Zero levels returns before anything is opened.
  if (levels == 0) return {};
  // ATTACH reads a name beginning "file:" as a URI on our connections; an
  // absolute path never does.
  const fs::path output = fs::absolute(output_path);
  // GDAL builds overviews on one thread: large seed levels are shared out
  // in strips, each built at once in a side file of its own.
  std::vector<std::optional<CoarsePiece>> pieces;
  for (auto& p : plan_coarse_pieces(output, seed_zoom, levels, workers)) pieces.emplace_back(std::move(p));
  // With no strips, a single nullopt piece stands for the whole seed level.
  if (pieces.empty()) pieces.emplace_back(std::nullopt);
  const std::size_t n = pieces.size();

  std::vector<fs::path> sides;
  std::vector<TempFileGuard> guards;
  for (std::size_t i = 0; i < n; ++i) {
    // One side file per piece, with any stale copy removed before seed_side_file creates it.
    sides.push_back(output.string() + ".ostramere." + new_uuid_v4() + ".coarse.mbtiles");
    std::error_code ignored;
    fs::remove(sides.back(), ignored);
    guards.emplace_back(sides.back());
  }
  std::mutex progress_mutex;
  std::vector<double> fractions(n, 0.0);
  std::vector<std::expected<void, std::string>> results(n);
  // Each call writes only its own results[i] and fractions[i]. Progress is the mean under the
  // mutex; example: two pieces at 0.5 and 1.0 report 0.75.
  auto build_piece = [&](std::size_t i) {
    ProgressSink piece_progress = [&, i](double f) {
      std::lock_guard lock(progress_mutex);
      fractions[i] = f;
      double sum = 0;
      for (double v : fractions) sum += v;
      if (progress) progress(sum / static_cast<double>(n));
    };
    if (auto ok = seed_side_file(sides[i], output, seed_zoom, pieces[i]); !ok) {
      results[i] = ok;
      return;
    }
    results[i] = build_overviews(sides[i], overview_factor_list(levels), tile_args, piece_progress);
  };
  std::vector<std::thread> threads;
  // Pieces from 1 on get threads, and a piece whose thread cannot start runs here instead. Piece 0
  // always runs on the calling thread, and every thread is joined before the results are read.
  for (std::size_t i = 1; i < n; ++i) {
    try {
      threads.emplace_back(build_piece, i);
    } catch (const std::system_error&) {
      build_piece(i);
    }
  }
  build_piece(0);
  for (auto& t : threads) t.join();
  // The first failure in piece order is returned and nothing is copied back.
  for (const auto& r : results) {
    if (!r) return r;
  }
  return copy_back(sides, pieces, output, seed_zoom, levels);
}

// Works from max_zoom − 1 down to min_zoom, so a zoom filled in one pass can be the source for the
// next. Zooms that hold tiles are left as they are, and nothing is filled when min_zoom ≥
// max_zoom.
std::expected<void, std::string> fill_missing_levels(const fs::path& output_path, std::uint8_t min_zoom,
                                                     std::uint8_t max_zoom, const std::vector<std::string>& tile_args) {
  const fs::path output = fs::absolute(output_path);
  for (int zoom = static_cast<int>(max_zoom) - 1; zoom >= static_cast<int>(min_zoom); --zoom) {
    std::optional<TileRange> source;
    unsigned source_zoom = static_cast<unsigned>(zoom);
    {
      auto conn = sqlite::open_owned(output);
      if (!conn) return std::unexpected(text_of(conn.error()));
      auto own = level_range(*conn, static_cast<unsigned>(zoom));
      if (!own) return std::unexpected(own.error());
      if (*own) continue;
      // Searches upward for the nearest finer zoom with tiles, up to max_zoom.
      while (!source && source_zoom < max_zoom) {
        auto finer = level_range(*conn, ++source_zoom);
        if (!finer) return std::unexpected(finer.error());
        source = *finer;
      }
    }
    // Reached only when no zoom above this one, up to max_zoom, holds tiles.
    if (!source) return std::unexpected(fmt::format("zoom {} holds no tiles", static_cast<int>(max_zoom)));
    if (auto filled = fill_level(output, source_zoom, *source, static_cast<unsigned>(zoom), tile_args); !filled) {
      return filled;
    }
  }
  auto conn = sqlite::open_owned(output);
  if (!conn) return std::unexpected(text_of(conn.error()));
  // minzoom is set even when no zoom needed filling.
  if (auto ok = run(*conn, "DELETE FROM metadata WHERE name = 'minzoom'"); !ok) return ok;
  return run(*conn, "INSERT INTO metadata (name, value) VALUES ('minzoom', ?1)", {{1, std::to_string(min_zoom)}});
}

}  // namespace ostramere
