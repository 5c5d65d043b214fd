/*
 * Tests turning a GeoJSON clip shape into a polygon file in GDAL's in-memory filesystem.
 * parse_clip_shape rejects shapes with no polygon, no coordinates, or no overlap with a limit box.
 * It keeps only the polygon geometries, records their count and their bounding box cut to the
 * limit, and writes them as a FeatureCollection with member keys sorted. hold_clip_shape_within
 * then cuts a parsed shape to a raster's box. A ClipShape or VsimemFile removes its /vsimem file
 * when destroyed. The fixture prepares GDAL before each test.
 */
#include "core/convert/clip_shape.h"

#include <functional>

#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include "core/gdal/gdal.h"

namespace ostramere {
namespace {

using json::Json;

// Boxes run west, south, east, north, as the extent walk below shows by filling min x, min y, max
// x, max y.
constexpr ClipBox kRaster{10.0, 40.0, 12.0, 42.0};

std::string vsimem_text(const std::string& path) {
  vsi_l_offset length = 0;
  // FALSE reads the buffer without taking it over, so the file stays in place. A missing file
  // gives "<missing>".
  GByte* bytes = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
  if (bytes == nullptr) return "<missing>";
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

struct ClipShapes : ::testing::Test {
  // Aborts each test when GDAL cannot be set up.
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
};

// Type names match case-sensitively. A bare array and a collection nested in a collection are not
// searched. Touching only the east edge counts as outside, and the world limit rejects longitudes
// past 180.
TEST_F(ClipShapes, RefusedShapes) {
  const Json square = Json::parse(R"({"type":"Polygon","coordinates":[[[10.5,40.5],[11,40.5],[11,41],[10.5,40.5]]]})");
  struct Case {
    const char* what;
    Json shape;
    ClipBox limit;
    std::string error;
  } cases[] = {
      {"a point feature", Json::parse(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[11,41]}})"),
       kRaster, "The clip shape has no polygon"},
      {"a feature without geometry", Json::parse(R"({"type":"Feature","properties":{}})"), kRaster,
       "The clip shape has no polygon"},
      {"a lower-case type", Json{{"type", "feature"}, {"geometry", square}}, kRaster,
       "The clip shape has no polygon"},
      {"an array", Json::array({square}), kRaster, "The clip shape has no polygon"},
      {"a nested collection",
       Json{{"type", "GeometryCollection"},
            {"geometries", Json::array({Json{{"type", "GeometryCollection"}, {"geometries", Json::array({square})}}})}},
       kRaster, "The clip shape has no polygon"},
      {"empty coordinates", Json::parse(R"({"type":"Polygon","coordinates":[]})"), kRaster,
       "The clip shape has no coordinates"},
      {"coordinates of strings", Json::parse(R"({"type":"Polygon","coordinates":[[["a","b"]]]})"), kRaster,
       "The clip shape has no coordinates"},
      {"east of the raster",
       Json::parse(R"({"type":"Polygon","coordinates":[[[13,40.5],[14,40.5],[14,41],[13,40.5]]]})"), kRaster,
       "The clip shape lies outside the raster"},
      {"sharing only the east edge",
       Json::parse(R"({"type":"Polygon","coordinates":[[[12,40.5],[14,40.5],[14,41],[12,40.5]]]})"), kRaster,
       "The clip shape lies outside the raster"},
      {"beyond 180 degrees with the world limit",
       Json::parse(R"({"type":"Polygon","coordinates":[[[181,0],[182,0],[182,1],[181,0]]]})"), kWorldClipLimit,
       "The clip shape lies outside the raster"},
  };
  for (const auto& c : cases) {
    auto shape = parse_clip_shape(c.shape, c.limit);
    ASSERT_FALSE(shape) << c.what;
    EXPECT_EQ(shape.error().text(), c.error) << c.what;
  }
}

TEST_F(ClipShapes, WritesTheKeptPolygonsWithMembersInByteOrder) {
  // A polygon whose properties are null and whose first position has a
  // height, a line and a feature without geometry.
  const Json collection = Json::parse(R"({"type":"FeatureCollection","features":[
    {"type":"Feature","properties":null,"geometry":{"type":"Polygon","bbox":[10,40,11,41],
      "coordinates":[[[10.5,40.5,250.5],[11,40.5],[11,41],[10.5,40.5]]]}},
    {"type":"Feature","properties":{"z":1},"geometry":{"type":"LineString","coordinates":[[10,40],[11,41]]}},
    {"type":"Feature","properties":{"a":2}}]})");
  // The line and the feature without geometry are dropped. The box comes from the coordinates, not
  // from the polygon's own bbox member, while that member, the height and the null properties are
  // written as given.
  auto shape = parse_clip_shape(collection, kRaster);
  ASSERT_TRUE(shape) << shape.error().text();
  EXPECT_EQ(shape->polygon_count, 1u);
  EXPECT_EQ(shape->bbox, (ClipBox{10.5, 40.5, 11.0, 41.0}));
  EXPECT_TRUE(shape->path().starts_with("/vsimem/ostramere-cutline-"));
  EXPECT_TRUE(shape->path().ends_with(".geojson"));
  // Between the prefix and the suffix the name holds 36 characters.
  EXPECT_EQ(shape->path().size(), std::string("/vsimem/ostramere-cutline-.geojson").size() + 36);
  EXPECT_EQ(vsimem_text(shape->path()),
            R"({"features":[{"geometry":{"bbox":[10,40,11,41],"coordinates":[[[10.5,40.5,250.5],[11,40.5],[11,41],)"
            R"([10.5,40.5]]],"type":"Polygon"},"properties":null,"type":"Feature"}],"type":"FeatureCollection"})");

  // A feature without "properties" whose geometry collects two polygons,
  // each written with an empty object, nested members sorted too.
  const Json feature = Json::parse(R"({"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[
    {"type":"Polygon","coordinates":[[[10,40],[20,40],[20,50],[10,40]]],"zeta":{"b":1,"a":2}},
    {"type":"Point","coordinates":[1,2]},
    {"type":"MultiPolygon","coordinates":[[[[-5,30],[11,30],[11,41],[-5,30]]]]}]}})");
  // The Point is dropped. The polygons span -5..20 by 30..50, and that span is cut to the limit,
  // so it equals kRaster. A feature without properties is written with an empty object.
  auto two = parse_clip_shape(feature, kRaster);
  ASSERT_TRUE(two) << two.error().text();
  EXPECT_EQ(two->polygon_count, 2u);
  EXPECT_EQ(two->bbox, kRaster) << "a shape larger than the limit is cut to it";
  EXPECT_EQ(vsimem_text(two->path()),
            R"({"features":[{"geometry":{"coordinates":[[[10,40],[20,40],[20,50],[10,40]]],"type":"Polygon",)"
            R"("zeta":{"a":2,"b":1}},"properties":{},"type":"Feature"},{"geometry":{"coordinates":[[[[-5,30],)"
            R"([11,30],[11,41],[-5,30]]]],"type":"MultiPolygon"},"properties":{},"type":"Feature"}],)"
            R"("type":"FeatureCollection"})");
  // Each parsed shape gets its own file.
  EXPECT_NE(shape->path(), two->path());
}

