/*
 * Builds the layer catalogue of a GeoPackage from an open connection. read_layer_catalogue reads
 * gpkg_contents joined to gpkg_geometry_columns, then resolves each distinct srs_id once against
 * gpkg_spatial_ref_sys. Each table, under its own read budget, then gets its CRS description and
 * WGS 84 bounds, row count, columns, JSON keys, enricher facts, R*Tree, any missing extent,
 * mapping decision and minimum zoom. describe_crs must run before extent_from_rtree, which reads
 * the wgs84 flag it sets, and find_rtree before both extent_from_rtree and decide_mapping. The
 * systems that need a transform are handed out with the layers.
 */
#include "core/gpkg/layer_catalogue.h"

#include "core/base/text.h"
#include "core/sqlite/sql_columns.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/base/log.h"
#include "core/json/json_value.h"
#include "core/sqlite/read_budget.h"
#include "core/gpkg/min_zoom.h"

namespace ostramere {

namespace {

const char* kLogTarget = "ostramere_core::gpkg";

struct SrsRow {
  std::string srs_name;
  std::string organization;
  std::optional<std::int64_t> organization_coordsys_id;
  std::string definition;
};

struct WgsLike {
  std::string name;
  std::optional<std::string> code;
  std::string units;
};

// Ids -1 and 0 are treated as WGS 84 along with 4326.
bool is_wgs84_id(std::int64_t id) { return id == -1 || id == 0 || id == 4326; }

// A failed prepare or step ends the table with the rows read so far. A row is left out when any
// column cannot be read or srs_id is null; a null name, organization or definition becomes empty
// text, and a null organization_coordsys_id stays empty.
std::map<std::int64_t, SrsRow> read_srs_rows(const sqlite::Connection& conn) {
  std::map<std::int64_t, SrsRow> rows;
  auto stmt = conn.prepare(
      "SELECT srs_id, srs_name, organization, organization_coordsys_id, definition FROM gpkg_spatial_ref_sys");
  if (!stmt) return rows;
  while (true) {
    auto step = stmt->step();
    if (!step || !*step) break;
    auto id = sqlite::read_opt_int(*stmt, 0);
    auto name = sqlite::read_opt_text(*stmt, 1);
    auto org = sqlite::read_opt_text(*stmt, 2);
    auto org_id = sqlite::read_opt_int(*stmt, 3);
    auto def = sqlite::read_opt_text(*stmt, 4);
    if (!id || !*id || !name || !org || !org_id || !def) continue;
    rows[**id] = SrsRow{name->value_or(""), org->value_or(""), *org_id, def->value_or("")};
  }
  return rows;
}

// Four finite numbers, else none: an extent with NaN or infinity would only
// poison the arithmetic that follows.
std::optional<std::array<double, 4>> finite_box(double a, double b, double c, double d) {
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) return std::nullopt;
  return std::array<double, 4>{a, b, c, d};
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

Status read_table_columns(const sqlite::Connection& conn, LayerTable& layer) {
  OST_TRY(auto stmt, conn.prepare("PRAGMA table_info(" + sqlite::quote_identifier(layer.table) + ")"));
  std::vector<std::string> text_like;
  std::optional<std::string> fid;
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    std::string name = stmt.column_text(1);
    std::string type = ascii_upper(stmt.column_text(2));
    std::int64_t pk = stmt.column_int64(5);
    layer.columns.push_back(name);
    if (!fid && pk > 0 && type.find("INT") != std::string::npos) fid = name;
    if (type.find("TEXT") != std::string::npos || type.find("CHAR") != std::string::npos ||
        type.find("CLOB") != std::string::npos) {
      text_like.push_back(name);
    }
  }
  layer.fid_column = fid.value_or("rowid");
  for (const auto& c : text_like) {
    // Thumbnail and child-item columns are left out of the text columns.
    if (is_thumbnail_column(c) || is_child_items_column(layer.columns, c)) continue;
    layer.text_columns.push_back(c);
  }
  return {};
}

namespace {

// The keys as the rows show them: decoded by the same reader as get_row,
// first-seen order, each once.
void read_attr_keys(const sqlite::Connection& conn, LayerTable& layer) {
  // Only text values are read. A row that fails to parse or is not an object is skipped, a failing
  // step ends the scan silently, and empty keys are ignored.
  const std::string j = sqlite::quote_identifier(*layer.json_column);
  auto stmt = conn.prepare("SELECT " + j + " FROM " + sqlite::quote_identifier(layer.table) + " WHERE typeof(" + j +
                           ") = 'text'");
  if (!stmt) return;
  std::set<std::string> seen;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    auto parsed = json::parse_bounded(stmt->column_text(0));
    if (!parsed || !parsed->is_object()) continue;
    for (const auto& [key, value] : parsed->items()) {
      if (!key.empty() && seen.insert(key).second) layer.attr_keys.push_back(key);
    }
  }
}

// One entry per row of gpkg_contents, in table-name order, with what the
// contents and geometry-columns tables say of it.
Result<std::vector<LayerInfo>> read_contents(const sqlite::Connection& conn, const std::string& source) {
  // LEFT JOIN, so tables without a geometry column still appear, with geometry_column empty. Any
  // read error fails the whole catalogue.
  OST_TRY(auto stmt, conn.prepare(
                         "SELECT c.table_name, c.identifier, c.description, c.data_type, c.srs_id, c.min_x, "
                         "c.min_y, c.max_x, c.max_y, g.column_name, g.geometry_type_name FROM gpkg_contents c "
                         "LEFT JOIN gpkg_geometry_columns g ON g.table_name = c.table_name ORDER BY c.table_name"));
  std::vector<LayerInfo> entries;
  while (true) {
    OST_TRY(bool row, stmt.step());
    if (!row) break;
    LayerInfo l;
    l.source = source;
    OST_TRY(l.table, sqlite::read_text(stmt, 0));
    OST_TRY(auto identifier, sqlite::read_opt_text(stmt, 1));
    OST_TRY(auto description, sqlite::read_opt_text(stmt, 2));
    OST_TRY(auto data_type, sqlite::read_opt_text(stmt, 3));
    OST_TRY(l.srs_id, sqlite::read_opt_int(stmt, 4));
    OST_TRY(auto min_x, sqlite::read_opt_real(stmt, 5));
    OST_TRY(auto min_y, sqlite::read_opt_real(stmt, 6));
    OST_TRY(auto max_x, sqlite::read_opt_real(stmt, 7));
    OST_TRY(auto max_y, sqlite::read_opt_real(stmt, 8));
    OST_TRY(l.geometry_column, sqlite::read_opt_text(stmt, 9));
    OST_TRY(l.geometry_type, sqlite::read_opt_text(stmt, 10));
    l.identifier = identifier.value_or("");
    l.description = description.value_or("");
    l.data_type = data_type.value_or("");
    // Bounds are set only when all four extents are present and finite; they start as the native
    // box, and describe_crs replaces them for other systems.
    if (min_x && min_y && max_x && max_y) {
      l.native_bounds = finite_box(*min_x, *min_y, *max_x, *max_y);
      l.bounds = l.native_bounds;
    }
    entries.push_back(std::move(l));
  }
  return entries;
}

// The systems of the catalogue, each resolved once: those that need a
// transform, those that are WGS 84 under another id, and why the others are
// not drawn.
struct ResolvedSystems {
  std::map<std::int64_t, ResolvedCrs> crs;
  std::map<std::int64_t, WgsLike> wgs_like;
  std::map<std::int64_t, std::string> reasons;
};

// Only entries with a geometry column and an srs_id take part, WGS 84 ids are skipped, and
// checking all three maps first resolves each id at most once.
ResolvedSystems resolve_systems(const std::vector<LayerInfo>& entries, const std::map<std::int64_t, SrsRow>& rows) {
  auto log = log::get(kLogTarget);
  ResolvedSystems out;
  for (const auto& l : entries) {
    if (!l.geometry_column || !l.srs_id) continue;
    const std::int64_t id = *l.srs_id;
    if (is_wgs84_id(id) || out.crs.contains(id) || out.wgs_like.contains(id) || out.reasons.contains(id)) continue;
    auto row_it = rows.find(id);
    std::optional<ResolvedCrs> resolved;
    std::string label;
    if (row_it != rows.end()) {
      const SrsRow& r = row_it->second;
      // The code number is organization_coordsys_id, or the srs_id itself when that is null.
      // Example: name "X", organization "EPSG", number 3857 gives the label "X (EPSG:3857)".
      std::int64_t n = r.organization_coordsys_id.value_or(id);
      std::optional<std::string> code_text;
      if (r.organization_coordsys_id && !r.organization.empty()) {
        code_text = r.organization + ":" + std::to_string(*r.organization_coordsys_id);
      }
      resolved = resolve_srs(r.definition, true, n, r.srs_name, code_text);
      label = !r.srs_name.empty() ? r.srs_name + " (" + r.organization + ":" + std::to_string(n) + ")"
                                  : r.organization + ":" + std::to_string(n);
    } else {
      // Without a spatial_ref_sys row, resolution is tried from the id alone, with an empty
      // definition.
      resolved = resolve_srs("", true, id, std::nullopt, std::nullopt);
      label = "srs_id " + std::to_string(id) + ", which has no gpkg_spatial_ref_sys row";
    }
    if (!resolved) {
      out.reasons[id] = "Coordinate system " + label + " is not recognised; shown in Attributes and Search, not on the map.";
      continue;
    }
    std::string code_shown = resolved->code.value_or("no code");
    // A system that resolves to WGS 84 under another id keeps its names but needs no transform.
    if (resolved->same_as_wgs84) {
      log->info("srs_id {}: {} ({}) is WGS 84; no transform", id, resolved->name, code_shown);
      out.wgs_like[id] = WgsLike{resolved->name, resolved->code, resolved->units};
    } else {
      log->info("srs_id {}: {} ({})", id, resolved->name, code_shown);
      out.crs.emplace(id, std::move(*resolved));
    }
  }
  return out;
}

// The entry's coordinate system, and its WGS 84 bounds from the contents'.
void describe_crs(LayerInfo& l, const ResolvedSystems& systems, const std::map<std::int64_t, SrsRow>& rows) {
  // Tables without a geometry column get no CRS at all. No srs_id, or a WGS 84 id, gets fixed WGS
  // 84 names; a WGS 84 look-alike gets its own names, but its coordinates are used as stored.
  if (!l.geometry_column) return;
  std::optional<std::int64_t> id = l.srs_id;
  if (!id || is_wgs84_id(*id)) {
    l.crs_name = "WGS 84";
    l.crs_code = "EPSG:4326";
    l.crs_units = "degree";
  } else if (auto w = systems.wgs_like.find(*id); w != systems.wgs_like.end()) {
    l.crs_name = w->second.name;
    l.crs_code = w->second.code;
    l.crs_units = w->second.units;
  } else if (auto c = systems.crs.find(*id); c != systems.crs.end()) {
    // A transforming system: bounds are the native box moved to WGS 84, and none when there was no
    // native box.
    l.wgs84 = false;
    l.crs_name = c->second.name;
    l.crs_code = c->second.code;
    l.crs_geographic = c->second.geographic;
    l.crs_units = c->second.units;
    l.bounds = l.native_bounds ? transform_bounds(c->second.to_wgs84_handle(), *l.native_bounds) : std::nullopt;
  } else {
    // An unresolved system: the name comes from its row when it has one, the code becomes
    // "srs:<id>", the recorded reason is copied, and the bounds are dropped because they cannot be
    // placed on the map.
    l.wgs84 = false;
    if (auto r = rows.find(*id); r != rows.end() && !r->second.srs_name.empty()) l.crs_name = r->second.srs_name;
    l.crs_code = "srs:" + std::to_string(*id);
    if (auto reason = systems.reasons.find(*id); reason != systems.reasons.end()) l.unmappable_reason = reason->second;
    l.bounds.reset();
  }
}

// Row count, columns, JSON column and its keys. Fails only when the columns
// cannot be listed or the count runs out of its allowance.
Status read_table_facts(const sqlite::Connection& conn, LayerTable& l) {
  // A failed prepare, or a step failure of any other kind, leaves the count as it was; only
  // running out of the budget (a Limit error) fails the table. A negative count is clamped to 0.
  if (auto stmt = conn.prepare("SELECT COUNT(*) FROM " + sqlite::quote_identifier(l.table))) {
    auto row = stmt->step();
    if (row && *row) l.feature_count = static_cast<std::uint64_t>(std::max<std::int64_t>(stmt->column_int64(0), 0));
    if (!row && row.error().kind() == CoreError::Kind::Limit) return fail(row.error());
  }
  OST_CHECK(read_table_columns(conn, l));
  // custom_attributes is preferred when both JSON columns exist.
  if (contains(l.columns, "custom_attributes")) {
    l.json_column = "custom_attributes";
  } else if (contains(l.columns, "attributes")) {
    l.json_column = "attributes";
  }
  if (l.json_column) read_attr_keys(conn, l);
  return {};
}

// The layer's R*Tree "rtree_{table}_{geometry column}" when the file has it.
void find_rtree(const sqlite::Connection& conn, LayerInfo& l) {
  if (!l.geometry_column) return;
  // The name is joined as stored and must match a sqlite_master name exactly; any failure leaves
  // has_rtree unchanged.
  std::string candidate = "rtree_" + l.table + "_" + *l.geometry_column;
  auto stmt = conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = ?1");
  if (!stmt || !stmt->bind_text(1, candidate)) return;
  auto row = stmt->step();
  if (row && *row && stmt->column_int64(0) > 0) {
    l.has_rtree = true;
    l.rtree_table = candidate;
  }
}

// Extents the contents left out, taken from the R*Tree of a table with rows.
void extent_from_rtree(const sqlite::Connection& conn, LayerInfo& l,
                       const std::map<std::int64_t, ResolvedCrs>& systems) {
  // Runs only when the contents gave no usable box, the table has rows and an R*Tree was found.
  if (l.native_bounds || l.feature_count == 0 || !l.rtree_table) return;
  auto stmt = conn.prepare("SELECT MIN(minx), MIN(miny), MAX(maxx), MAX(maxy) FROM " +
                           sqlite::quote_identifier(*l.rtree_table));
  if (!stmt) return;
  auto row = stmt->step();
  bool reals = row && *row;
  // All four aggregates must be REAL; an empty R*Tree gives NULLs and stops here.
  for (int i = 0; reals && i < 4; ++i) reals = stmt->column_type(i) == SQLITE_FLOAT;
  if (!reals) return;
  auto box = finite_box(stmt->column_double(0), stmt->column_double(1), stmt->column_double(2),
                        stmt->column_double(3));
  if (!box) return;
  l.native_bounds = box;
  // Bounds follow the layer's system: the box itself for WGS 84, the transformed box for a
  // resolved system, and none otherwise.
  if (l.wgs84) {
    l.bounds = box;
  } else if (l.srs_id && systems.contains(*l.srs_id)) {
    l.bounds = transform_bounds(systems.at(*l.srs_id).to_wgs84_handle(), *box);
  } else {
    l.bounds.reset();
  }
}

// Drawn when it has a geometry column, an R*Tree and a known system.
void decide_mapping(LayerInfo& l) {
  // A reason already set by describe_crs is kept, and a table without a geometry column is neither
  // mapped nor given a reason.
  l.mappable = l.geometry_column && l.has_rtree && !l.unmappable_reason;
  if (l.geometry_column && !l.has_rtree && !l.unmappable_reason) {
    l.unmappable_reason = l.table +
                          " has no spatial index; shown in Attributes and Search, not on the map. Export again "
                          "with Ketlo 0.7.x or newer.";
  }
}

}  // namespace

