/*
 * Finds the features under a map click across several layers and ranks them. identify_at turns the
 * zoom into a pick box in degrees and a distance limit in metres. For each layer the lookup
 * resolves, it either reads rows through the R*Tree box and measures each WGS 84 geometry as it is
 * read, or reads the box's features whole and moves them to WGS 84 in one batch before measuring.
 * Measuring projects a geometry into a metre plane centred on the click, so the click is the
 * origin and every distance is a distance to the origin. Hits from all layers are stable-sorted by
 * geometry rank, distance and size, then cut to the limit.
 */
#include "core/gpkg/identify.h"

#include "core/gpkg/bbox_read.h"

#include "core/json/json_value.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/base/log.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "core/gpkg/srs.h"

namespace ostramere {

namespace {

// Metres in one degree of latitude, used for both axes; longitude is further scaled by the cosine
// of the latitude.
constexpr double kMetresPerDegree = 111320.0;
// Keeps the longitude scale above zero at the poles, so projected x stays finite and the pick
// radius never shrinks to zero.
constexpr double kCosineFloor = 1e-6;
constexpr double kPickPixels = 6.0;
constexpr double kTilePixels = 256.0;
constexpr double kMaxIdentifyZoom = 24.0;
constexpr const char* kLogTarget = "ostramere_core::identify";

using geom::Coord;
using geom::Geometry;
using geom::Kind;

// Distance from the origin to segment ab. t is where the origin projects onto the line, clamped to
// [0, 1] so the nearest point stays on the segment; a zero-length segment gives t 0, the distance
// to a. Example: a (-1, 1), b (1, 1): len2 4, t = -(-2)/4 = 0.5, nearest point (0, 1), distance 1.
double segment_distance(const Coord& a, const Coord& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? -(a.x * dx + a.y * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a.x + t * dx, a.y + t * dy);
}

// A single coordinate counts as a point; otherwise the least distance over consecutive segments.
// An empty list gives infinity.
double path_distance(const std::vector<Coord>& coords) {
  double best = std::numeric_limits<double>::infinity();
  if (coords.size() == 1) return std::hypot(coords[0].x, coords[0].y);
  for (std::size_t i = 0; i + 1 < coords.size(); ++i) best = std::min(best, segment_distance(coords[i], coords[i + 1]));
  return best;
}

// Crossing test of the origin against one ring.
bool ring_contains_origin(const std::vector<Coord>& ring) {
  // Casts a ray along +x and flips on each edge it crosses. The edge from the last point back to
  // the first is always included, whether or not the ring repeats its first point. Example: the
  // square from -1 to 1 has edges crossing y = 0 at x = 1 and x = -1; only the first is right of
  // the origin, so inside.
  bool inside = false;
  const std::size_t n = ring.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Coord& a = ring[i];
    const Coord& b = ring[j];
    // The strict y > 0 test treats a vertex on the axis as above it, so an edge pair meeting there
    // is counted once.
    if ((a.y > 0) != (b.y > 0)) {
      const double x = a.x + (0 - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x > 0) inside = !inside;
    }
  }
  return inside;
}

// Inside means inside the exterior ring and not inside any hole. Holes with fewer than three
// points are ignored, and a missing or degenerate exterior ring means outside.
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
      // Containment gives 0 before any edge is measured, so a click inside a large polygon ranks
      // it as near as anything it contains.
      if (polygon_contains_origin(g)) return 0;
      for (const auto& ring : g.rings) {
        if (!ring.empty()) best = std::min(best, path_distance(ring));
      }
      break;
    default:
      // Multi kinds and collections recurse into their parts and keep the smallest distance.
      for (const auto& part : g.parts) best = std::min(best, raw_distance(part));
  }
  return best;
}

// Called on the geometry already moved into the local plane, so this is a length in metres for
// lines and an area in square metres for polygons; points and other kinds get 0.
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
  // For a Point only the first coordinate is used.
  if (g.kind == Kind::Point) {
    if (g.coords.empty()) return std::nullopt;
    return g.coords[0];
  }
  return geom::centroid(g);
}

// The layer's own label column is tried first, then the fixed names in order; the first one
// holding a non-empty string wins. Example: {"name": 42, "title": "Bridge"} gives "Bridge", since
// the number is skipped.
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

}  // namespace

