// A GeoPackage opened read-only: its layer catalogue and CRS table, built once
// at opening, and the doors to the file. Ordinary reads (tiles, identify,
// pages, rows, checks, media, statistics) lease a connection of their own
// from a small pool; the search index lives on one further connection, which
// only search statements and index writes take. The file is never written.
//
// Locks, all private: the search connection, the CRS table, the page totals,
// the set of indexed tables and the index fill each have their own. Order:
// index fill, then search connection, then CRS table; the others are taken
// alone. An index fill holds its read lease while it takes the search
// connection for one batch; nothing takes a lease while holding the search
// connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/error.h"
#include "core/base/guarded.h"
#include "core/gpkg/layer_catalogue.h"
#include "core/gpkg/layer_info.h"
#include "core/gpkg/read_pool.h"
#include "core/gpkg/srs.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

// (table, filter column, filter text) of an attribute page's total.
using RowTotalKey = std::tuple<std::string, std::string, std::string>;

// The totals of attribute pages, counted once per key: the file never
// changes, so a total stays right for the life of the GeoPackage.
class RowTotals {
 public:
  std::optional<std::uint64_t> find(const RowTotalKey& key) const;
  void keep(const RowTotalKey& key, std::uint64_t total) const;
  void forget_all() const;

 private:
  Guarded<std::map<RowTotalKey, std::uint64_t>> totals_;
};

class Gpkg {
 public:
  // What open_gpkg hands over; `search` already holds the filled index.
  Gpkg(std::filesystem::path path, std::string source, sqlite::Connection search, ReadPool reads,
       LayerCatalogue catalogue, std::set<std::string> indexed);
  Gpkg(const Gpkg&) = delete;
  Gpkg& operator=(const Gpkg&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& source() const { return source_; }
  // The catalogue in table-name order; never changes after opening.
  const std::vector<LayerInfo>& layers() const { return layers_; }
  const CrsTable& crs_table() const { return crs_table_; }
  const RowTotals& row_totals() const { return row_totals_; }

  // A read connection for the caller alone, given back when the lease ends.
  // Every read of the file's own tables goes through one.
  Result<ReadPool::Lease> read() const { return reads_.acquire(); }

  // The connection that holds the search index ("idx" attached): search
  // statements and index writes only, each for one statement or one batch.
  using SearchConnection = Guarded<sqlite::Connection>::Lock;
  SearchConnection search_connection() const { return search_.lock(); }

  // True when the table's rows are in the search index.
  bool indexed(std::string_view table) const;
  // Runs `fill` for a table not in the index yet and records the table when
  // it succeeds; 0 without running it when the table is there already. One
  // fill runs at a time, from the check to the recording, so two requests
  // never fill one table twice.
  Result<std::uint64_t> index_once(const std::string& table,
                                   const std::function<Result<std::uint64_t>()>& fill);

 private:
  std::filesystem::path path_;
  std::string source_;
  Guarded<sqlite::Connection> search_;
  ReadPool reads_;
  std::vector<LayerInfo> layers_;
  CrsTable crs_table_;
  RowTotals row_totals_;
  Guarded<std::set<std::string>> indexed_;
  std::mutex filling_;
};

// One read-only connection to a GeoPackage file: opened through the one door for files from outside
// (read-only, hardened, within a read budget), gpb_center_x and gpb_center_y registered. Every connection to a
// GeoPackage is opened here.
Result<sqlite::Connection> open_read_connection(const std::filesystem::path& path);

// Registers gpb_center_x and gpb_center_y (deterministic, innocuous).
Status register_gpkg_functions(sqlite3* db);

// Opens a GeoPackage read-only under a source name, builds its catalogue and,
// when asked, fills the search index with every layer of at most 200,000
// features (registry tables left out). `enrichment` adds what the caller
// knows of the file's tables (see LayerEnricher).
Result<std::shared_ptr<Gpkg>> open_gpkg(const std::filesystem::path& path, const std::string& source,
                                        bool build_index, const LayerEnrichment& enrichment = {});

// For a GeoPackage about to be handed to GDAL, which reads it without any
// bound: counts the rows of every view its contents name under the read
// budget, and fails with the budget's error for one that does not end.
// Anything but an SQLite file passes untouched.
Status probe_gpkg_views(const std::filesystem::path& path);

// True when the table's rows are in the search index.
bool lookup_locked(const Gpkg& gpkg, std::string_view table);

// The system whose transform a layer's search positions need: none for WGS 84
// layers and layers without srs_id (CrsTable::with_crs also gives none for a
// system that was not resolved).
std::optional<std::int64_t> search_srs_id(const LayerCrs& layer);

}  // namespace ostramere
