// The full-text index of a GeoPackage's features, kept in an in-memory
// database attached to the GeoPackage's own connection as "idx", so the file
// itself is never written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/gpkg/layer_info.h"
#include "core/sqlite/sqlite.h"
#include "core/gpkg/srs.h"

namespace ostramere {

inline constexpr const char* kCreateSearchTableSql =
    "CREATE VIRTUAL TABLE idx.fts USING fts5(table_name UNINDEXED, fid UNINDEXED, lon UNINDEXED, lat UNINDEXED, "
    "title, body, tokenize='unicode61 remove_diacritics 2')";

// Layers above this many features are not indexed when a GeoPackage opens.
inline constexpr std::uint64_t kSearchIndexFeatureLimit = 200000;

// One row of the index as read from a layer.
struct SearchEntry {
  std::int64_t fid = 0;
  std::optional<double> lon;
  std::optional<double> lat;
  std::optional<std::string> title;
  std::string body;
};

// Moves a batch of positions to WGS 84 in place; false when it cannot.
using SearchToWgs84 = std::function<bool(std::span<double> x, std::span<double> y)>;
// Stores one batch of entries; called between batches of reading, so a
// writer may take its own lock for each batch alone.
using SearchSink = std::function<Status(std::span<const SearchEntry>)>;

struct SearchFillLimits {
  // The whole read's allowance on the read connection.
  std::chrono::milliseconds time{30'000};
  // More rows than this fail the fill (a view that multiplies rows); none
  // for no cap.
  std::optional<std::uint64_t> max_rows;
};

// Reads one layer's search entries from `read` in batches and hands each to
// `sink`; the number of rows read. `to_wgs84` is set when the layer's
// positions need a transform to WGS 84 (the layer's system was resolved).
// An exhausted budget names the table; entries already handed over stay
// with the sink.
Result<std::uint64_t> read_search_entries(sqlite::Connection& read, const LayerInfo& layer,
                                          const SearchToWgs84* to_wgs84, const SearchSink& sink,
                                          const SearchFillLimits& limits = {});

// Writes entries of `table` to idx.fts on `conn` in one transaction.
Status insert_search_entries(sqlite::Connection& conn, std::string_view table, std::span<const SearchEntry> entries);

// Removes every entry of `table` from idx.fts (after a failed fill).
Status remove_search_entries(sqlite::Connection& conn, std::string_view table);

// Reads a layer from `read` and writes its entries to idx.fts on `write`
// (both may be the same connection); nothing of the layer stays in the index
// when it fails. crs is the layer's system when its positions need a
// transform to WGS 84. The caller owns both connections for the whole fill.
Result<std::uint64_t> index_layer_for_search(sqlite::Connection& read, sqlite::Connection& write,
                                             const LayerInfo& layer, const ResolvedCrs* crs,
                                             const SearchFillLimits& limits = {});

}  // namespace ostramere
