// The layer catalogue of a GeoPackage: every table of gpkg_contents
// described once, with its coordinate system resolved, when the file opens.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/gpkg/layer_info.h"
#include "core/sqlite/sqlite.h"
#include "core/gpkg/srs.h"

namespace ostramere {

struct LayerCatalogue {
  std::vector<LayerInfo> layers;
  // The systems that need a transform to WGS 84, by srs_id.
  std::map<std::int64_t, ResolvedCrs> crs;
};

// Reads the catalogue in table-name order. Fails only when gpkg_contents
// cannot be read or a table's columns cannot be listed.
Result<LayerCatalogue> read_layer_catalogue(const sqlite::Connection& conn, const std::string& source);

}  // namespace ostramere
