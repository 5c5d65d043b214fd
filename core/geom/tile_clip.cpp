#include "core/geom/tile_clip.h"

#include <algorithm>
#include <cmath>

#include <polyclipping/clipper.hpp>

namespace ostramere::tile {

namespace {

namespace cl = ClipperLib;

// The clipper works on integers: tile units are scaled so the cut points
// keep 1/256 of a unit, far below what the written integers can show.
constexpr double kScale = 256.0;
// Coordinates are held well inside the clipper's range; a vertex this far
// out (2^40 tile units) lies millions of tiles away, so holding it there
// only bends edges that never come near the tile.
constexpr double kFar = 1099511627776.0;

cl::IntPoint to_int(const Point& p) {
  auto scaled = [](double v) { return static_cast<cl::cInt>(std::llround(std::clamp(v, -kFar, kFar) * kScale)); };
  return {scaled(p.x), scaled(p.y)};
}

Point to_point(const cl::IntPoint& p) {
  return {static_cast<double>(p.X) / kScale, static_cast<double>(p.Y) / kScale};
}

cl::Path rect_path(const Rect& r) {
  return {to_int({r.minx, r.miny}), to_int({r.maxx, r.miny}), to_int({r.maxx, r.maxy}), to_int({r.minx, r.maxy})};
}

void collect_lines(const Geometry& g, cl::Paths& out) {
  if (g.kind == Kind::LineString) {
    cl::Path path;
    path.reserve(g.points.size());
    for (const auto& p : g.points) path.push_back(to_int(p));
    if (path.size() >= 2) out.push_back(std::move(path));
  }
  for (const auto& part : g.parts) collect_lines(part, out);
}

// Rings without their closing point, which the clipper does not want.
void collect_rings(const Geometry& g, cl::Paths& out) {
  for (const auto& ring : g.rings) {
    cl::Path path;
    std::size_t n = ring.size();
    if (n >= 2 && ring.front() == ring.back()) --n;
    path.reserve(n);
    for (std::size_t i = 0; i < n; ++i) path.push_back(to_int(ring[i]));
    if (path.size() >= 3) out.push_back(std::move(path));
  }
  for (const auto& part : g.parts) collect_rings(part, out);
}

std::vector<Point> closed_ring(const cl::Path& path) {
  std::vector<Point> ring;
  ring.reserve(path.size() + 1);
  for (const auto& p : path) ring.push_back(to_point(p));
  if (!ring.empty()) ring.push_back(ring.front());
  return ring;
}

// An outer contour with its holes is one polygon; outer contours nested in
// a hole start polygons of their own.
void polygons_from_node(const cl::PolyNode& outer, std::vector<Geometry>& out) {
  Geometry polygon{Kind::Polygon, {}, {}, {}};
  polygon.rings.push_back(closed_ring(outer.Contour));
  for (const cl::PolyNode* hole : outer.Childs) {
    polygon.rings.push_back(closed_ring(hole->Contour));
    for (const cl::PolyNode* island : hole->Childs) polygons_from_node(*island, out);
  }
  out.push_back(std::move(polygon));
}

std::optional<Geometry> clip_lines(const Geometry& g, const Rect& r) {
  cl::Paths lines;
  collect_lines(g, lines);
  if (lines.empty()) return std::nullopt;
  cl::Clipper clipper;
  clipper.AddPaths(lines, cl::ptSubject, false);
  clipper.AddPath(rect_path(r), cl::ptClip, true);
  cl::PolyTree tree;
  if (!clipper.Execute(cl::ctIntersection, tree, cl::pftEvenOdd, cl::pftEvenOdd)) return std::nullopt;
  cl::Paths pieces;
  cl::OpenPathsFromPolyTree(tree, pieces);
  Geometry out{Kind::MultiLineString, {}, {}, {}};
  for (const auto& piece : pieces) {
    if (piece.size() < 2) continue;
    Geometry line{Kind::LineString, {}, {}, {}};
    for (const auto& p : piece) line.points.push_back(to_point(p));
    out.parts.push_back(std::move(line));
  }
  if (out.parts.empty()) return std::nullopt;
  return out;
}

std::optional<Geometry> clip_polygons(const Geometry& g, const Rect& r) {
  cl::Paths rings;
  collect_rings(g, rings);
  if (rings.empty()) return std::nullopt;
  cl::Clipper clipper;
  clipper.AddPaths(rings, cl::ptSubject, true);
  clipper.AddPath(rect_path(r), cl::ptClip, true);
  cl::PolyTree tree;
  if (!clipper.Execute(cl::ctIntersection, tree, cl::pftEvenOdd, cl::pftEvenOdd)) return std::nullopt;
  Geometry out{Kind::MultiPolygon, {}, {}, {}};
  for (const cl::PolyNode* outer : tree.Childs) polygons_from_node(*outer, out.parts);
  if (out.parts.empty()) return std::nullopt;
  return out;
}

std::optional<Geometry> clip(const Geometry& g, const Rect& r) {
  auto box = bounding_rect(g);
  if (!box || (box->minx >= r.minx && box->miny >= r.miny && box->maxx <= r.maxx && box->maxy <= r.maxy)) return g;
  switch (g.kind) {
    case Kind::Point:
    case Kind::MultiPoint: return g;
    case Kind::LineString:
    case Kind::MultiLineString: return clip_lines(g, r);
    case Kind::Polygon:
    case Kind::MultiPolygon: return clip_polygons(g, r);
    case Kind::Collection: {
      Geometry out{Kind::Collection, {}, {}, {}};
      for (const auto& member : g.parts)
        if (auto c = clip(member, r)) out.parts.push_back(std::move(*c));
      if (out.parts.empty()) return std::nullopt;
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Geometry> clip_geometry_to_rect(const Geometry& g, Point corner_a, Point corner_b) {
  const Rect r{std::min(corner_a.x, corner_b.x), std::min(corner_a.y, corner_b.y), std::max(corner_a.x, corner_b.x),
               std::max(corner_a.y, corner_b.y)};
  try {
    return clip(g, r);
  } catch (const cl::clipperException&) {
    // Only reachable with coordinates outside the clipper's range, which
    // to_int keeps away; such a geometry is dropped like any unusable one.
    return std::nullopt;
  }
}

}  // namespace ostramere::tile
