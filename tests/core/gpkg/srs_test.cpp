/*
 * Tests coordinate-system resolution and transforms. resolve_srs builds a system from a definition
 * text, a flag, a numeric code, and an optional name and code, and yields an empty result when the
 * system cannot be resolved. The system's handles feed transform_bounds and transform_coords. A
 * CrsTable keyed by srs id lets transform_geometries_to_wgs84 move a layer's geometries and
 * report, for each one, whether it moved.
 */
#include "core/gpkg/srs.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/gpkg/layer_info.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere {
namespace {

TEST(ResolveSrs, Cases) {
  // With empty text and the flag set, the code 4326 alone resolves, and the name and code are
  // filled in from it.
  auto wgs = resolve_srs("", true, 4326, std::nullopt, std::nullopt);
  ASSERT_TRUE(wgs.has_value());
  EXPECT_TRUE(wgs->same_as_wgs84);
  EXPECT_TRUE(wgs->geographic);
  EXPECT_EQ(wgs->code, "EPSG:4326");
  EXPECT_EQ(wgs->name, "WGS 84");

  // The given name is trimmed, but the code comes out as EPSG:3857 rather than the given ":3857".
  auto merc = resolve_srs("  ", true, 3857, "  My Mercator ", ":3857");
  ASSERT_TRUE(merc.has_value());
  EXPECT_FALSE(merc->same_as_wgs84);
  EXPECT_FALSE(merc->geographic);
  EXPECT_EQ(merc->units, "metre");
  EXPECT_EQ(merc->code, "EPSG:3857");
  EXPECT_EQ(merc->name, "My Mercator");

  // A geographic system that GDAL does not call identical but that is WGS 84
  // by its PROJ text.
  auto proj = resolve_srs("+proj=longlat +datum=WGS84 +no_defs", false, 0, std::nullopt, "LOCAL:7");
  ASSERT_TRUE(proj.has_value());
  EXPECT_TRUE(proj->same_as_wgs84);
  EXPECT_EQ(proj->code, "LOCAL:7");

  // The code alone does not resolve when the flag is false, code 0 fails even with the flag set,
  // and the text "undefined" fails.
  EXPECT_FALSE(resolve_srs("", false, 3857, std::nullopt, std::nullopt).has_value());
  EXPECT_FALSE(resolve_srs("", true, 0, std::nullopt, std::nullopt).has_value());
  EXPECT_FALSE(resolve_srs("undefined", true, 99999, std::nullopt, std::nullopt).has_value());
  // Definitions are never read as file names or URLs.
  for (const char* risky : {"/etc/passwd", "+init=/etc/passwd:x", "+proj=longlat +nadgrids=@/tmp/x.gsb"}) {
    EXPECT_FALSE(resolve_srs(risky, false, 0, std::nullopt, std::nullopt).has_value()) << risky;
  }
}

TEST(DensifiedBounds, FollowsTheEdgesNotOnlyTheCorners) {
  auto merc = resolve_srs("", true, 3857, std::nullopt, std::nullopt);
  ASSERT_TRUE(merc.has_value());
  // From WGS 84 into Mercator and back gives the same box.
  auto there = transform_bounds(merc->from_wgs84_handle(), {10, 50, 11, 51});
  ASSERT_TRUE(there.has_value());
  auto back = transform_bounds(merc->to_wgs84_handle(), *there);
  ASSERT_TRUE(back.has_value());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*back)[i], (std::array<double, 4>{10, 50, 11, 51})[i], 1e-9);
  // A Lambert box's top edge bulges north of its corners in WGS 84.
  auto lcc = resolve_srs("+proj=lcc +lat_1=45 +lat_2=55 +lat_0=50 +lon_0=10 +datum=WGS84", false, 0, std::nullopt,
                         std::nullopt);
  ASSERT_TRUE(lcc.has_value());
  geom::Bbox box{-1e6, -1e6, 1e6, 1e6};
  auto dense = transform_bounds(lcc->to_wgs84_handle(), box);
  // The two top corners are converted point by point. The densified box's maximum latitude must
  // exceed both by more than 0.1 degree, which only points sampled along the edge can produce.
  std::vector<double> xs{-1e6, 1e6}, ys{1e6, 1e6};
  ASSERT_TRUE(transform_coords(lcc->to_wgs84_handle(), xs, ys));
  ASSERT_TRUE(dense.has_value());
  EXPECT_GT((*dense)[3], std::max(ys[0], ys[1]) + 0.1);
}

TEST(TransformGeometries, MovesEachGeometryOrLeavesItAsItWas) {
  CrsTable table;
  auto merc = resolve_srs("", true, 3857, std::nullopt, std::nullopt);
  ASSERT_TRUE(merc.has_value());
  table.add(3857, std::move(*merc));
  LayerInfo layer;
  layer.table = "roads";
  layer.wgs84 = false;
  layer.srs_id = 3857;

  std::vector<geom::Geometry> batch = {
      testing::point(1113194.9079327357, 6446275.841017158),
      testing::line({{0, 0, 0}, {111319.49079327357, 0, 0}}),
      geom::Geometry{},  // empty
  };
  // There is one flag per geometry, and the empty geometry counts as moved.
  auto flags = transform_geometries_to_wgs84(table, layer, batch);
  ASSERT_TRUE(flags.has_value()) << flags.error().text();
  EXPECT_EQ(*flags, (std::vector<bool>{true, true, true}));
  EXPECT_NEAR(batch[0].coords[0].x, 10, 1e-9);
  EXPECT_NEAR(batch[0].coords[0].y, 50, 1e-9);
  // 111319.49 metres along the equator is one degree, so the line's second point lands at x 1.
  EXPECT_NEAR(batch[1].coords[1].x, 1, 1e-9);

  // A batch holding a position outside the projection's disc.
  auto ortho = resolve_srs("+proj=ortho +lat_0=0 +lon_0=0 +datum=WGS84", false, 0, std::nullopt, std::nullopt);
  ASSERT_TRUE(ortho.has_value());
  table.add(1, std::move(*ortho));
  layer.srs_id = 1;
  std::vector<geom::Geometry> mixed = {testing::point(1000, 1000), testing::point(1e8, 0)};
  auto mixed_flags = transform_geometries_to_wgs84(table, layer, mixed);
  ASSERT_TRUE(mixed_flags.has_value());
  // GDAL reports the whole call as failed: nothing moves.
  EXPECT_EQ(*mixed_flags, (std::vector<bool>{false, false}));
  // Both coordinates keep their original values.
  EXPECT_EQ(mixed[0].coords[0].x, 1000);
  EXPECT_EQ(mixed[1].coords[0].x, 1e8);

  // An srs id missing from the table is an error that names the layer's table.
  layer.srs_id = 12345;
  std::vector<geom::Geometry> none;
  auto missing = transform_geometries_to_wgs84(table, layer, none);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "roads is in a coordinate system Ostramere could not resolve");
  // For a layer already in WGS 84, the unknown srs id 12345 raises no error and the point keeps
  // its coordinates, flagged as moved.
  layer.wgs84 = true;
  std::vector<geom::Geometry> untouched = {testing::point(5, 6)};
  EXPECT_EQ(*transform_geometries_to_wgs84(table, layer, untouched), std::vector<bool>{true});
  EXPECT_EQ(untouched[0].coords[0].x, 5);
}

}  // namespace
}  // namespace ostramere