// Multi kinds share the rank of the single kind; everything else, collections included, ranks with
// polygons.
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
  // Infinity means there was nothing to measure; as NaN it fails the distance check in measure.
  return std::isinf(d) ? std::numeric_limits<double>::quiet_NaN() : d;
}

Geometry project_geometry_local_metres(const Geometry& geometry, double lon0, double lat0) {
  // Equirectangular projection around the click. Example: at lat0 60 the cosine is 0.5, so a point
  // 0.001 degrees east lies 0.001 × 111320 × 0.5 ≈ 55.7 m east.
  const double c = std::max(std::cos(lat0 * std::numbers::pi / 180.0), kCosineFloor);
  Geometry out = geometry;
  geom::for_each_coord(out, [&](Coord& p) {
    p.x = (p.x - lon0) * kMetresPerDegree * c;
    p.y = (p.y - lat0) * kMetresPerDegree;
  });
  return out;
}

double identify_tolerance_degrees(double zoom) {
  // A zoom below 0 acts as 0 and one above 24 as 24. Example: zoom 10 gives 360 / (1024 × 256) × 6
  // ≈ 0.00824 degrees.
  const double z = std::clamp(zoom, 0.0, kMaxIdentifyZoom);
  return 360.0 / (std::pow(2.0, z) * kTilePixels) * kPickPixels;
}

