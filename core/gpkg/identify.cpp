#include "core/gpkg/identify.h"

#include "core/json/json_value.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/base/log.h"
#include "core/gpkg/row_query.h"
#include "core/sqlite/sqlite.h"
#include "core/gpkg/srs.h"
#include "core/gdal/transform.h"
#include "core/sqlite/read_budget.h"

namespace ostramere {

namespace {

constexpr double kMetresPerDegree = 111320.0;
constexpr double kCosineFloor = 1e-6;
constexpr double kPickPixels = 6.0;
constexpr double kTilePixels = 256.0;
constexpr double kMaxIdentifyZoom = 24.0;
constexpr double kBoxMargin = 0.02;
constexpr const char* kLogTarget = "ostramere_core::identify";

using geom::Coord;
using geom::Geometry;
using geom::Kind;

double segment_distance(const Coord& a, const Coord& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? -(a.x * dx + a.y * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a.x + t * dx, a.y + t * dy);
}

double path_distance(const std::vector<Coord>& coords) {
  double best = std::numeric_limits<double>::infinity();
  if (coords.size() == 1) return std::hypot(coords[0].x, coords[0].y);
  for (std::size_t i = 0; i + 1 < coords.size(); ++i) best = std::min(best, segment_distance(coords[i], coords[i + 1]));
  return best;
}

// Crossing test of the origin against one ring.
bool ring_contains_origin(const std::vector<Coord>& ring) {
  bool inside = false;
  const std::size_t n = ring.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Coord& a = ring[i];
    const Coord& b = ring[j];
    if ((a.y > 0) != (b.y > 0)) {
      const double x = a.x + (0 - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x > 0) inside = !inside;
    }
  }
  return inside;
}

bool polygon_contains_origin(const Geometry& polygon) {
  if (polygon.rings.empty() || polygon.rings[0].size() < 3) return false;
  if (!ring_contains_origin(polygon.rings[0])) return false;
  for (std::size_t r = 1; r < polygon.rings.size(); ++r) {
    if (polygon.rings[r].size() >= 3 && ring_contains_origin(polygon.rings[r])) return false;
  }
  return true;
}

// Smallest distance to the geometry's positions and edges; infinity when it
// has none.
double raw_distance(const Geometry& g) {
  double best = std::numeric_limits<double>::infinity();
  switch (g.kind) {
    case Kind::Point:
      for (const auto& c : g.coords) best = std::min(best, std::hypot(c.x, c.y));
      break;
    case Kind::LineString:
      if (!g.coords.empty()) best = path_distance(g.coords);
      break;
    case Kind::Polygon:
      if (polygon_contains_origin(g)) return 0;
      for (const auto& ring : g.rings) {
        if (!ring.empty()) best = std::min(best, path_distance(ring));
      }
      break;
    default:
      for (const auto& part : g.parts) best = std::min(best, raw_distance(part));
  }
  return best;
}

double size_in_metres(const Geometry& g) {
  switch (g.kind) {
    case Kind::LineString:
    case Kind::MultiLineString: return geom::length(g);
    case Kind::Polygon:
    case Kind::MultiPolygon: return geom::unsigned_area(g);
    default: return 0;
  }
}

// The point itself for a point, the centroid otherwise; none when empty.
std::optional<Coord> representative_point(const Geometry& g) {
  if (g.kind == Kind::Point) {
    if (g.coords.empty()) return std::nullopt;
    return g.coords[0];
  }
  return geom::centroid(g);
}

std::optional<std::string> pick_title(const LayerInfo& layer, const std::map<std::string, json::Json>& properties) {
  std::vector<std::string_view> names;
  if (layer.label_column) names.push_back(*layer.label_column);
  for (std::string_view n : {"name", "title", "label", "identifier", "fclass", "category"}) names.push_back(n);
  for (std::string_view n : names) {
    auto it = properties.find(std::string(n));
    if (it == properties.end() || !it->second.is_string()) continue;
    const auto& text = it->second.get_ref<const std::string&>();
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

// NaN compares as equal to everything, as the ranking wants.
int compare(double a, double b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

json::Json optional_number(const std::optional<double>& v) {
  return v ? json::number_or_null(*v) : json::Json(nullptr);
}

}  // namespace

std::uint8_t geometry_rank(const Geometry& g) {
  switch (g.kind) {
    case Kind::Point:
    case Kind::MultiPoint: return 0;
    case Kind::LineString:
    case Kind::MultiLineString: return 1;
    default: return 2;
  }
}

double distance_from_origin(const Geometry& g) {
  const double d = raw_distance(g);
  return std::isinf(d) ? std::numeric_limits<double>::quiet_NaN() : d;
}

Geometry project_geometry_local_metres(const Geometry& geometry, double lon0, double lat0) {
  const double c = std::max(std::cos(lat0 * std::numbers::pi / 180.0), kCosineFloor);
  Geometry out = geometry;
  geom::for_each_coord(out, [&](Coord& p) {
    p.x = (p.x - lon0) * kMetresPerDegree * c;
    p.y = (p.y - lat0) * kMetresPerDegree;
  });
  return out;
}

double identify_tolerance_degrees(double zoom) {
  const double z = std::clamp(zoom, 0.0, kMaxIdentifyZoom);
  return 360.0 / (std::pow(2.0, z) * kTilePixels) * kPickPixels;
}

namespace {

// The select list of a box read. Without the catalogue's column list (or
// with a geometry column it does not name) every column is read.
std::string bbox_select_list(const LayerInfo& layer, const BboxColumnWanted& wanted) {
  const std::string& geometry = *layer.geometry_column;
  if (std::find(layer.columns.begin(), layer.columns.end(), geometry) == layer.columns.end()) return "t.*";
  std::string list;
  for (const auto& c : layer.columns) {
    const bool always = c == geometry || (layer.json_column && c == *layer.json_column);
    if (!always && (c == layer.fid_column || is_thumbnail_column(c) || (wanted && !wanted(c)))) continue;
    if (!list.empty()) list += ", ";
    list += "t." + sqlite::quote_identifier(c);
  }
  return list;
}

}  // namespace

Status scan_features_in_bbox(const Gpkg& gpkg, const LayerInfo& layer, const geom::Bbox& box,
                             const BboxRowVisitor& visit, const BboxColumnWanted& wanted) {
  // The fid is selected through the layer's fid expression after the
  // columns: a table keyed by its row id has no fid column among them, and
  // its first column is no identifier of the row.
  auto fid_expr = fid_expression(layer, "t");
  if (!fid_expr || !layer.rtree_table || !layer.geometry_column) return fail("Invalid identifier");
  const std::string sql = "SELECT " + bbox_select_list(layer, wanted) + ", " + *fid_expr + " FROM " +
                          sqlite::quote_identifier(layer.table) +
                          " t JOIN " + sqlite::quote_identifier(*layer.rtree_table) + " r ON " + *fid_expr +
                          " = r.id WHERE r.minx <= ?1 AND r.maxx >= ?2 AND r.miny <= ?3 AND r.maxy >= ?4 LIMIT ?5";

  // The lease ends after the statement (declared first, ended last).
  OST_TRY(auto conn, gpkg.read());
  sqlite::BudgetScope budget(*conn, sqlite::table_label(layer.table));
  OST_TRY(auto stmt, conn->prepare_cached(sql));
  OST_CHECK(stmt->bind_double(1, box[2]));
  OST_CHECK(stmt->bind_double(2, box[0]));
  OST_CHECK(stmt->bind_double(3, box[3]));
  OST_CHECK(stmt->bind_double(4, box[1]));
  OST_CHECK(stmt->bind_int64(5, static_cast<std::int64_t>(kBboxRowCap)));

  BboxColumns columns;
  columns.fid_index = stmt->column_count() - 1;
  for (int i = 0; i < columns.fid_index; ++i) {
    columns.names.push_back(stmt->column_name(i));
    if (columns.names.back() == *layer.geometry_column && columns.geometry_index < 0) columns.geometry_index = i;
  }
  if (columns.geometry_index < 0) return fail("Geometry column missing");
  columns.items.resize(columns.names.size());
  for (std::size_t i = 0; i < columns.names.size(); ++i) {
    columns.items[i] = is_child_items_column(layer.columns, columns.names[i]);
  }

  while (true) {
    OST_TRY(bool row, stmt->step());
    if (!row) break;
    if (stmt->column_type(columns.fid_index) != SQLITE_INTEGER) {
      return fail(CoreError::database("Invalid column type at index: " + std::to_string(columns.fid_index) +
                                      ", name: " + stmt->column_name(columns.fid_index)));
    }
    if (stmt->column_type(columns.geometry_index) != SQLITE_BLOB) continue;
    OST_CHECK(visit(*stmt, columns));
  }
  return {};
}

namespace {

// The properties of the row the statement is on, as the box read gives them.
std::map<std::string, json::Json> row_properties(const sqlite::Statement& stmt, const BboxColumns& c,
                                                const LayerInfo& layer, bool keep_item_thumbnails) {
  std::map<std::string, json::Json> properties;
  for (int i = 0; i < c.fid_index; ++i) {
    // The fid and the geometry are the feature's own, not its properties.
    if (i == c.geometry_index || c.names[i] == layer.fid_column) continue;
    const std::string& name = c.names[i];
    const int type = stmt.column_type(i);
    if (is_thumbnail_column(name) || type == SQLITE_BLOB) continue;
    if (type == SQLITE_TEXT && layer.json_column && name == *layer.json_column) {
      auto parsed = json::parse_bounded(stmt.column_text(i));
      if (parsed && parsed->is_object()) {
        for (auto& [key, value] : parsed->items()) properties["attr." + key] = std::move(value);
        continue;
      }
    }
    if (type == SQLITE_TEXT && c.items[i]) {
      properties[name] = child_items_json(stmt.column_text(i), keep_item_thumbnails);
      continue;
    }
    properties[name] = sqlite::column_to_json(stmt, i);
  }
  return properties;
}

}  // namespace

Result<std::vector<BboxFeature>> query_features_in_bbox(const Gpkg& gpkg, const LayerInfo& layer,
                                                        const geom::Bbox& box, bool keep_item_thumbnails) {
  std::vector<BboxFeature> out;
  OST_CHECK(scan_features_in_bbox(gpkg, layer, box, [&](const sqlite::Statement& stmt, const BboxColumns& c) {
    BboxFeature f;
    f.fid = stmt.column_int64(c.fid_index);
    f.geometry = std::string(stmt.column_blob(c.geometry_index));
    f.properties = row_properties(stmt, c, layer, keep_item_thumbnails);
    out.push_back(std::move(f));
    return Status{};
  }));
  return out;
}

Result<std::optional<LayerBox>> bbox_in_layer_system(const Gpkg& gpkg, std::string_view table, double minx,
                                                     double miny, double maxx, double maxy) {
  const LayerInfo* layer = find_layer(gpkg.layers(), table);
  if (!layer) return fail(CoreError::not_found("Unknown table " + std::string(table)));
  if (!layer->rtree_table) {
    return fail(layer->table + " has no spatial index; it cannot be queried by bounding box");
  }
  if (!layer->geometry_column) return fail(layer->table + " has no geometry column");
  if (!sqlite::is_valid_identifier(*layer->rtree_table) || !sqlite::is_valid_identifier(*layer->geometry_column) ||
      !(sqlite::is_valid_identifier(layer->fid_column) || layer->fid_column == "rowid")) {
    return fail("Invalid identifier");
  }

  geom::Bbox box{minx, miny, maxx, maxy};
  if (!layer->wgs84 && layer->srs_id) {
    auto moved = gpkg.crs_table().with_crs(layer->srs_id, [&](const ResolvedCrs* crs) -> Result<std::optional<BoundingBox>> {
      if (!crs) return fail(layer->table + " is in a coordinate system Ostramere could not resolve");
      return transform_bounds(crs->from_wgs84_handle(), box);
    });
    if (!moved) return std::unexpected(std::move(moved).error());
    if (!*moved) return std::optional<LayerBox>{};
    const BoundingBox& b = **moved;
    const double dx = (b[2] - b[0]) * kBoxMargin;
    const double dy = (b[3] - b[1]) * kBoxMargin;
    box = {b[0] - dx, b[1] - dy, b[2] + dx, b[3] + dy};
  }
  return LayerBox{layer, box};
}

Result<std::vector<BboxFeature>> features_in_bbox(const Gpkg& gpkg, std::string_view table, double minx,
                                                  double miny, double maxx, double maxy,
                                                  bool keep_item_thumbnails) {
  OST_TRY(auto found, bbox_in_layer_system(gpkg, table, minx, miny, maxx, maxy));
  if (!found) return std::vector<BboxFeature>{};
  return query_features_in_bbox(gpkg, *found->layer, found->box, keep_item_thumbnails);
}

std::vector<IdentifyHit> identify_at(const IdentifyLookup& lookup, double lon, double lat, double zoom,
                                     const std::vector<IdentifyTable>& tables, std::size_t limit) {
  std::vector<IdentifyHit> hits;
  if (tables.empty()) return hits;
  const double d = identify_tolerance_degrees(zoom);
  const double tolerance_m =
      std::max(std::abs(std::cos(lat * std::numbers::pi / 180.0)), kCosineFloor) * kMetresPerDegree * d;
  auto log = log::get(kLogTarget);

  for (const auto& entry : tables) {
    auto found = lookup(entry);
    if (!found || !found->gpkg || !found->layer || !found->layer->mappable) continue;
    const Gpkg& gpkg = *found->gpkg;
    const LayerInfo& layer = *found->layer;

    // The measures of one geometry in WGS 84; false when it is too far.
    auto measure = [&](const Geometry& g, IdentifyHit& hit) {
      const Geometry local = project_geometry_local_metres(g, lon, lat);
      hit.geometry_rank = geometry_rank(g);
      hit.size_m = size_in_metres(local);
      hit.distance_m = distance_from_origin(local);
      // A geometry with no usable position (NaN, or so large that the
      // distance overflows) was only found through its R*Tree box, which
      // the file may state falsely: it is not near the point.
      if (!(hit.distance_m <= tolerance_m)) return false;
      if (auto p = representative_point(g)) {
        hit.lon = p->x;
        hit.lat = p->y;
      }
      hit.source = entry.source;
      hit.table = layer.table;
      return true;
    };

    if (layer.wgs84 || !layer.srs_id) {
      // Stored in WGS 84: every row is measured as it is read, and only the
      // hits get their properties. A layer that fails adds no hit at all.
      auto box = bbox_in_layer_system(gpkg, layer.table, lon - d, lat - d, lon + d, lat + d);
      if (!box) {
        log->debug("identify skipped {}: {}", layer.table, box.error().text());
        continue;
      }
      if (!*box) continue;
      std::vector<IdentifyHit> layer_hits;
      const LayerInfo& read_layer = *(*box)->layer;
      auto scanned = scan_features_in_bbox(gpkg, read_layer, (*box)->box,
                                        [&](const sqlite::Statement& stmt, const BboxColumns& c) -> Status {
                                          auto g = geom::read_gpkg_geometry(stmt.column_blob(c.geometry_index));
                                          if (!g) return {};
                                          IdentifyHit hit;
                                          if (!measure(*g, hit)) return {};
                                          if (hit.lon) {
                                            hit.x = hit.lon;
                                            hit.y = hit.lat;
                                          }
                                          hit.fid = stmt.column_int64(c.fid_index);
                                          hit.properties = row_properties(stmt, c, read_layer, true);
                                          hit.title = pick_title(layer, hit.properties);
                                          layer_hits.push_back(std::move(hit));
                                          return {};
                                        });
      if (!scanned) {
        log->debug("identify skipped {}: {}", layer.table, scanned.error().text());
        continue;
      }
      for (auto& hit : layer_hits) hits.push_back(std::move(hit));
      continue;
    }

    auto features = features_in_bbox(gpkg, layer.table, lon - d, lat - d, lon + d, lat + d, true);
    if (!features) {
      log->debug("identify skipped {}: {}", layer.table, features.error().text());
      continue;
    }
    std::vector<Geometry> geometries;
    std::vector<BboxFeature*> kept;
    std::vector<std::optional<Coord>> native_points;
    for (auto& f : *features) {
      auto g = geom::read_gpkg_geometry(f.geometry);
      if (!g) continue;
      native_points.push_back(representative_point(*g));
      geometries.push_back(std::move(*g));
      kept.push_back(&f);
    }
    auto flags = transform_geometries_to_wgs84(gpkg.crs_table(), layer, geometries);
    if (!flags) {
      log->debug("identify skipped {}: {}", layer.table, flags.error().text());
      continue;
    }
    for (std::size_t i = 0; i < geometries.size(); ++i) {
      if (i >= flags->size() || !(*flags)[i]) continue;
      IdentifyHit hit;
      if (!measure(geometries[i], hit)) continue;
      hit.title = pick_title(layer, kept[i]->properties);
      if (native_points[i]) {
        hit.x = native_points[i]->x;
        hit.y = native_points[i]->y;
      }
      hit.fid = kept[i]->fid;
      hit.properties = std::move(kept[i]->properties);
      hits.push_back(std::move(hit));
    }
  }

  std::stable_sort(hits.begin(), hits.end(), [](const IdentifyHit& a, const IdentifyHit& b) {
    if (a.geometry_rank != b.geometry_rank) return a.geometry_rank < b.geometry_rank;
    if (int c = compare(a.distance_m, b.distance_m)) return c < 0;
    return compare(a.size_m, b.size_m) < 0;
  });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

json::Json identify_hit_json(const IdentifyHit& h) {
  json::Json j = json::Json::object();
  j["source"] = h.source;
  j["table"] = h.table;
  j["fid"] = h.fid;
  j["geometry_rank"] = h.geometry_rank;
  j["distance_m"] = json::number_or_null(h.distance_m);
  j["size_m"] = json::number_or_null(h.size_m);
  j["title"] = json::or_null(h.title);
  json::Json properties = json::Json::object();
  for (const auto& [name, value] : h.properties) properties[name] = value;
  j["properties"] = std::move(properties);
  j["lon"] = optional_number(h.lon);
  j["lat"] = optional_number(h.lat);
  j["x"] = optional_number(h.x);
  j["y"] = optional_number(h.y);
  return j;
}

json::Json identify_hits_json(const std::vector<IdentifyHit>& hits) {
  json::Json list = json::Json::array();
  for (const auto& h : hits) list.push_back(identify_hit_json(h));
  return list;
}

}  // namespace ostramere
