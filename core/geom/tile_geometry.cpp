/*
 * Converts between tile addresses, Web Mercator metres, degrees and the 4096-unit grid of one
 * tile, and projects stored geometries into that grid. The bounding rectangle, the point-count
 * measure and the finiteness check all share one recursive point walk.
 */
#include "core/geom/tile_geometry.h"

#include <algorithm>
#include <cmath>

namespace ostramere::tile {

namespace {

template <class F>
void for_each_point(const Geometry& g, F&& f) {
  for (const auto& p : g.points) f(p);
  for (const auto& ring : g.rings)
    for (const auto& p : ring) f(p);
  for (const auto& part : g.parts) for_each_point(part, f);
}

}  // namespace

std::optional<Rect> bounding_rect(const Geometry& g) {
  std::optional<Rect> r;
  for_each_point(g, [&](const Point& p) {
    // The first point seeds the rectangle, so no infinite sentinels are needed and an empty
    // geometry leaves it unset.
    if (!r) {
      r = Rect{p.x, p.y, p.x, p.y};
      return;
    }
    r->minx = std::min(r->minx, p.x);
    r->miny = std::min(r->miny, p.y);
    r->maxx = std::max(r->maxx, p.x);
    r->maxy = std::max(r->maxy, p.y);
  });
  return r;
}

std::size_t largest_part_vertex_count(const Geometry& g) {
  switch (g.kind) {
    case Kind::Polygon: {
      std::size_t n = 0;
      for (const auto& ring : g.rings) n += ring.size();
      return n;
    }
    case Kind::MultiPolygon:
    case Kind::Collection: {
      std::size_t best = 0;
      // Recursion lets a collection holding a multi-polygon report that multi-polygon's largest
      // polygon. A line member adds 0.
      for (const auto& part : g.parts) best = std::max(best, largest_part_vertex_count(part));
      return best;
    }
    default: return 0;
  }
}

bool all_finite(const Geometry& g) {
  bool ok = true;
  for_each_point(g, [&](const Point& p) { ok = ok && std::isfinite(p.x) && std::isfinite(p.y); });
  return ok;
}

}  // namespace ostramere::tile
