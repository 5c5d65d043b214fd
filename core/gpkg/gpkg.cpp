/*
 * Opens a GeoPackage for reading and holds the state its readers share. open_gpkg checks for
 * gpkg_contents, attaches an in-memory database named idx, reads the layer catalogue, creates the
 * search table and, if asked, indexes each eligible layer on the opening connection. That
 * connection becomes the search connection, and new read connections come from a pool. Every
 * connection this file opens registers the SQL functions gpb_center_x, gpb_center_y and
 * attr_value. Gpkg records which tables are indexed, and index_once serialises later fills;
 * RowTotals caches counts by key.
 */
#include "core/gpkg/gpkg.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/geom/geometry.h"
#include "core/json/json_value.h"
#include "core/gpkg/layer_catalogue.h"
#include "core/base/log.h"
#include "core/gpkg/search_index.h"
#include "core/sqlite/read_budget.h"

namespace ostramere {

namespace {

const char* kLogTarget = "ostramere_core::gpkg";

// X picks the x or y of the envelope's centre, so one body serves both SQL functions.
template <bool X>
void gpb_center(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_BLOB) {
    sqlite3_result_error(ctx, X ? "gpb_center_x expects a blob" : "gpb_center_y expects a blob", -1);
    return;
  }
  const void* data = sqlite3_value_blob(argv[0]);
  auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  // A zero-length blob can give a null pointer, so the size is forced to 0 in that case.
  auto centre = geom::gpkg_blob_envelope_center({static_cast<const char*>(data), data ? size : 0});
  // A blob with no readable envelope gives NULL, not an SQL error.
  if (!centre) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_double(ctx, X ? centre->first : centre->second);
}

// attr_value(json, key): one custom attribute as the feature's row shows it.
// The key is compared after JSON unescaping ("h\u00f6jd" is "höjd"), which
// a JSON path in SQLite's own functions does not do; a damaged or too deeply
// nested text answers NULL, so one bad row never fails a page.
void attr_value(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // Wrong argument types give NULL, not an error, so a query never fails on one row.
  if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    sqlite3_result_null(ctx);
    return;
  }
  // The lengths come from sqlite3_value_bytes, read after the text pointer, so the bytes are taken
  // in full and not cut at a NUL.
  std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                        static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  std::string key(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                  static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
  auto parsed = json::parse_bounded(text);
  if (!parsed || !parsed->is_object()) {
    sqlite3_result_null(ctx);
    return;
  }
  auto it = parsed->find(key);
  if (it == parsed->end() || it->is_null()) {
    sqlite3_result_null(ctx);
  } else if (it->is_boolean()) {
    sqlite3_result_int(ctx, it->get<bool>() ? 1 : 0);
  } else if (it->is_number_integer()) {
    // Example: the unsigned 18446744073709551615 does not fit int64 and is returned as the double
    // ≈ 1.8e19.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      sqlite3_result_double(ctx, it->get<double>());
    } else {
      sqlite3_result_int64(ctx, it->get<std::int64_t>());
    }
  } else if (it->is_number()) {
    sqlite3_result_double(ctx, it->get<double>());
  } else if (it->is_string()) {
    const auto& value = it->get_ref<const std::string&>();
    // SQLITE_TRANSIENT makes SQLite copy the text, because `parsed` and `value` die when the
    // function returns.
    sqlite3_result_text64(ctx, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    // Arrays and objects come back as their JSON text.
    std::string value = json::write(*it);
    sqlite3_result_text64(ctx, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
}

// A duration as a number with its unit ("850µs", "12.5ms", "1.2s").
std::string elapsed_text(std::chrono::steady_clock::duration d) {
  double us = std::chrono::duration<double, std::micro>(d).count();
  char buf[32];
  // %.3g and %.4g keep 3 or 4 significant digits. For example, 12500 µs prints as "12.5ms" and
  // 1200000 µs as "1.2s".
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

std::optional<std::uint64_t> RowTotals::find(const RowTotalKey& key) const {
  return totals_.with([&](const auto& totals) -> std::optional<std::uint64_t> {
    auto it = totals.find(key);
    if (it == totals.end()) return std::nullopt;
    return it->second;
  });
}

void RowTotals::keep(const RowTotalKey& key, std::uint64_t total) const {
  // emplace keeps the first total stored for a key; a later keep with the same key does not
  // overwrite it.
  totals_.with([&](auto& totals) { totals.emplace(key, total); });
}

void RowTotals::forget_all() const {
  totals_.with([](auto& totals) { totals.clear(); });
}

Gpkg::Gpkg(std::filesystem::path path, std::string source, sqlite::Connection search, ReadPool reads,
           LayerCatalogue catalogue, std::set<std::string> indexed)
    : path_(std::move(path)),
      source_(std::move(source)),
      search_(std::move(search)),
      reads_(std::move(reads)),
      layers_(std::move(catalogue.layers)),
      indexed_(std::move(indexed)) {
  crs_table_.fill(std::move(catalogue.crs));
}

bool Gpkg::indexed(std::string_view table) const {
  return indexed_.with([&](const auto& tables) { return tables.contains(std::string(table)); });
}

Result<std::uint64_t> Gpkg::index_once(const std::string& table,
                                       const std::function<Result<std::uint64_t>()>& fill) {
  // The check comes after the lock, so two callers for one table fill it only once, and the second
  // gets 0.
  std::lock_guard filling(filling_);
  if (indexed(table)) return 0;
  OST_TRY(std::uint64_t added, fill());
  // A table is marked only after its fill succeeds, so a failed fill leaves it unmarked and a
  // later call tries again.
  indexed_.with([&](auto& tables) { tables.insert(table); });
  return added;
}

Status register_gpkg_functions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(db, "gpb_center_x", 1, flags, nullptr, gpb_center<true>, nullptr, nullptr,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "gpb_center_y", 1, flags, nullptr, gpb_center<false>, nullptr, nullptr,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "attr_value", 2, flags, nullptr, attr_value, nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
    // If any of the three registrations fails, the connection is given up with SQLite's error.
    return fail(sqlite::db_error(db));
  }
  return {};
}

Result<sqlite::Connection> open_read_connection(const std::filesystem::path& path) {
  // Read-write for the connection so an attached in-memory database (the
  // search index) is writable; the file itself is opened read-only.
  OST_TRY(auto conn, sqlite::open_untrusted(path, {.writable_attachments = true}));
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
    // Without gpkg_contents the file is rejected before anything is attached or read.
    if (!row || stmt.column_int64(0) == 0) {
      return fail(path.string() + " is not a GeoPackage (no gpkg_contents table)");
    }
  }
  // The search index lives in this in-memory database, so it is built anew on each open.
  OST_CHECK(conn.exec("ATTACH DATABASE ':memory:' AS idx"));
  OST_TRY(auto catalogue, read_layer_catalogue(conn, source, enrichment));
  OST_CHECK(conn.exec(kCreateSearchTableSql));

  std::set<std::string> indexed;
  if (build_index) {
    for (auto& layer : catalogue.layers) {
      // Layers above kSearchIndexFeatureLimit and survey registry tables are not indexed at open.
      if (layer.feature_count > kSearchIndexFeatureLimit || is_registry_table(layer.table)) continue;
      auto started = std::chrono::steady_clock::now();
      // Nothing else sees the catalogue yet: its systems are read without a lock.
      const ResolvedCrs* crs = nullptr;
      if (auto id = search_srs_id(layer)) {
        if (auto it = catalogue.crs.find(*id); it != catalogue.crs.end()) crs = &it->second;
      }
      auto added = index_layer_for_search(conn, conn, layer, crs);
      // A layer that fails to index is logged and left unmarked; the open still succeeds.
      if (added) {
        layer.search_indexed = true;
        indexed.insert(layer.table);
        log->debug("search index {}: {} rows in {}", layer.table, *added,
                   elapsed_text(std::chrono::steady_clock::now() - started));
      } else {
        log->warn("search index skipped for {}: {}", layer.table, added.error().text());
      }
    }
  }
  ReadPool reads(
      [path]() -> Result<sqlite::Connection> {
        OST_TRY(auto read, open_read_connection(path));
        OST_CHECK(tune_for_reading(read, read_connection_settings()));
        return read;
      },
      default_read_pool_size());
  return std::make_shared<Gpkg>(path, source, std::move(conn), std::move(reads), std::move(catalogue),
                                std::move(indexed));
}

bool is_sqlite_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  // Files shorter than the 16-byte header, including empty ones, count as not SQLite.
  return in.gcount() == sizeof head && std::string_view(head, sizeof head) == std::string_view("SQLite format 3\0", 16);
}

Status probe_gpkg_views(const std::filesystem::path& path) {
  // Files that are not SQLite pass here and are left to other checks.
  if (!is_sqlite_file(path)) return {};
  auto conn = sqlite::open_untrusted(path);
  // A file SQLite cannot open is GDAL's to judge and word.
  if (!conn) return {};
  auto stmt = conn->prepare(
      "SELECT c.table_name FROM gpkg_contents c JOIN sqlite_master m ON m.name = c.table_name AND m.type = 'view'");
  if (!stmt) return {};
  std::vector<std::string> views;
  while (true) {
    auto row = stmt->step();
    // A step error ends the list of views quietly, with the views found so far.
    if (!row || !*row) break;
    if (stmt->column_type(0) == SQLITE_TEXT) views.push_back(stmt->column_text(0));
  }
  for (const auto& view : views) {
    auto count = conn->prepare("SELECT COUNT(*) FROM " + sqlite::quote_identifier(view));
    if (!count) continue;
    sqlite::BudgetScope budget(*conn, sqlite::table_label(view));
    auto row = count->step();
    // Only a Limit error from counting a view is reported; every other failure is ignored.
    if (!row && row.error().kind() == CoreError::Kind::Limit) return fail(row.error());
  }
  return {};
}

bool lookup_locked(const Gpkg& gpkg, std::string_view table) { return gpkg.indexed(table); }

std::optional<std::int64_t> search_srs_id(const LayerCrs& layer) {
  // A WGS 84 layer gets no system id, so it is indexed with a null system.
  if (layer.wgs84) return std::nullopt;
  return layer.srs_id;
}

}  // namespace ostramere
