/*
 * Writes a GeoPackage fixture whose features sit on one zoom-18 tile, with positions given in that
 * tile's own 0..4096 grid. tile_fixture_address picks the tile, and fixture_lonlat and
 * fixture_mercator turn grid positions into longitude/latitude or Web Mercator metres for it.
 * write_tile_fixture_gpkg fills four tables through GpkgBuilder, and fixture_trees supplies the
 * tree rows that tests can compare against.
 */
#include "tests/support/tile_fixture.h"

#include <cmath>
#include <numbers>

#include "tests/support/gpkg_builder.h"

namespace ostramere::testing {

namespace {

constexpr double kRadius = 6378137.0;

// Tiles per axis at the fixture zoom, 2^z; at z = 18 that is 262144.
double tile_n(const TileFixture& t) { return std::ldexp(1.0, static_cast<int>(t.z)); }

// Web Mercator metres of a point in the fixture tile's grid.
geom::Coord fixture_mercator(double tx, double ty) {
  const auto t = tile_fixture_address();
  const double n = tile_n(t);
  const double world = 2 * std::numbers::pi * kRadius;
  // x runs east from -world/2, while y is flipped because tile rows count down from the north; tx
  // = ty = 0 is the tile's north-west corner.
  return {(t.x + tx / 4096.0) / n * world - world / 2, world / 2 - (t.y + ty / 4096.0) / n * world, 0};
}

}  // namespace

TileFixture tile_fixture_address() {
  // The zoom-18 tile around 10.0 E, 50.0 N.
  const double n = std::ldexp(1.0, 18);
  const double lat = 50.0 * std::numbers::pi / 180;
  // Truncating the fractional tile coordinates picks the tile that contains 10 E, 50 N.
  return {18, static_cast<std::uint32_t>((10.0 + 180.0) / 360.0 * n),
          static_cast<std::uint32_t>((1 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2 * n)};
}

geom::Coord fixture_lonlat(double tx, double ty) {
  const auto t = tile_fixture_address();
  const double n = tile_n(t);
  const double lon = (t.x + tx / 4096.0) / n * 360.0 - 180.0;
  // Inverse of the row formula above; a larger ty gives a smaller latitude, and values outside
  // 0..4096 land on neighbouring tiles.
  const double lat = std::atan(std::sinh(std::numbers::pi * (1 - 2 * (t.y + ty / 4096.0) / n))) * 180 / std::numbers::pi;
  return {lon, lat, 0};
}

std::vector<FixtureTree> fixture_trees() {
  // Tree 3's height of -1 is written as NULL below.
  return {{1, "oak", 3, 3.0}, {2, "elm", 12, 0.5}, {3, "oak", -1, 1.25}};
}

void write_tile_fixture_gpkg(const std::filesystem::path& path) {
  GpkgBuilder b(path);
  b.add_epsg(3857);

  TableSpec trees;
  trees.name = "trees";
  trees.geometry_type = "POINT";
  trees.columns = {{"name", "TEXT"}, {"height", "INTEGER"}, {"ratio", "REAL"}};
  b.add_table(trees);
  // One grid position per entry of fixture_trees, matched by index, so both lists must stay the
  // same length.
  const double spots[][2] = {{1000, 1000}, {2000, 3000}, {3500, 500}};
  auto rows = fixture_trees();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto c = fixture_lonlat(spots[i][0], spots[i][1]);
    Value height;  // NULL unless the tree has one
    if (rows[i].height >= 0) height = rows[i].height;
    b.add_feature("trees", point(c.x, c.y), {rows[i].name, height, rows[i].ratio});
  }
  // Lies far off the fixture tile, so a tile query should leave it out.
  b.add_feature("trees", point(-120.0, -40.0), {std::string("far"), std::int64_t{1}, 1.0});

  // Enters from the west, dips out through the south edge and comes back.
  TableSpec roads;
  roads.name = "roads";
  roads.geometry_type = "LINESTRING";
  roads.columns = {{"name", "TEXT"}};
  b.add_table(roads);
  std::vector<geom::Coord> way;
  // Starts at tx = -500, west of the tile, passes beyond the south edge at ty = 6000 (past 4096),
  // and ends inside at (4000, 1000).
  for (auto [tx, ty] : {std::pair{-500.0, 1000.0}, {1000.0, 6000.0}, {3000.0, 6000.0}, {4000.0, 1000.0}})
    way.push_back(fixture_lonlat(tx, ty));
  b.add_feature("roads", line(way), {std::string("ring road")});

  // A sawtooth of 100,000 vertices across the tile, in Web Mercator metres.
  TableSpec parcels;
  parcels.name = "parcels";
  parcels.geometry_type = "POLYGON";
  // Only this table is in EPSG 3857, so its ring is built with fixture_mercator rather than
  // fixture_lonlat.
  parcels.srs_id = 3857;
  parcels.columns = {{"code", "TEXT"}};
  b.add_table(parcels);
  std::vector<geom::Coord> ring;
  const int teeth = 100000;
  // x advances 3800 / 100000 = 0.038 grid units per vertex while y alternates between 140 (even i)
  // and 100 (odd i), making the sawtooth along the northern band.
  for (int i = 0; i < teeth; ++i) ring.push_back(fixture_mercator(100 + i * 3800.0 / teeth, (i % 2) ? 100.0 : 140.0));
  ring.push_back(fixture_mercator(3900, 3900));
  ring.push_back(fixture_mercator(100, 3900));
  // Repeats the first vertex to close the ring.
  ring.push_back(ring.front());
  b.add_feature("parcels", polygon({ring}), {std::string("P-1")});

  // A table with no columns and no rows.
  TableSpec empty;
  empty.name = "empty";
  empty.geometry_type = "POINT";
  b.add_table(empty);
}

}  // namespace ostramere::testing
