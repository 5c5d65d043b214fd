/*
 * Tests geometry decoding and measures. It covers the gpb_center_x and gpb_center_y SQL functions
 * that return the centre of a GeoPackage blob's envelope, and the GeoPackage blob reader checked
 * against GeoJSON that ogr2ogr writes from the same file. It also covers the WKB reader across
 * byte orders, dimensions and malformed input, and planar length, area and centroid. Test helpers
 * build envelope headers, WKB bytes and simple shapes, and each decoded geometry is compared field
 * by field or as GeoJSON.
 */
#include "core/geom/geometry.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/gpkg/gpkg.h"
#include "core/sqlite/sqlite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere {
namespace {

using testing::envelope_header;
using testing::TempDir;

// Runs "SELECT gpb_center_x(?1), gpb_center_y(?1)" on a connection with our
// functions registered; NaN stands for NULL.
std::pair<double, double> centre_sql(const std::string& blob) {
  // A fresh in-memory database per call, so each blob is answered on a connection with nothing
  // else on it.
  auto conn = sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  EXPECT_TRUE(conn.has_value());
  EXPECT_TRUE(register_gpkg_functions(conn->get()).has_value());
  auto stmt = conn->prepare("SELECT gpb_center_x(?1), gpb_center_y(?1)");
  // SQLITE_TRANSIENT makes SQLite copy the bytes, and ?1 appears twice in the query, so one bind
  // feeds both functions.
  sqlite3_bind_blob(stmt->get(), 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  EXPECT_TRUE(stmt->step().value_or(false));
  // SQL NULL becomes NaN, so callers can test both answers with isnan.
  auto get = [&](int i) { return stmt->column_type(i) == SQLITE_NULL ? std::nan("") : stmt->column_double(i); };
  return {get(0), get(1)};
}

TEST(GpbCenter, ReadsTheEnvelopeInEitherByteOrder) {
  for (bool le : {true, false}) {
    // The envelope is min x, max x, min y, max y in GeoPackage order, so the centre is ((0 + 10) /
    // 2, (20 + 40) / 2) = (5, 30).
    auto [x, y] = centre_sql(envelope_header(0, 10, 20, 40, le));
    EXPECT_EQ(x, 5) << le;
    EXPECT_EQ(y, 30) << le;
  }
  // Flags bytes 0x03 (little-endian) and 0x02 (big-endian) exactly.
  EXPECT_EQ(static_cast<unsigned char>(envelope_header(0, 1, 0, 1, true)[3]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(envelope_header(0, 1, 0, 1, false)[3]), 0x02);
}

TEST(GpbCenter, AnswersNullForWhatIsNoEnvelope) {
  std::string good = envelope_header(0, 10, 20, 40, true);
  std::string no_envelope = good;
  no_envelope[3] = 0x01;
  std::string not_gp = good;
  not_gp[0] = 'X';
  std::string infinite = envelope_header(0, INFINITY, 20, 40, true);
  // An 8-byte header plus four 8-byte bounds makes 40 bytes, so 39 bytes cuts into the last bound
  // and 7 cuts into the header. no_envelope differs only in its flags byte, and not_gp loses its
  // magic. An infinite bound also answers NULL rather than an infinite centre.
  for (const std::string& blob : {good.substr(0, 39), good.substr(0, 7), no_envelope, not_gp, std::string("GP"),
                                  infinite}) {
    auto [x, y] = centre_sql(blob);
    EXPECT_TRUE(std::isnan(x) && std::isnan(y)) << blob.size();
  }
}

TEST(GpbCenter, RefusesAnythingButABlob) {
  auto conn = sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  ASSERT_TRUE(register_gpkg_functions(conn->get()).has_value());
  // Arguments that are not blobs make the step fail with an error, unlike malformed blobs, which
  // answer NULL.
  for (const char* sql : {"SELECT gpb_center_x(NULL)", "SELECT gpb_center_y('GP')", "SELECT gpb_center_x(3)"}) {
    auto stmt = conn->prepare(sql);
    ASSERT_TRUE(stmt.has_value());
    EXPECT_FALSE(stmt->step().has_value()) << sql;
  }
}

// Compares two GeoJSON values, numbers to 1e-9.
void expect_same_geojson(const json::Json& a, const json::Json& b, const std::string& where) {
  // Numbers compare within 1e-9 whatever their JSON number type. For objects only b's keys are
  // checked, so extra keys in a pass. where grows by each index or key, so a failure names its
  // path.
  if (a.is_number() && b.is_number()) {
    EXPECT_NEAR(a.get<double>(), b.get<double>(), 1e-9) << where;
    return;
  }
  ASSERT_EQ(a.type(), b.type()) << where << ": " << json::write(a) << " vs " << json::write(b);
  if (a.is_array()) {
    ASSERT_EQ(a.size(), b.size()) << where << ": " << json::write(a) << " vs " << json::write(b);
    for (std::size_t i = 0; i < a.size(); ++i) expect_same_geojson(a[i], b[i], where + "/" + std::to_string(i));
  } else if (a.is_object()) {
    for (auto it = b.begin(); it != b.end(); ++it) {
      ASSERT_TRUE(a.contains(it.key())) << where << " lacks " << it.key();
      expect_same_geojson(a[it.key()], it.value(), where + "." + it.key());
    }
  } else {
    EXPECT_EQ(a, b) << where;
  }
}

TEST(ReadGpkgGeometry, MatchesGdalOnGdalWrittenGeoPackages) {
  TempDir dir;
  const auto input = dir / "input.geojson";
  std::ofstream(input) << R"({"type":"FeatureCollection","features":[
    {"type":"Feature","properties":{"n":1},"geometry":{"type":"Point","coordinates":[1.5,2.25,10.75]}},
    {"type":"Feature","properties":{"n":2},"geometry":{"type":"MultiPolygon","coordinates":[
      [[[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[2,4],[4,4],[4,2],[2,2]]],
      [[[20,20],[25,20],[25,25],[20,20]]]]}},
    {"type":"Feature","properties":{"n":3},"geometry":{"type":"GeometryCollection","geometries":[
      {"type":"Point","coordinates":[-3.125,7.5]},
      {"type":"LineString","coordinates":[[0,0],[1,1],[2,0.5]]}]}},
    {"type":"Feature","properties":{"n":4},"geometry":{"type":"MultiLineString","coordinates":[
      [[5,5],[6,6]],[[7,7],[8,8],[9,7]]]}}]})";
  const auto gpkg = dir / "made by gdal.gpkg";
  const auto output = dir / "output.geojson";
  // -nln names the layer shapes; the second run writes that layer back as GeoJSON, which becomes
  // the expected geometry.
  ASSERT_TRUE(testing::run_ogr2ogr({"-f", "GPKG", gpkg.string(), input.string(), "-nln", "shapes"}));
  ASSERT_TRUE(testing::run_ogr2ogr({"-f", "GeoJSON", output.string(), gpkg.string(), "shapes"}));
  std::stringstream text;
  text << std::ifstream(output).rdbuf();
  auto expected = json::Json::parse(text.str());

  auto conn = sqlite::open(gpkg.string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(conn.has_value());
  // Ordering by fid matches the order of the features in the GeoJSON.
  auto stmt = conn->prepare("SELECT geom FROM shapes ORDER BY fid");
  ASSERT_TRUE(stmt.has_value());
  std::size_t i = 0;
  while (stmt->step().value_or(false)) {
    auto g = geom::read_gpkg_geometry(stmt->column_blob(0));
    ASSERT_TRUE(g.has_value()) << g.error().text();
    ASSERT_LT(i, expected["features"].size());
    expect_same_geojson(geom::to_geojson(*g), expected["features"][i]["geometry"], "feature " + std::to_string(i));
    ++i;
  }
  EXPECT_EQ(i, 4u);
}

TEST(ReadWkb, ReadsEveryDimensionInEitherByteOrder) {
  auto poly = testing::polygon({testing::square(0, 0, 4), testing::square(1, 1, 1)});
  for (auto& ring : poly.rings)
    for (auto& c : ring) c.z = 7;
  for (bool le : {true, false}) {
    // All four dimension mixes are tried; m alone must leave has_z false.
    for (auto [z, m] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
      std::string bytes = testing::wkb(poly, {.little_endian = le, .z = z, .m = m});
      auto g = geom::read_wkb(bytes);
      ASSERT_TRUE(g.has_value()) << g.error().text();
      EXPECT_EQ(g->kind, geom::Kind::Polygon);
      EXPECT_EQ(g->has_z, z);
      ASSERT_EQ(g->rings.size(), 2u);
      EXPECT_EQ(g->rings[1][2].x, 2);
      EXPECT_EQ(g->rings[1][2].y, 2);
      if (z) {
        EXPECT_EQ(g->rings[0][1].z, 7);
      }
      // The 4 by 4 square less the 1 by 1 hole gives 16 - 1 = 15.
      EXPECT_EQ(geom::unsigned_area(*g), 15);
    }
  }
}

TEST(ReadWkb, DropsPositionsThatAreNotFinite) {
  auto l = testing::line({{0, 0, 0}, {NAN, 1, 0}, {2, INFINITY, 0}, {3, 3, 0}});
  auto g = geom::read_wkb(testing::wkb(l));
  ASSERT_TRUE(g.has_value());
  // The NaN and infinite positions are dropped and the first and last stay, so the second kept
  // position has x = 3.
  ASSERT_EQ(g->coords.size(), 2u);
  EXPECT_EQ(g->coords[1].x, 3);
  // WKB's empty point (NaN, NaN) is an empty point, written with no position.
  geom::Geometry empty;
  auto p = geom::read_wkb(testing::wkb(empty));
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->is_empty());
  EXPECT_EQ(json::write(geom::to_geojson(*p)), R"({"type":"Point","coordinates":[]})");
  EXPECT_FALSE(geom::centroid(*p).has_value());
}

TEST(ReadWkb, RefusesMalformedInput) {
  // A 2D point is 1 byte-order byte, 4 type bytes and 16 coordinate bytes, 21 in all; its first 12
  // bytes stop inside x.
  std::string point = testing::wkb(testing::point(1, 2));
  // A line claiming four billion positions in a few bytes.
  std::string huge = std::string("\x01\x02\x00\x00\x00\xff\xff\xff\xff", 9) + std::string(16, '\0');
  // Collections nested far deeper than any real geometry.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += std::string("\x01\x07\x00\x00\x00\x01\x00\x00\x00", 9);
  deep += point;
  std::string curve = std::string("\x01\x08\x00\x00\x00\x00\x00\x00\x00", 9);
  // A lone byte and an empty string are too short for any header.
  for (const std::string& bad : {point.substr(0, 12), std::string("\x07"), huge, deep, curve, std::string()}) {
    EXPECT_FALSE(geom::read_wkb(bad).has_value()) << bad.size();
  }
  EXPECT_FALSE(geom::read_gpkg_geometry("XP" + point).has_value());
}

TEST(PlanarMeasures, LengthAreaAndCentroid) {
  auto l = testing::line({{0, 0, 0}, {3, 4, 0}, {3, 10, 0}});
  // The segments are 5 (a 3-4-5 triangle) and 6 long, so the length is 11.
  EXPECT_EQ(geom::length(l), 11);
  auto holed = testing::polygon({testing::square(0, 0, 10), testing::square(0, 0, 5)});
  EXPECT_EQ(geom::unsigned_area(holed), 75);
  auto c = geom::centroid(holed);
  ASSERT_TRUE(c.has_value());
  // (100 * 5 - 25 * 2.5) / 75
  EXPECT_NEAR(c->x, 35.0 / 6.0, 1e-12);
  EXPECT_NEAR(c->y, 35.0 / 6.0, 1e-12);
  auto mixed = testing::multi(geom::Kind::GeometryCollection, {testing::point(100, 100), testing::polygon({testing::square(0, 0, 2)})});
  // The square from 0 to 2 centres on 1, and the point at (100, 100) leaves that unmoved.
  EXPECT_EQ(geom::centroid(mixed)->x, 1);
}

}  // namespace
}  // namespace ostramere
