// The layer catalogue of a GeoPackage: every table of gpkg_contents
// described once, with its coordinate system resolved, when the file opens.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// What the opener of a GeoPackage adds from conventions the generic reader
// does not know (the survey app's registry of layers): one step per table,
// once its columns and attribute keys are read, and one over the whole list.
class LayerEnricher {
 public:
  virtual ~LayerEnricher() = default;
  virtual void enrich(const sqlite::Connection& conn, LayerInfo& layer) = 0;
  virtual void finish(std::vector<LayerInfo>& layers) = 0;
};
// Makes the enricher of one file (it may read the file first); empty: none.
using LayerEnrichment = std::function<std::unique_ptr<LayerEnricher>(const sqlite::Connection&)>;

// The table's columns in table order, its integer key as `fid_column`
// ("rowid" when it has none) and its text columns, from `layer.table`.
Status read_table_columns(const sqlite::Connection& conn, LayerTable& layer);

// Reads the catalogue in table-name order. Fails only when gpkg_contents
// cannot be read or a table's columns cannot be listed.
Result<LayerCatalogue> read_layer_catalogue(const sqlite::Connection& conn, const std::string& source,
                                            const LayerEnrichment& enrichment = {});

}  // namespace ostramere
