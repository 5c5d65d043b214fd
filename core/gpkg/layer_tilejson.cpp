#include "core/gpkg/layer_tilejson.h"

#include <cmath>

#include "core/base/text.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/sqlite/sqlite.h"
#include "core/gdal/transform.h"

namespace ostramere {

namespace {

// The R*Tree's extent in WGS 84; none whenever any step fails.
std::optional<std::array<double, 4>> rtree_bounds(const Gpkg& gpkg, const LayerInfo& layer) {
  auto conn = gpkg.read();
  if (!conn) return std::nullopt;
  // The aggregate covers the whole tree. On an empty tree MIN and MAX give NULL, which the type
  // test below turns into no bounds.
  auto stmt = (*conn)->prepare("SELECT MIN(minx), MIN(miny), MAX(maxx), MAX(maxy) FROM " +
                            sqlite::quote_identifier(*layer.rtree_table));
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  std::array<double, 4> extent{};
  for (int i = 0; i < 4; ++i) {
    const int type = stmt->column_type(i);
    // A NULL or text cell gives no bounds rather than a made-up zero.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
    extent[i] = stmt->column_double(i);
    if (std::isnan(extent[i])) return std::nullopt;
  }
  // A WGS 84 layer's tree is already in longitude and latitude, so no transform is needed.
  if (layer.wgs84) return extent;
  if (!layer.srs_id) return std::nullopt;
  return gpkg.crs_table().with_crs(layer.srs_id, [&](const ResolvedCrs* crs) -> std::optional<BoundingBox> {
    // A system the CRS table cannot resolve gives no bounds, and the caller then reports
    // kWorldBounds.
    if (!crs) return std::nullopt;
    return transform_bounds(crs->to_wgs84_handle(), extent);
  });
}

}  // namespace

Result<LayerTileJson> build_layer_tilejson(const Gpkg& gpkg, const LayerInfo& layer) {
  LayerTileJson out;
  out.source = layer.source;
  out.table = layer.table;
  if (layer.bounds) {
    out.bounds = *layer.bounds;
  } else if (layer.rtree_table) {
    // A failed lookup is not an error; it gives the world. With neither catalogue bounds nor an
    // R*Tree, the default kWorldBounds of LayerTileJson stays.
    out.bounds = rtree_bounds(gpkg, layer).value_or(kWorldBounds);
  }
  out.minzoom = layer.min_zoom;
  out.maxzoom = kLayerMaxZoom;
  out.geometry_type = layer.geometry_type;
  for (const auto& c : layer.text_columns) {
    // These two text columns are never offered as label fields.
    if (c == "custom_attributes" || c == "thumbnail_base64") continue;
    out.fields.push_back(c);
  }
  return out;
}

bool is_numeric_declared_type(std::string_view declared_type) {
  const std::string type = ascii_upper(declared_type);
  // This is a substring test on the upper-cased type. For example, "DECIMAL(10,2)" matches "DEC"
  // and "double precision" matches "DOUB", while "TEXT", "BLOB" and an empty declared type match
  // nothing.
  for (std::string_view part : {"INT", "REAL", "FLOA", "DOUB", "NUM", "DEC", "BOOL"}) {
    if (type.find(part) != std::string::npos) return true;
  }
  return false;
}

Result<std::vector<std::pair<std::string, bool>>> numeric_columns(const Gpkg& gpkg, std::string_view table) {
  const LayerInfo* layer = find_layer(gpkg.layers(), table);
  if (!layer) return fail(CoreError::not_found("Unknown table " + std::string(table)));
  OST_TRY(auto conn, gpkg.read());
  OST_TRY(auto stmt, conn->prepare("PRAGMA table_info(" + sqlite::quote_identifier(layer->table) + ")"));
  std::vector<std::pair<std::string, bool>> out;
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    // In table_info rows, column 1 is the name and column 2 is the declared type.
    std::string name = stmt.column_text(1);
    // For a table without an integer key fid_column is "rowid", so only a column of exactly that
    // name is skipped.
    if (name == layer->fid_column || (layer->geometry_column && name == *layer->geometry_column)) continue;
    const bool numeric = is_numeric_declared_type(stmt.column_text(2));
    out.emplace_back(std::move(name), numeric);
  }
  return out;
}

}  // namespace ostramere
