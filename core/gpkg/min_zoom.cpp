/*
 * Works out the lowest zoom at which a layer is drawn. min_zoom_for_layer assumes the features are
 * spread evenly over the extent and finds the first zoom where one tile stays within 2,500.
 * layer_min_zoom takes that estimate and, for WGS 84 layers with more features than their geometry
 * budget, runs refined_zoom. refined_zoom samples R*Tree corners and finds the first zoom at which
 * the busiest tile, scaled up to the full count, fits the budget. The result is the larger of the
 * two answers.
 */
#include "core/gpkg/min_zoom.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>
#include "core/base/text.h"

namespace ostramere {

namespace {

// This per-tile budget is used by the even-spread estimate, whatever the geometry type.
constexpr std::uint64_t kEvenBudget = 2500;
constexpr int kMaxZoom = 16;

// floor of a double as a 64-bit integer, saturating; NaN gives 0.
std::int64_t saturating_floor(double v) {
  if (std::isnan(v)) return 0;
  double f = std::floor(v);
  // 9.2e18 lies just under the int64 maximum (about 9.22e18), so the cast below stays defined.
  if (f >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (f <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

std::optional<std::uint8_t> refined_zoom(const sqlite::Connection& conn, const LayerInfo& layer,
                                         std::uint64_t budget) {
  if (!layer.rtree_table) return std::nullopt;
  // The sample holds about 20,000 rows. For example, 100,000 features give step 5, while any count
  // under 40,000 gives step 1, so every row is read.
  std::int64_t step = static_cast<std::int64_t>(std::max<std::uint64_t>(layer.feature_count / 20000, 1));
  auto stmt = conn.prepare("SELECT minx, miny FROM " + sqlite::quote_identifier(*layer.rtree_table) +
                           " WHERE (id % ?1) = 0");
  if (!stmt || !stmt->bind_int64(1, step)) return std::nullopt;
  std::vector<std::pair<double, double>> points;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::nullopt;
    if (!*row) break;
    // Only cells stored as floats are counted; others are skipped rather than failing the sample.
    if (stmt->column_type(0) != SQLITE_FLOAT || stmt->column_type(1) != SQLITE_FLOAT) continue;
    double lon = stmt->column_double(0);
    double lat = stmt->column_double(1);
    if (!std::isfinite(lon) || !std::isfinite(lat)) continue;
    points.emplace_back(lon, lat);
  }
  // With fewer than 50 usable points there is no refinement, and the first estimate stands.
  if (points.size() < 50) return std::nullopt;
  // Each sampled point stands for scale features. For example, 100,000 features over 20,000 points
  // gives a scale of 5.
  double scale = static_cast<double>(layer.feature_count) / static_cast<double>(points.size());
  for (int z = 0; z <= kMaxZoom; ++z) {
    double n = std::ldexp(1.0, z);
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> counts;
    std::uint64_t largest = 0;
    for (auto [lon, lat] : points) {
      // Clamping keeps tan finite and y inside the 0 to n tile rows of web mercator.
      double clamped = std::clamp(lat, -85.05, 85.05);
      auto x = saturating_floor((lon + 180.0) / 360.0 * n);
      auto y = saturating_floor((1.0 - std::asinh(std::tan(clamped * std::numbers::pi / 180.0)) / std::numbers::pi) /
                                2.0 * n);
      largest = std::max(largest, ++counts[{x, y}]);
    }
    // For example, with scale 5 and the point budget of 12,000, the first zoom whose busiest tile
    // holds at most 2,400 sampled points wins.
    if (static_cast<double>(largest) * scale <= static_cast<double>(budget)) return static_cast<std::uint8_t>(z);
  }
  return static_cast<std::uint8_t>(kMaxZoom);
}

}  // namespace

std::uint8_t min_zoom_for_layer(std::string_view table, std::uint64_t count, const std::optional<geom::Bbox>& extent) {
  if (table == "gps_points") return kMaxZoom;
  if (count <= kEvenBudget) return 0;
  // Without an extent the whole world is assumed: 360 degrees wide and 170 degrees high, the
  // latitude span of kWorldBounds.
  double w = 360, h = 170;
  if (extent) {
    const auto& e = *extent;
    // The 1e-9 floor keeps a single-point extent from having zero width.
    w = std::max(std::abs(e[2] - e[0]), 1e-9);
    h = std::max(std::abs(e[3] - e[1]), 1e-9);
    // An extent that is not finite says nothing about the spread.
    if (!std::isfinite(w) || !std::isfinite(h)) {
      w = 360;
      h = 170;
    }
  }
  for (int z = 0; z <= kMaxZoom; ++z) {
    double size = 360.0 / std::ldexp(1.0, z);
    // For example, 10,000 features with no extent give 1 tile at zoom 0 (10,000 per tile), 2 at
    // zoom 1 (5,000) and 8 at zoom 2 (1,250), so the answer is 2.
    double tiles = std::max(std::ceil(w / size), 1.0) * std::max(std::ceil(h / size), 1.0);
    if (static_cast<double>(count) / tiles <= static_cast<double>(kEvenBudget)) return static_cast<std::uint8_t>(z);
  }
  return kMaxZoom;
}

std::uint64_t tile_feature_budget(const std::optional<std::string>& geometry_type) {
  if (!geometry_type) return 2500;
  const std::string upper = ascii_upper(*geometry_type);
  // Point is tested first. "MULTIPOINT" gets 12,000, "MULTILINESTRING" gets 6,000 and "POLYGON"
  // gets 2,500.
  if (upper.find("POINT") != std::string::npos) return 12000;
  if (upper.find("LINE") != std::string::npos) return 6000;
  return 2500;
}

std::uint8_t layer_min_zoom(const sqlite::Connection& conn, const LayerInfo& layer) {
  std::optional<geom::Bbox> extent;
  if (layer.bounds) extent = *layer.bounds;
  std::uint8_t first = min_zoom_for_layer(layer.table, layer.feature_count, extent);
  std::uint64_t budget = tile_feature_budget(layer.geometry_type);
  // Refinement applies only when the layer is in WGS 84, because the R*Tree corners are then in
  // degrees, and only when the count exceeds the budget.
  if (!layer.wgs84 || static_cast<double>(layer.feature_count) <= static_cast<double>(budget)) return first;
  auto refined = refined_zoom(conn, layer, budget);
  if (!refined) return first;
  // The sample can raise the first estimate but never lower it.
  return std::max(first, *refined);
}

}  // namespace ostramere
