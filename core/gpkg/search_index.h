// The full-text index of a GeoPackage's features, kept in an in-memory
// database attached to the GeoPackage's own connection as "idx", so the file
// itself is never written.
#pragma once

#include <cstdint>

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

// Adds one layer's features to idx.fts in one statement; the number of rows
// added. crs is the layer's system when its positions need a transform to
// WGS 84. The caller holds the connection's lock for the whole fill.
Result<std::uint64_t> index_layer_for_search(sqlite::Connection& conn, const LayerInfo& layer, const ResolvedCrs* crs);

}  // namespace ostramere
