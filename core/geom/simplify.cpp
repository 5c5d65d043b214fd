#include "core/geom/simplify.h"

#include <cmath>
#include <cstdint>
#include <queue>
#include <tuple>

namespace ostramere::tile {

namespace {

double triangle_area(const Point& a, const Point& b, const Point& c) {
  return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5;
}

std::optional<Geometry> simplify_polygon(const Geometry& g, double tolerance) {
  if (g.rings.empty()) return std::nullopt;
  Geometry out{Kind::Polygon, {}, {}, {}};
  auto exterior = visvalingam_whyatt(g.rings.front(), tolerance);
  if (exterior.size() < 4) return std::nullopt;
  out.rings.push_back(std::move(exterior));
  for (std::size_t i = 1; i < g.rings.size(); ++i) {
    auto hole = visvalingam_whyatt(g.rings[i], tolerance);
    if (hole.size() >= 4) out.rings.push_back(std::move(hole));
  }
  return out;
}

}  // namespace

std::vector<Point> visvalingam_whyatt(const std::vector<Point>& points, double tolerance) {
  const std::size_t n = points.size();
  if (n < 3) return points;
  // Doubly linked list over the indices, with a min-heap of (area, index,
  // generation); entries whose generation is old are skipped when popped.
  std::vector<std::size_t> prev(n), next(n);
  std::vector<std::uint32_t> generation(n, 0);
  std::vector<bool> removed(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    prev[i] = i == 0 ? 0 : i - 1;
    next[i] = i + 1;
  }
  using Entry = std::tuple<double, std::size_t, std::uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  for (std::size_t i = 1; i + 1 < n; ++i) heap.emplace(triangle_area(points[i - 1], points[i], points[i + 1]), i, 0);

  // Every pop consumes one entry; entries come from the n - 2 first ones and
  // at most two per removal, so 3n pops always empty the heap. The explicit
  // bound keeps that promise even if the arithmetic misbehaves (NaN areas).
  std::size_t budget = 3 * n + 8;
  std::size_t remaining = n;
  while (!heap.empty() && budget-- > 0) {
    auto [area, i, gen] = heap.top();
    heap.pop();
    if (removed[i] || gen != generation[i]) continue;
    if (!(area <= tolerance)) break;
    removed[i] = true;
    --remaining;
    const std::size_t p = prev[i], q = next[i];
    next[p] = q;
    prev[q] = p;
    if (p != 0) {
      ++generation[p];
      heap.emplace(triangle_area(points[prev[p]], points[p], points[q]), p, generation[p]);
    }
    if (q != n - 1) {
      ++generation[q];
      heap.emplace(triangle_area(points[p], points[q], points[next[q]]), q, generation[q]);
    }
  }
  std::vector<Point> out;
  out.reserve(remaining);
  for (std::size_t i = 0; i < n; ++i)
    if (!removed[i]) out.push_back(points[i]);
  return out;
}

std::optional<Geometry> simplify_geometry(const Geometry& g, double tolerance) {
  switch (g.kind) {
    case Kind::Point:
    case Kind::MultiPoint: return g;
    case Kind::LineString: return Geometry{Kind::LineString, visvalingam_whyatt(g.points, tolerance), {}, {}};
    case Kind::Polygon: return simplify_polygon(g, tolerance);
    case Kind::MultiLineString: {
      Geometry out{Kind::MultiLineString, {}, {}, {}};
      for (const auto& line : g.parts) out.parts.push_back(*simplify_geometry(line, tolerance));
      return out;
    }
    case Kind::MultiPolygon:
    case Kind::Collection: {
      Geometry out{g.kind, {}, {}, {}};
      for (const auto& part : g.parts)
        if (auto s = simplify_geometry(part, tolerance)) out.parts.push_back(std::move(*s));
      if (out.parts.empty()) return std::nullopt;
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace ostramere::tile