Result<LayerCatalogue> read_layer_catalogue(const sqlite::Connection& conn, const std::string& source,
                                            const LayerEnrichment& enrichment) {
  // The enricher is built only when an enrichment callable was supplied; finish then sees every
  // layer once the loop is done.
  std::unique_ptr<LayerEnricher> enricher = enrichment ? enrichment(conn) : nullptr;
  OST_TRY(auto entries, read_contents(conn, source));
  const auto srs_rows = read_srs_rows(conn);
  ResolvedSystems systems = resolve_systems(entries, srs_rows);

  LayerCatalogue out;
  for (auto& l : entries) {
    describe_crs(l, systems, srs_rows);
    // One allowance for everything read of this table: a view of the file
    // may recurse or multiply rows without end.
    sqlite::BudgetScope budget(conn, sqlite::table_label(l.table));
    // A table whose facts fail makes the whole catalogue fail.
    OST_CHECK(read_table_facts(conn, l));
    if (enricher) enricher->enrich(conn, l);
    find_rtree(conn, l);
    extent_from_rtree(conn, l, systems.crs);
    decide_mapping(l);
    l.min_zoom = layer_min_zoom(conn, l);
    out.layers.push_back(std::move(l));
  }
  if (enricher) enricher->finish(out.layers);
  // Moved out only after the loop, because extent_from_rtree reads these systems for every table.
  out.crs = std::move(systems.crs);
  return out;
}

}  // namespace ostramere
