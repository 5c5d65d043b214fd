#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "core/geom/simplify.h"
#include "core/geom/tile_clip.h"
#include "core/geom/tile_math.h"
#include "core/gpkg/vector_tile.h"

namespace ostramere::tile {

namespace {

Geometry line(std::vector<Point> pts) { return {Kind::LineString, std::move(pts), {}, {}}; }
Geometry square(double x0, double y0, double s) {
  return {Kind::Polygon, {}, {{{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}, {x0, y0}}}, {}};
}
double ring_area(const std::vector<Point>& r) {
  double a = 0;
  for (std::size_t i = 0; i + 1 < r.size(); ++i) a += r[i].x * r[i + 1].y - r[i + 1].x * r[i].y;
  return a / 2;
}
double polygon_area(const Geometry& g) {
  double a = 0;
  if (g.kind == Kind::Polygon)
    for (std::size_t i = 0; i < g.rings.size(); ++i) a += (i == 0 ? 1 : -1) * std::abs(ring_area(g.rings[i]));
  for (const auto& p : g.parts) a += polygon_area(p);
  return a;
}

}  // namespace

TEST(TileMath, GridChecksAndProjection) {
  EXPECT_TRUE(tile_address_in_grid(0, 0, 0));
  EXPECT_FALSE(tile_address_in_grid(0, 1, 0));
  EXPECT_TRUE(tile_address_in_grid(30, (1u << 30) - 1, 0));
  EXPECT_FALSE(tile_address_in_grid(31, 0, 0));
  EXPECT_FALSE(tile_address_in_grid(4294967295u, 0, 0));

  auto ctx = tile_context(1, 1, 0);
  auto box = tile_box_degrees(ctx);
  EXPECT_DOUBLE_EQ(box[0], 0.0);
  EXPECT_DOUBLE_EQ(box[2], 180.0);
  EXPECT_NEAR(box[3], 85.0511287798, 1e-9);
  EXPECT_NEAR(box[1], 0.0, 1e-12);
  auto grown = grown_tile_box_degrees(ctx);
  EXPECT_DOUBLE_EQ(grown[0], -180.0 / 64);
  EXPECT_DOUBLE_EQ(grown[2], 180.0 + 180.0 / 64);
  // The tile's corners land on the grid's corners; latitude is clamped.
  auto nw = project_to_tile(0.0, box[3], ctx);
  EXPECT_NEAR(nw.x, 0.0, 1e-6);
  EXPECT_NEAR(nw.y, 0.0, 1e-4);
  auto se = project_to_tile(180.0, 0.0, ctx);
  EXPECT_NEAR(se.x, 4096.0, 1e-9);
  EXPECT_NEAR(se.y, 4096.0, 1e-9);
  EXPECT_NEAR(project_to_tile(90.0, 89.9, ctx).y, project_to_tile(90.0, 85.05112878, ctx).y, 1e-9);
}

TEST(TileSimplify, VisvalingamRemovesSmallTrianglesFirst) {
  // The bump of area 0.5 goes at tolerance 1; the one of area 50 stays.
  std::vector<Point> pts{{0, 0}, {1, 1}, {2, 0}, {12, 0}, {22, 10}, {32, 0}};
  auto out = visvalingam_whyatt(pts, 1.0);
  EXPECT_EQ(out, (std::vector<Point>{{0, 0}, {12, 0}, {22, 10}, {32, 0}}));
  EXPECT_EQ(visvalingam_whyatt({{0, 0}, {5, 5}}, 1e9).size(), 2u);
  EXPECT_EQ(visvalingam_whyatt(pts, 1e9), (std::vector<Point>{{0, 0}, {32, 0}}));
  // NaN areas end the loop instead of spinning.
  std::vector<Point> nan{{0, 0}, {std::nan(""), 1}, {2, 0}, {3, 3}};
  EXPECT_LE(visvalingam_whyatt(nan, 1.0).size(), 4u);

  // A tiny polygon whose exterior ring falls to 3 points is gone; a hole
  // that does is dropped while the polygon stays.
  EXPECT_FALSE(simplify_geometry(square(10, 10, 0.5), 1.0));
  Geometry holed = square(0, 0, 100);
  holed.rings.push_back(square(10, 10, 0.5).rings[0]);
  auto s = simplify_geometry(holed, 1.0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->rings.size(), 1u);
}

TEST(TileClip, LinesAndPolygonsAgainstTheBufferedTile) {
  const Point lo{kClipMin, kClipMin}, hi{kClipMax, kClipMax};
  // A line crossing the tile twice becomes a multi-line of two parts.
  auto twice = clip_geometry_to_rect(line({{-500, 1000}, {2000, 6000}, {4500, 1000}}), lo, hi);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->kind, Kind::MultiLineString);
  EXPECT_EQ(twice->parts.size(), 2u);
  EXPECT_FALSE(clip_geometry_to_rect(line({{-500, -500}, {-100, -900}}), lo, hi));