// What a raster warp is handed: the polygons cut to the raster's box, so no
// edge lies on a pole or far outside; a shape already inside is untouched.
TEST_F(ClipShapes, HeldWithinTheRastersBox) {
  const std::string world = R"({"type":"Polygon","coordinates":[[[-180,-90],[180,-90],[180,90],[-180,90],[-180,-90]]]})";
  const std::string inside = R"({"type":"Polygon","coordinates":[[[10.5,40.5],[11,40.5],[11,41],[10.5,40.5]]]})";
  const std::string south_pole = R"({"type":"Polygon","coordinates":[[[-60,-90],[60,-90],[0,-60],[-60,-90]]]})";
  // A bow-tie crossing itself in the middle of the box: not a valid polygon.
  const std::string bow_tie = R"({"type":"Polygon","coordinates":[[[9,39],[13,43],[13,39],[9,43],[9,39]]]})";
  // Features are built without properties.
  auto collection = [](std::vector<std::string> geometries) {
    Json features = Json::array();
    for (const auto& g : geometries) features.push_back(Json{{"type", "Feature"}, {"geometry", Json::parse(g)}});
    return Json{{"type", "FeatureCollection"}, {"features", features}};
  };
  struct Case {
    const char* what;
    std::vector<std::string> geometries;
    std::uint64_t count;  // 0: the shape lies outside
  } cases[] = {
      {"the world", {world}, 1},
      {"inside already", {inside}, 1},
      {"the world and a polygon at the south pole", {world, south_pole}, 1},
      {"a bow-tie", {bow_tie}, 1},
      {"only the south pole", {south_pole}, 0},
  };
  for (const auto& c : cases) {
    auto shape = parse_clip_shape(collection(c.geometries), kWorldClipLimit);
    ASSERT_TRUE(shape) << c.what;
    const std::string before = vsimem_text(shape->path());
    auto held = hold_clip_shape_within(*shape, kRaster);
    if (c.count == 0) {
      ASSERT_FALSE(held) << c.what;
      EXPECT_EQ(held.error().text(), "The clip shape lies outside the raster");
      continue;
    }
    ASSERT_TRUE(held) << c.what << ": " << held.error().text();
    EXPECT_EQ(shape->polygon_count, c.count) << c.what;
    const std::string after = vsimem_text(shape->path());
    if (c.geometries.front() == inside) {
      EXPECT_EQ(after, before) << c.what;
    }
    // Every position of the file lies in the box, and the box is covered.
    const Json written = Json::parse(after);
    ASSERT_EQ(written["features"].size(), c.count) << c.what;
    // The extent starts inverted, so the first position sets every side.
    ClipBox extent{1e9, 1e9, -1e9, -1e9};
    std::function<void(const Json&)> walk = [&](const Json& v) {
      // A position is an array whose first element is a number. Any other array is walked into.
      if (v.is_array() && v.size() >= 2 && v[0].is_number()) {
        extent = {std::min(extent[0], v[0].get<double>()), std::min(extent[1], v[1].get<double>()),
                  std::max(extent[2], v[0].get<double>()), std::max(extent[3], v[1].get<double>())};
      } else if (v.is_array()) {
        for (const auto& e : v) walk(e);
      }
    };
    for (const auto& f : written["features"]) walk(f["geometry"]["coordinates"]);
    const ClipBox want = c.geometries.front() == inside ? ClipBox{10.5, 40.5, 11, 41} : kRaster;
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(extent[i], want[i]) << c.what << " " << i;
  }
}

