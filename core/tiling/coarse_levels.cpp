#include "core/tiling/coarse_levels.h"

#include <variant>

#include <gdal.h>

#include "core/base/uuid.h"
#include "core/base/temp_files.h"
#include "core/gdal/gdal_handles.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMbtilesSchema =
    "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
    "CREATE TABLE metadata (name TEXT, value TEXT);"
    "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
    "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);";

// SQLite's own message, without the "Database error: " frame.
std::string text_of(const CoreError& error) { return error.detail(); }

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
    if (!*row) return {};
  }
}

std::expected<void, std::string> seed_side_file(const fs::path& side, const fs::path& output, std::uint8_t seed) {
  auto conn = sqlite::open_owned(side);
  if (!conn) return std::unexpected(text_of(conn.error()));
  if (auto ok = conn->exec(kMbtilesSchema); !ok) return std::unexpected(text_of(ok.error()));
  if (auto ok = run(*conn, "ATTACH DATABASE ?1 AS src", {{1, output.string()}}); !ok) return ok;
  if (auto ok = run(*conn, "INSERT INTO main.metadata SELECT name, value FROM src.metadata WHERE name NOT IN ('minzoom', 'maxzoom');");
      !ok) {
    return ok;
  }
  const std::string seed_text = std::to_string(seed);
  if (auto ok = run(*conn, "INSERT INTO main.metadata (name, value) VALUES ('minzoom', ?1), ('maxzoom', ?1)",
                    {{1, seed_text}});
      !ok) {
    return ok;
  }
  if (auto ok = run(*conn,
                    "INSERT INTO main.tiles SELECT zoom_level, tile_column, tile_row, tile_data FROM src.tiles "
                    "WHERE zoom_level = ?1",
                    {{1, std::int64_t{seed}}});
      !ok) {
    return ok;
  }
  return run(*conn, "DETACH DATABASE src;");
}

std::expected<void, std::string> copy_back(const fs::path& side, const fs::path& output, std::uint8_t seed,
                                           std::uint8_t levels) {
  auto conn = sqlite::open_owned(output);
  if (!conn) return std::unexpected(text_of(conn.error()));
  if (auto ok = conn->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"); !ok) {
    return std::unexpected(text_of(ok.error()));
  }
  if (auto ok = run(*conn, "ATTACH DATABASE ?1 AS coarse", {{1, side.string()}}); !ok) return ok;
  if (auto ok = run(*conn,
                    "INSERT OR IGNORE INTO main.tiles SELECT zoom_level, tile_column, tile_row, tile_data "
                    "FROM coarse.tiles WHERE zoom_level < ?1",
                    {{1, std::int64_t{seed}}});
      !ok) {
    return ok;
  }
  if (auto ok = run(*conn, "DETACH DATABASE coarse;"); !ok) return ok;
  if (auto ok = run(*conn, "DELETE FROM metadata WHERE name = 'minzoom'"); !ok) return ok;
  return run(*conn, "INSERT INTO metadata (name, value) VALUES ('minzoom', ?1)",
             {{1, std::to_string(static_cast<int>(seed) - static_cast<int>(levels))}});
}

}  // namespace

std::vector<int> overview_factor_list(unsigned levels) {
  std::vector<int> factors;
  for (unsigned i = 1; i <= levels && i < 31; ++i) factors.push_back(1 << i);
  return factors;
}

std::expected<void, std::string> build_overviews(const fs::path& path, const std::vector<int>& factors,
                                                 const ProgressSink& progress) {
  const std::string zlevel = "ZLEVEL=" + std::to_string(kPngTileZlevel);
  const char* open_options[] = {zlevel.c_str(), nullptr};
  DatasetPtr dataset(GDALOpenEx(path.c_str(), GDAL_OF_UPDATE | GDAL_OF_RASTER, nullptr, open_options, nullptr));
  if (!dataset) return std::unexpected(gdal_null_pointer_error("GDALOpenEx"));
  ProgressSink sink = progress;
  const CPLErr err = GDALBuildOverviews(handle(dataset), "BILINEAR", static_cast<int>(factors.size()),
                                        const_cast<int*>(factors.data()), 0, nullptr, gdal_progress_trampoline,
                                        &sink);
  dataset.reset();
  if (err != CE_None) return std::unexpected(std::string("GDALBuildOverviews failed"));
  return {};
}

std::expected<void, std::string> build_coarse_levels(const fs::path& output_path, std::uint8_t seed_zoom,
                                                     std::uint8_t levels, const ProgressSink& progress) {
  if (levels == 0) return {};
  // ATTACH reads a name beginning "file:" as a URI on our connections; an
  // absolute path never does.
  const fs::path output = fs::absolute(output_path);
  const fs::path side = output.string() + ".ostramere." + new_uuid_v4() + ".coarse.mbtiles";
  std::error_code ignored;
  fs::remove(side, ignored);
  TempFileGuard guard(side);
  if (auto ok = seed_side_file(side, output, seed_zoom); !ok) return ok;
  if (auto ok = build_overviews(side, overview_factor_list(levels), progress); !ok) return ok;
  return copy_back(side, output, seed_zoom, levels);
}

}  // namespace ostramere
