#include "core/convert/clip_shape.h"

#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include "core/gdal/gdal.h"

namespace ostramere {
namespace {

using json::Json;

constexpr ClipBox kRaster{10.0, 40.0, 12.0, 42.0};

std::string vsimem_text(const std::string& path) {
  vsi_l_offset length = 0;
  GByte* bytes = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
  if (bytes == nullptr) return "<missing>";
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

struct ClipShapes : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
};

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
  auto shape = parse_clip_shape(collection, kRaster);
  ASSERT_TRUE(shape) << shape.error().text();
  EXPECT_EQ(shape->polygon_count, 1u);
  EXPECT_EQ(shape->bbox, (ClipBox{10.5, 40.5, 11.0, 41.0}));
  EXPECT_TRUE(shape->path().starts_with("/vsimem/ostramere-cutline-"));
  EXPECT_TRUE(shape->path().ends_with(".geojson"));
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
  auto two = parse_clip_shape(feature, kRaster);
  ASSERT_TRUE(two) << two.error().text();
  EXPECT_EQ(two->polygon_count, 2u);
  EXPECT_EQ(two->bbox, kRaster) << "a shape larger than the limit is cut to it";
  EXPECT_EQ(vsimem_text(two->path()),
            R"({"features":[{"geometry":{"coordinates":[[[10,40],[20,40],[20,50],[10,40]]],"type":"Polygon",)"
            R"("zeta":{"a":2,"b":1}},"properties":{},"type":"Feature"},{"geometry":{"coordinates":[[[[-5,30],)"
            R"([11,30],[11,41],[-5,30]]]],"type":"MultiPolygon"},"properties":{},"type":"Feature"}],)"
            R"("type":"FeatureCollection"})");
  EXPECT_NE(shape->path(), two->path());
}

TEST_F(ClipShapes, TheFileLivesAsLongAsTheShape) {
  const Json square = Json::parse(R"({"type":"Polygon","coordinates":[[[10.5,40.5],[11,40.5],[11,41],[10.5,40.5]]]})");
  std::string path;
  {
    auto shape = parse_clip_shape(square, kRaster);
    ASSERT_TRUE(shape);
    path = shape->path();
    ClipShape moved = std::move(*shape);
    VSIStatBufL stat;
    EXPECT_EQ(VSIStatL(path.c_str(), &stat), 0);
  }
  VSIStatBufL stat;
  EXPECT_NE(VSIStatL(path.c_str(), &stat), 0);
}

TEST_F(ClipShapes, VsimemFromBytes) {
  auto bad = vsimem_from_bytes(std::string_view("/vsimem/ostramere-x\0y", 21), "abc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "bad vsimem path");
  VSIStatBufL stat;
  EXPECT_NE(VSIStatL("/vsimem/ostramere-x", &stat), 0);

  auto good = vsimem_from_bytes("/vsimem/ostramere-bytes-test.txt", "abc");
  ASSERT_TRUE(good);
  VsimemFile owner(*good);
  EXPECT_EQ(vsimem_text(*good), "abc");
}

}  // namespace
}  // namespace ostramere
