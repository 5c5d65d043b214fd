/*
 * Tests identify_at, which collects and ranks features near a clicked point across the requested
 * layers, along with identify_tolerance_degrees and features_in_bbox. A Fixture builds one
 * GeoPackage whose five layers place features at known offsets from (10, 50) or (0, 0), one of
 * them stored in Web Mercator. It opens the file and supplies a lookup function that resolves
 * IdentifyTable requests to layers of source "survey". The tests check the order of hits, their
 * distances and sizes, the limit of ten hits, zoom clamping, and the handling of unknown and
 * rowid-keyed tables.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/identify.h"

#include "core/gpkg/bbox_read.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/layer_info.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;
using testing::Value;

// The click point used by most tests.
constexpr double kLon = 10.0, kLat = 50.0;

// Degrees of longitude for a distance in metres east of the click.
double east(double metres) { return metres / (111320.0 * std::cos(kLat * std::numbers::pi / 180.0)); }

// Spherical Web Mercator on a radius of 6378137 m: x = R·lon in radians, y = R·ln(tan(π/4 +
// lat/2)); for example, lon 10 gives x ≈ 1113194.9 m.
std::pair<double, double> web_mercator(double lon, double lat) {
  constexpr double r = 6378137.0;
  const double rad = std::numbers::pi / 180.0;
  return {r * lon * rad, r * std::log(std::tan(std::numbers::pi / 4 + lat * rad / 2))};
}

// Builds a square polygon of side 2·half centred on (lon, lat), passing square its lower-left
// corner and its side.
geom::Geometry square_around(double lon, double lat, double half) {
  return testing::polygon({testing::square(lon - half, lat - half, 2 * half)});
}

// One layer with the given srs (4326 by default) and a TEXT column "name", whose value the tests
// read back as each hit's title.
TableSpec layer(const std::string& name, std::int64_t srs = 4326) {
  TableSpec t;
  t.name = name;
  t.srs_id = srs;
  t.columns = {{"name", "TEXT"}};
  return t;
}

Value text(const std::string& t) { return Value(t); }

struct Fixture {
  TempDir dir;
  std::shared_ptr<Gpkg> gpkg;

  Fixture() {
    // GDAL setup is checked first; a failure is recorded, but construction goes on.
    EXPECT_TRUE(require_gdal(gdal_setup_for_process()).has_value());
    const auto path = dir / "identify.gpkg";
    {
      GpkgBuilder b(path);
      // EPSG 3857 must be registered in the file before the "pts" table can reference it.
      b.add_epsg(3857);
      // A point 20 m east of the click, stored in Web Mercator.
      b.add_table(layer("pts", 3857));
      // east(20) ≈ 20 / (111320 × cos 50°) ≈ 2.795e-4 degrees; projecting it stores native 3857
      // metres while the expected distance stays 20 m.
      auto [x, y] = web_mercator(kLon + east(20), kLat);
      b.add_feature("pts", testing::point(x, y), {text("well")});
      // Two nested squares around the click, the larger first.
      b.add_table(layer("polys"));
      b.add_feature("polys", square_around(kLon, kLat, 0.01), {text("field")});
      // Inserted second, "plot" gets fid 2, the value the JSON check expects.
      b.add_feature("polys", square_around(kLon, kLat, 0.001), {text("plot")});
      // Twelve points 1..12 m east, the farthest first.
      b.add_table(layer("dozen"));
      // Inserting from 12 down to 1 gives the 12 m point fid 1 and the 1 m point fid 12, so an
      // order by distance cannot come from insertion order.
      for (int m = 12; m >= 1; --m) b.add_feature("dozen", testing::point(kLon + east(m), kLat), {text("p")});
      // Near (0, 0): one point 0.03 m east, one 20 degrees east.
      b.add_table(layer("far"));
      // At the equator, 2.7e-7 degrees × 111320 ≈ 0.03 m, while 20 degrees is about 2226 km.
      b.add_feature("far", testing::point(2.7e-7, 0), {text("near")});
      b.add_feature("far", testing::point(20, 0), {text("away")});
      // Keyed by its rowid; its first column is no row id.
      TableSpec keyless = layer("keyless");
      // With no fid column, the first column "code" holds 777 while the row id is 1.
      keyless.fid = std::nullopt;
      keyless.columns = {{"code", "INTEGER"}, {"name", "TEXT"}};
      b.add_table(keyless);
      b.add_feature("keyless", testing::point(kLon, kLat), {Value(std::int64_t{777}), text("gate")});
    }
    auto opened = open_survey_gpkg(path, "survey", false);
    EXPECT_TRUE(opened.has_value()) << opened.error().text();
    // gpkg stays null if opening fails, which is why each test asserts it first.
    if (opened) gpkg = *opened;
  }

  // Only the source "survey" exists.
  IdentifyLookup lookup() const {
    // The lambda holds its own copy of the shared_ptr, keeping the Gpkg alive as long as the
    // lookup, and the LayerInfo pointer it returns points into that Gpkg's layers; any other
    // source or table yields nullopt.
    return [g = gpkg](const IdentifyTable& t) -> std::optional<IdentifyLayer> {
      if (t.source != "survey") return std::nullopt;
      const LayerInfo* layer = find_layer(g->layers(), t.table);
      if (!layer) return std::nullopt;
      return IdentifyLayer{g, layer};
    };
  }
};

// Wraps each name as a request for source "survey", keeping the given order.
std::vector<IdentifyTable> tables(std::initializer_list<const char*> names) {
  std::vector<IdentifyTable> out;
  for (const char* n : names) out.push_back({"survey", n});
  return out;
}

// Maps hits to their titles, using "-" where a hit has none, so results compare as one vector.
std::vector<std::string> titles(const std::vector<IdentifyHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.title.value_or("-"));
  return out;
}

TEST(IdentifyAt, PointsRankBeforePolygonsAndSmallerPolygonsFirst) {
  Fixture f;
  ASSERT_TRUE(f.gpkg);
  // The tables are requested as polys then pts, yet the point comes first: it has geometry_rank 0,
  // and the two polygons follow.
  auto hits = identify_at(f.lookup(), kLon, kLat, 14, tables({"polys", "pts"}), kIdentifyHitLimit);
  ASSERT_EQ(titles(hits), (std::vector<std::string>{"well", "plot", "field"}));

  const auto& well = hits[0];
  EXPECT_EQ(well.geometry_rank, 0);
  EXPECT_NEAR(well.distance_m, 20.0, 0.01);
  EXPECT_NEAR(*well.lon, kLon + east(20), 1e-9);
  // x is in the layer's stored system, while lon is in degrees.
  EXPECT_NEAR(*well.x, web_mercator(kLon + east(20), kLat).first, 1e-6);  // the stored system
  // The click lies inside both squares, so both distances are 0 and size_m orders them.
  EXPECT_EQ(hits[1].distance_m, 0.0);
  EXPECT_EQ(hits[2].distance_m, 0.0);
  EXPECT_LT(hits[1].size_m, hits[2].size_m);
  EXPECT_TRUE(json::write(json::to_value(hits[1]))
                  .starts_with(R"({"source":"survey","table":"polys","fid":2,"geometry_rank":2,"distance_m":0.0,)"));
}

TEST(IdentifyAt, TwelveHitsAnswerTheTenNearest) {
  Fixture f;
  ASSERT_TRUE(f.gpkg);
  auto hits = identify_at(f.lookup(), kLon, kLat, 14, tables({"dozen"}), kIdentifyHitLimit);
  // All twelve points are within tolerance, but only the ten nearest are returned, nearest first.
  ASSERT_EQ(hits.size(), 10u);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_NEAR(hits[i].distance_m, double(i + 1), 0.01);
    EXPECT_EQ(hits[i].fid, 12 - std::int64_t(i));
  }
}

TEST(IdentifyAt, ZoomIsClampedToZeroAndTwentyFour) {
  // The zoom-10 value is exactly 8.4375 / 2^10; division by a power of two is exact, so EXPECT_EQ
  // is sound here.
  EXPECT_EQ(identify_tolerance_degrees(-3), 8.4375);
  EXPECT_EQ(identify_tolerance_degrees(0), 8.4375);
  EXPECT_EQ(identify_tolerance_degrees(10), 0.00823974609375);
  EXPECT_EQ(identify_tolerance_degrees(30), identify_tolerance_degrees(24));

  Fixture f;
  ASSERT_TRUE(f.gpkg);
  struct Case {
    double zoom;
    std::vector<std::string> titles;
  };
  // Unclamped, zoom -3 would reach the point 20 degrees away and zoom 30
  // would miss the one 3 cm away.
  for (const Case& c : {Case{-3, {"near"}}, Case{30, {"near"}}}) {
    auto hits = identify_at(f.lookup(), 0, 0, c.zoom, tables({"far"}), kIdentifyHitLimit);
    EXPECT_EQ(titles(hits), c.titles) << c.zoom;
  }
}

TEST(IdentifyAt, UnknownLayersContributeNothingAndRowIdTablesAnswerTheirRowIds) {
  Fixture f;
  ASSERT_TRUE(f.gpkg);
  // An unknown table, a wrong source and a valid table: only the last one resolves.
  std::vector<IdentifyTable> asked = {{"survey", "nope"}, {"elsewhere", "keyless"}, {"survey", "keyless"}};
  auto hits = identify_at(f.lookup(), kLon, kLat, 14, asked, kIdentifyHitLimit);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].source, "survey");
  EXPECT_EQ(hits[0].fid, 1);  // the row id, not the first column's 777
  EXPECT_EQ(hits[0].properties.at("code"), 777);
  // An empty request list gives no hits.
  EXPECT_TRUE(identify_at(f.lookup(), kLon, kLat, 14, {}, kIdentifyHitLimit).empty());
}

TEST(FeaturesInBbox, RefusesTablesItCannotRead) {
  Fixture f;
  ASSERT_TRUE(f.gpkg);
  auto unknown = features_in_bbox(*f.gpkg, "nope", 0, 0, 1, 1, false);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(), "Unknown table nope");
  // The box is given in degrees, while the layer stores x near 1.1e6 metres, so finding the well
  // shows the box is compared in WGS 84 rather than in native coordinates.
  auto all = features_in_bbox(*f.gpkg, "pts", kLon - 1, kLat - 1, kLon + 1, kLat + 1, false);
  ASSERT_TRUE(all.has_value()) << all.error().text();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().properties.at("name"), "well");
}

}  // namespace
}  // namespace ostramere
