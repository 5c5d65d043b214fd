// A GeoPackage opened read-only: one hardened connection with the in-memory
// search database "idx" attached, a pool of read connections for everything
// else, the layer catalogue and the CRS table built once at opening, and the
// caches later readers add to. The file is never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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
#include "core/sqlite/sqlite.h"
#include "core/gpkg/srs.h"

namespace ostramere {

// (table, filter column, filter text) of an attribute page's total.
using RowTotalKey = std::tuple<std::string, std::string, std::string>;

struct Gpkg {
  std::filesystem::path path;
  std::string source;
  // The connection of the search index (and of the opening): its statements
  // run while this lock is held. Lock order: conn, then crs_table;
  // row_totals and indexed_tables alone.
  Guarded<sqlite::Connection> conn;
  // Tiles, identify, attribute pages and single rows read through these, one
  // connection per reader, so they never wait for one another or for a
  // search. A lease is never held while a lock below is taken for long.
  ReadPool reads;
  // Built at opening and never changed afterwards.
  std::vector<LayerInfo> layers;
  CrsTable crs_table;
  Guarded<std::map<RowTotalKey, std::uint64_t>> row_totals;
  Guarded<std::set<std::string>> indexed_tables;
  // Held by one layer's fill of the search index from its check to its
  // recording, so two requests never fill one layer twice. The fill reads
  // through a lease and takes `conn` for one batch of writes at a time, so
  // nothing else waits for a whole layer. Lock order: indexing, then conn.
  std::mutex indexing;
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
std::optional<std::int64_t> search_srs_id(const LayerInfo& layer);

}  // namespace ostramere
