// A small survey GeoPackage whose features sit on one zoom-18 tile, for the
// vector tile builder and the "/vtile" route: points with text, integer and
// real columns, a line that leaves the tile and comes back, a polygon of
// 100,000 vertices stored in Web Mercator, and one point far away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/geom/geometry.h"

namespace ostramere::testing {

struct TileFixture {
  std::uint32_t z = 18, x = 0, y = 0;
};

// The tile the fixture's features lie on.
TileFixture tile_fixture_address();

// WGS 84 position of a point given in the fixture tile's own grid (0..4096).
geom::Coord fixture_lonlat(double tx, double ty);

// Writes the GeoPackage: tables "trees" (POINT; name TEXT, height INTEGER,
// ratio REAL), "roads" (LINESTRING; name TEXT), "parcels" (POLYGON in EPSG
// 3857; code TEXT) and "empty" (POINT, no rows).
void write_tile_fixture_gpkg(const std::filesystem::path& path);

// What "trees" holds on the fixture tile, by fid: name, height (absent as
// -1) and ratio.
struct FixtureTree {
  std::int64_t fid;
  std::string name;
  std::int64_t height;
  double ratio;
};
std::vector<FixtureTree> fixture_trees();

}  // namespace ostramere::testing