TEST_F(ClipShapes, TheFileLivesAsLongAsTheShape) {
  const Json square = Json::parse(R"({"type":"Polygon","coordinates":[[[10.5,40.5],[11,40.5],[11,41],[10.5,40.5]]]})");
  std::string path;
  {
    auto shape = parse_clip_shape(square, kRaster);
    ASSERT_TRUE(shape);
    path = shape->path();
    // Moving hands the file to moved, and the file exists while moved lives. Once the scope ends,
    // the path no longer resolves.
    ClipShape moved = std::move(*shape);
    VSIStatBufL stat;
    EXPECT_EQ(VSIStatL(path.c_str(), &stat), 0);
  }
  VSIStatBufL stat;
  EXPECT_NE(VSIStatL(path.c_str(), &stat), 0);
}

TEST_F(ClipShapes, VsimemFromBytes) {
  // The 21-byte view includes the NUL, so the path is refused, and nothing is created under the
  // text before it.
  auto bad = vsimem_from_bytes(std::string_view("/vsimem/ostramere-x\0y", 21), "abc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "bad vsimem path");
  VSIStatBufL stat;
  EXPECT_NE(VSIStatL("/vsimem/ostramere-x", &stat), 0);

  auto good = vsimem_from_bytes("/vsimem/ostramere-bytes-test.txt", "abc");
  ASSERT_TRUE(good);
  // The owner removes the file when the test ends.
  VsimemFile owner(*good);
  EXPECT_EQ(vsimem_text(*good), "abc");
}

}  // namespace
}  // namespace ostramere