  // Inside (borders count): unchanged, ring direction kept.
  Geometry inside = square(-64, -64, 4224);
  auto same = clip_geometry_to_rect(inside, lo, hi);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->kind, Kind::Polygon);
  EXPECT_EQ(same->rings, inside.rings);

  // Crossing: a multi-polygon even with one part left, rings closed.
  auto cut = clip_geometry_to_rect(square(4000, 4000, 1000), lo, hi);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->kind, Kind::MultiPolygon);
  ASSERT_EQ(cut->parts.size(), 1u);
  EXPECT_EQ(cut->parts[0].rings[0].front(), cut->parts[0].rings[0].back());
  EXPECT_NEAR(polygon_area(*cut), 160.0 * 160.0, 1e-6);

  // Two overlapping squares of one multi-polygon: the overlap falls out.
  Geometry pair{Kind::MultiPolygon, {}, {}, {square(4000, 0, 400), square(4100, 0, 400)}};
  auto xor_ = clip_geometry_to_rect(pair, lo, hi);
  ASSERT_TRUE(xor_);
  // Inside the rectangle: 160x400 of the first minus 60x400 shared with the second.
  EXPECT_NEAR(polygon_area(*xor_), 100.0 * 400.0 + 60.0 * 400.0 - 60.0 * 400.0, 1e-6);

  // Points are never clipped.
  Geometry far{Kind::MultiPoint, {{-1e6, 5}, {10, 10}}, {}, {}};
  auto kept = clip_geometry_to_rect(far, lo, hi);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->points.size(), 2u);
}

TEST(TileFit, LargePolygonsAreSimplifiedUntilTheyFit) {
  // 100,000 vertices in a sawtooth polygon that stays large after clipping.
  const int n = 100000;
  Geometry saw{Kind::Polygon, {}, {{}}, {}};
  auto& r = saw.rings[0];
  for (int i = 0; i < n; ++i) r.push_back({i * 4000.0 / n, (i % 2) ? 0.0 : 40.0});
  r.push_back({4000, 4000});
  r.push_back({0, 4000});
  r.push_back(r.front());
  ASSERT_GT(largest_part_vertex_count(saw), 100000u);
  auto fit = fit_tile_geometry(saw);
  ASSERT_TRUE(fit);
  EXPECT_LE(largest_part_vertex_count(*fit), kMaxPartPoints);
  EXPECT_GT(largest_part_vertex_count(*fit), 1000u);
}

TEST(TileFit, GeometriesWithCoordinatesThatAreNotFiniteAreDropped) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(fit_tile_geometry(line({{0, 0}, {inf, 5}})));
  EXPECT_FALSE(fit_tile_geometry(Geometry{Kind::Point, {{std::nan(""), 1}}, {}, {}}));
  // Huge but finite coordinates do not upset the clipper.
  auto far = fit_tile_geometry(line({{-1e300, 100}, {1e300, 100}}));
  ASSERT_TRUE(far);
  EXPECT_EQ(far->parts.size(), 1u);
}

}  // namespace ostramere::tile