namespace {

// Where the user clicked and how near a geometry must come.
struct Pick {
  double lon = 0, lat = 0;
  double degrees = 0;   // half-width of the search box
  double metres = 0;    // largest distance kept
};

// The measures of one WGS 84 geometry at the pick; false when it is too far.
bool measure(const Geometry& g, const Pick& pick, IdentifyHit& hit) {
  // Rank and the representative point come from the unprojected geometry, so lon and lat stay in
  // degrees; only size and distance use the metre plane.
  const Geometry local = project_geometry_local_metres(g, pick.lon, pick.lat);
  hit.geometry_rank = geometry_rank(g);
  hit.size_m = size_in_metres(local);
  hit.distance_m = distance_from_origin(local);
  // A geometry with no usable position (NaN, or so large that the distance
  // overflows) was only found through its R*Tree box, which the file may
  // state falsely: it is not near the point.
  if (!(hit.distance_m <= pick.metres)) return false;
  // A geometry with no representative point is still a hit, with lon and lat left empty.
  if (auto p = representative_point(g)) {
    hit.lon = p->x;
    hit.lat = p->y;
  }
  return true;
}

// A layer stored in WGS 84: every row is measured as it is read, and only the
// hits get their properties.
Result<std::vector<IdentifyHit>> wgs84_layer_hits(const Gpkg& gpkg, const LayerInfo& layer, const Pick& pick) {
  std::vector<IdentifyHit> hits;
  // The search box is the click ± the tolerance in degrees; no box back means there is nothing to
  // read, and the layer adds no hits.
  OST_TRY(auto box, bbox_in_layer_system(gpkg, layer.table, pick.lon - pick.degrees, pick.lat - pick.degrees,
                                         pick.lon + pick.degrees, pick.lat + pick.degrees));
  if (!box) return hits;
  // Rows are read as the catalogue entry carried by the box describes them, while the title still
  // uses the label column of the requested layer.
  const LayerInfo& read_layer = *box->layer;
  OST_CHECK(scan_features_in_bbox(gpkg, read_layer, box->box,
                                  [&](const sqlite::Statement& stmt, const BboxColumns& c) -> Status {
                                    auto g = geom::read_gpkg_geometry(stmt.column_blob(c.geometry_index));
                                    // An unreadable geometry blob skips the row without failing
                                    // the layer.
                                    if (!g) return {};
                                    IdentifyHit hit;
                                    if (!measure(*g, pick, hit)) return {};
                                    // The stored system is WGS 84 here, so the own-system position
                                    // equals lon and lat.
                                    hit.x = hit.lon;
                                    hit.y = hit.lat;
                                    hit.fid = stmt.column_int64(c.fid_index);
                                    hit.properties = bbox_row_properties(stmt, c, read_layer, true);
                                    hit.title = pick_title(layer, hit.properties);
                                    hits.push_back(std::move(hit));
                                    return {};
                                  }));
  return hits;
}

// A layer in another system: its rows are read whole and moved to WGS 84 in
// one batch; x and y keep the stored position.
Result<std::vector<IdentifyHit>> moved_layer_hits(const Gpkg& gpkg, const LayerInfo& layer, const Pick& pick) {
  // features, kept, geometries and native_points stay index-aligned: entry i of the last three
  // comes from the same kept feature. The pointers into features stay valid because features is
  // not resized after this loop.
  OST_TRY(auto features, features_in_bbox(gpkg, layer.table, pick.lon - pick.degrees, pick.lat - pick.degrees,
                                          pick.lon + pick.degrees, pick.lat + pick.degrees, true));
  std::vector<Geometry> geometries;
  std::vector<BboxFeature*> kept;
  std::vector<std::optional<Coord>> native_points;
  for (auto& f : features) {
    auto g = geom::read_gpkg_geometry(f.geometry);
    if (!g) continue;
    // Taken before the transform, so x and y keep the stored system's coordinates.
    native_points.push_back(representative_point(*g));
    geometries.push_back(std::move(*g));
    kept.push_back(&f);
  }
  OST_TRY(auto flags, transform_geometries_to_wgs84(gpkg.crs_table(), layer, geometries));
  std::vector<IdentifyHit> hits;
  for (std::size_t i = 0; i < geometries.size(); ++i) {
    // A geometry with no flag, or a false one, did not transform and is dropped; the size check
    // guards a flag list shorter than the geometries.
    if (i >= flags.size() || !flags[i]) continue;
    IdentifyHit hit;
    if (!measure(geometries[i], pick, hit)) continue;
    // The title is picked before the properties are moved out two lines below.
    hit.title = pick_title(layer, kept[i]->properties);
    if (native_points[i]) {
      hit.x = native_points[i]->x;
      hit.y = native_points[i]->y;
    }
    hit.fid = kept[i]->fid;
    hit.properties = std::move(kept[i]->properties);
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace

std::vector<IdentifyHit> identify_at(const IdentifyLookup& lookup, double lon, double lat, double zoom,
                                     const std::vector<IdentifyTable>& tables, std::size_t limit) {
  std::vector<IdentifyHit> hits;
  if (tables.empty()) return hits;
  // The metre limit is the east-west half-width of the box at this latitude. Example: lat 60, zoom
  // 10: 0.5 × 111320 × 0.00824 ≈ 459 m, smaller than the north-south half-width, so hits near a
  // corner of the box can still be dropped.
  Pick pick{lon, lat, identify_tolerance_degrees(zoom), 0};
  pick.metres = std::max(std::abs(std::cos(lat * std::numbers::pi / 180.0)), kCosineFloor) * kMetresPerDegree *
                pick.degrees;
  auto log = log::get(kLogTarget);

  for (const auto& entry : tables) {
    auto found = lookup(entry);
    // Tables the lookup cannot resolve, and layers not drawn on the map, are skipped without a log
    // line.
    if (!found || !found->gpkg || !found->layer || !found->layer->mappable) continue;
    const LayerInfo& layer = *found->layer;
    // A layer that fails adds no hit at all.
    auto layer_hits = layer.wgs84 || !layer.srs_id ? wgs84_layer_hits(*found->gpkg, layer, pick)
                                                    : moved_layer_hits(*found->gpkg, layer, pick);
    if (!layer_hits) {
      log->debug("identify skipped {}: {}", layer.table, layer_hits.error().text());
      continue;
    }
    for (auto& hit : *layer_hits) {
      hit.source = entry.source;
      hit.table = layer.table;
      hits.push_back(std::move(hit));
    }
  }

  // Stable, so hits that tie on every key keep the order of the tables and then of the rows read.
  std::stable_sort(hits.begin(), hits.end(), [](const IdentifyHit& a, const IdentifyHit& b) {
    if (a.geometry_rank != b.geometry_rank) return a.geometry_rank < b.geometry_rank;
    if (int c = compare(a.distance_m, b.distance_m)) return c < 0;
    return compare(a.size_m, b.size_m) < 0;
  });
  // A limit of 0 returns nothing.
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace ostramere
