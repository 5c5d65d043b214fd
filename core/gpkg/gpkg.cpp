#include "core/gpkg/gpkg.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/geom/geometry.h"
#include "core/gpkg/layer_catalogue.h"
#include "core/base/log.h"
#include "core/gpkg/search_index.h"

namespace ostramere {

namespace {

const char* kLogTarget = "ostramere_core::gpkg";

template <bool X>
void gpb_center(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_BLOB) {
    sqlite3_result_error(ctx, X ? "gpb_center_x expects a blob" : "gpb_center_y expects a blob", -1);
    return;
  }
  const void* data = sqlite3_value_blob(argv[0]);
  auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  auto centre = geom::gpkg_blob_envelope_center({static_cast<const char*>(data), data ? size : 0});
  if (!centre) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_double(ctx, X ? centre->first : centre->second);
}

// A duration as a number with its unit ("850µs", "12.5ms", "1.2s").
std::string elapsed_text(std::chrono::steady_clock::duration d) {
  double us = std::chrono::duration<double, std::micro>(d).count();
  char buf[32];
  if (us < 1000) {
    std::snprintf(buf, sizeof buf, "%.3gµs", us);
  } else if (us < 1e6) {
    std::snprintf(buf, sizeof buf, "%.4gms", us / 1000);
  } else {
    std::snprintf(buf, sizeof buf, "%.4gs", us / 1e6);
  }
  return buf;
}

bool is_registry_table(std::string_view table) {
  return std::find(kSurveyRegistryTables.begin(), kSurveyRegistryTables.end(), table) != kSurveyRegistryTables.end();
}

}  // namespace

std::string gpkg_uri(const std::filesystem::path& path) {
  std::string text = path.string();
  // "file://x" would read x as a host name: keep one leading slash.
  while (text.starts_with("//")) text.erase(0, 1);
  // Read-only at the file: SQLite never writes it, whatever the file holds.
  return "file:" + sqlite::escape_uri_path(text) + "?mode=ro";
}

Status register_gpkg_functions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(db, "gpb_center_x", 1, flags, nullptr, gpb_center<true>, nullptr, nullptr,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "gpb_center_y", 1, flags, nullptr, gpb_center<false>, nullptr, nullptr,
                                 nullptr) != SQLITE_OK) {
    return fail(sqlite::db_error(db));
  }
  return {};
}

Result<sqlite::Connection> open_read_connection(const std::filesystem::path& path) {
  // READWRITE for the connection so an attached in-memory database is
  // writable; the file itself is opened with mode=ro in the URI.
  OST_TRY(auto conn, sqlite::open(gpkg_uri(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
  OST_CHECK(sqlite::harden(conn.get()));
  OST_CHECK(register_gpkg_functions(conn.get()));
  return conn;
}

Result<std::shared_ptr<Gpkg>> open_gpkg(const std::filesystem::path& path, const std::string& source,
                                        bool build_index, const LayerEnrichment& enrichment) {
  auto log = log::get(kLogTarget);
  OST_TRY(auto conn, open_read_connection(path));
  {
    OST_TRY(auto stmt, conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='gpkg_contents'"));
    OST_TRY(bool row, stmt.step());
    if (!row || stmt.column_int64(0) == 0) {
      return fail(path.string() + " is not a GeoPackage (no gpkg_contents table)");
    }
  }
  OST_CHECK(conn.exec("ATTACH DATABASE ':memory:' AS idx"));
  OST_TRY(auto catalogue, read_layer_catalogue(conn, source, enrichment));
  OST_CHECK(conn.exec(kCreateSearchTableSql));

  auto gpkg = std::make_shared<Gpkg>();
  gpkg->path = path;
  gpkg->source = source;
  gpkg->reads = ReadPool(
      [path]() -> Result<sqlite::Connection> {
        OST_TRY(auto read, open_read_connection(path));
        OST_CHECK(tune_for_reading(read, read_connection_settings()));
        return read;
      },
      default_read_pool_size());
  gpkg->layers = std::move(catalogue.layers);
  gpkg->crs_table.entries = std::move(catalogue.crs);

  if (build_index) {
    std::set<std::string> indexed;
    for (auto& layer : gpkg->layers) {
      if (layer.feature_count > kSearchIndexFeatureLimit || is_registry_table(layer.table)) continue;
      const ResolvedCrs* crs = search_crs_for(gpkg->crs_table, layer);
      auto started = std::chrono::steady_clock::now();
      auto added = index_layer_for_search(conn, layer, crs);
      if (added) {
        layer.search_indexed = true;
        indexed.insert(layer.table);
        log->debug("search index {}: {} rows in {}", layer.table, *added,
                   elapsed_text(std::chrono::steady_clock::now() - started));
      } else {
        log->warn("search index skipped for {}: {}", layer.table, added.error().text());
      }
    }
    *gpkg->indexed_tables.lock() = std::move(indexed);
  }
  *gpkg->conn.lock() = std::move(conn);
  return gpkg;
}

bool lookup_locked(const Gpkg& gpkg, std::string_view table) {
  auto tables = gpkg.indexed_tables.lock();
  return tables->contains(std::string(table));
}

const ResolvedCrs* search_crs_for(const CrsTable& table, const LayerInfo& layer) {
  if (layer.wgs84 || !layer.srs_id) return nullptr;
  auto it = table.entries.find(*layer.srs_id);
  return it == table.entries.end() ? nullptr : &it->second;
}

}  // namespace ostramere
