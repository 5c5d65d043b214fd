/*
 * Tests two steps of bundle assembly. The first is PhoneFeatures, which takes GeoJSON features for
 * one group kind and gives back a FeatureCollection whose properties suit that kind. The second is
 * dataset_translate_args, which builds the argument list for translating one dataset table. The
 * helpers wrap a geometry into a feature, and pull out the properties in output order after
 * collection() has consumed the builder.
 */
#include "core/bundle/bundle_groups.h"

#include <gtest/gtest.h>

#include "core/bundle/bundle_build.h"

namespace ostramere::bundle {
namespace {

using J = nlohmann::json;

// properties defaults to an empty object, and feature(nullptr) gives a feature whose geometry is
// null.
J feature(const J& geometry, const J& properties = J::object()) {
  return J{{"type", "Feature"}, {"geometry", geometry}, {"properties", properties}};
}

// collection() is called on an rvalue, so the builder is moved from and must not be used
// afterwards.
std::vector<J> properties_of(PhoneFeatures&& features) {
  std::vector<J> out;
  J collection = std::move(features).collection();
  for (auto& f : collection["features"]) out.push_back(f["properties"]);
  return out;
}

TEST(PhoneFeatures, EveryPartBecomesAFeatureWithItsKindsProperties) {
  // As the expectations below show, 12.0 reappears as a line's buffer_m. The keys name, kind and
  // about are read for the name, category and description properties. "In" becomes enter_message.
  PlanFromTable from{"v", "t", std::nullopt, 12.0, "name", "kind", "about", "In", std::nullopt};
  // "Zone" is the group name given to parts whose own name is blank.
  PhoneFeatures geofences(GroupKind::geofence, "Zone", from);
  const J square = J::array({J::array({J::array({0, 0}), J::array({1, 0}), J::array({0, 1}), J::array({0, 0})})});
  geofences.add(feature({{"type", "Polygon"}, {"coordinates", square}}, {{"name", "North"}}));
  // A MultiPolygon is split into one feature per polygon, here three, all sharing the blank name.
  geofences.add(feature({{"type", "MultiPolygon"}, {"coordinates", J::array({square, square, square})}},
                        {{"name", "  "}}));
  geofences.add(feature({{"type", "Point"}, {"coordinates", {1, 2}}}, {{"name", 12}}));
  geofences.add(feature({{"type", "LineString"}, {"coordinates", {{1, 2}, {3, 4}}}}, {{"name", " Gate "}}));
  // Each of these three inputs is dropped, so they do not count toward the six features below.
  geofences.add(J(5));                                   // not an object
  geofences.add(feature(nullptr));                       // no geometry
  geofences.add(feature({{"type", "MultiPoint"}}));      // no coordinates
  auto props = properties_of(std::move(geofences));
  ASSERT_EQ(props.size(), 6u);
  std::vector<std::string> names;
  for (const auto& p : props) names.push_back(p["name"]);
  // A blank name becomes the group name plus the feature's 1-based position, so the three parts
  // are Zone 2 to Zone 4. A numeric name becomes its text. A name with text keeps its surrounding
  // spaces.
  EXPECT_EQ(names, (std::vector<std::string>{"North", "Zone 2", "Zone 3", "Zone 4", "12", " Gate "}));
  // Polygons get neither radius nor buffer_m. The point gets a radius written as the double 50.0,
  // and the line gets buffer_m from the plan's 12.0.
  EXPECT_FALSE(props[0].contains("radius"));
  EXPECT_FALSE(props[0].contains("buffer_m"));
  EXPECT_EQ(props[4]["radius"].dump(), "50.0");
  EXPECT_EQ(props[5]["buffer_m"].dump(), "12.0");
  EXPECT_EQ(props[0]["enter_message"], "In");
  // An exit message is left out entirely rather than written as null.
  EXPECT_FALSE(props[0].contains("exit_message"));
  // Each feature gets its own geofence_id.
  EXPECT_NE(props[0]["geofence_id"], props[1]["geofence_id"]);

  PhoneFeatures landmarks(GroupKind::landmark, "Sites", from);
  landmarks.add(feature({{"type", "Point"}, {"coordinates", {1, 2}}}, {{"kind", 7}, {"about", ""}}));
  landmarks.add(feature({{"type", "Point"}, {"coordinates", {1, 2}}}, {{"kind", nullptr}}));
  auto sites = properties_of(std::move(landmarks));
  // A numeric kind becomes the string category "7", and an empty about is kept as an empty
  // description. A null kind gives no category at all.
  EXPECT_EQ(sites[0]["category"], "7");
  EXPECT_EQ(sites[0]["description"], "");
  EXPECT_FALSE(sites[1].contains("category"));

  PhoneFeatures destinations(GroupKind::destination, "Route", from);
  // The first line's first position becomes a Point. The second "line" is an object holding no
  // position, so it has nothing to take.
  destinations.add(feature({{"type", "MultiLineString"}, {"coordinates", {{{10, 50, 3}, {11, 51}}, {{"x", 5}}}}}));
  destinations.add(feature({{"type", "Point"}, {"coordinates", {4, 5, 6}}}));
  J route = std::move(destinations).collection();
  // The position is rewritten as doubles, and its third number is dropped.
  EXPECT_EQ(route["features"][0]["geometry"].dump(), R"({"coordinates":[10.0,50.0],"type":"Point"})");
  EXPECT_EQ(route["features"][1]["geometry"]["type"], "LineString");  // no position to take
  // A Point input passes through unchanged, keeping its integers and its third number.
  EXPECT_EQ(route["features"][2]["geometry"].dump(), R"({"coordinates":[4,5,6],"type":"Point"})");
  // order is the 1-based position of the feature, so the third is 3.
  EXPECT_EQ(route["features"][2]["properties"]["order"], 3);
}

TEST(DatasetTranslateArgs, WgsOnlyForDeclaredSystemsAndTheBoxInNineDecimals) {
  // Fixed head of every call: GeoPackage output with the layer named by the first argument,
  // multi-geometries, id as FID, geom as geometry column, and -makevalid. The source layer name
  // always comes last.
  const std::vector<std::string> head = {"-f",   "GPKG",   "-nln",           "places",           "-nlt",
                                         "PROMOTE_TO_MULTI", "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom",
                                         "-makevalid"};
  auto with = [&](std::vector<std::string> tail) {
    auto all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  // The four box numbers appear in -spat in the same order, each with exactly nine decimals.
  DatasetClip clip{{10.5, -2, 11.25, 51}, "/vsimem/cut.geojson"};
  // With the third argument true, the output is reprojected to EPSG:4326. With no clip, no -spat
  // or -clipdst is added.
  EXPECT_EQ(dataset_translate_args("places", "Places", true, std::nullopt),
            with({"-t_srs", "EPSG:4326", "Places"}));
  // When reprojecting, the box is also declared to be in EPSG:4326 with -spat_srs.
  EXPECT_EQ(dataset_translate_args("places", "Places", true, clip),
            with({"-t_srs", "EPSG:4326", "-spat", "10.500000000", "-2.000000000", "11.250000000", "51.000000000",
                  "-spat_srs", "EPSG:4326", "-clipdst", "/vsimem/cut.geojson", "Places"}));
  // Without the flag there is neither -t_srs nor -spat_srs, but the box filter and the cut file
  // still apply.
  EXPECT_EQ(dataset_translate_args("places", "Places", false, clip),
            with({"-spat", "10.500000000", "-2.000000000", "11.250000000", "51.000000000", "-clipdst",
                  "/vsimem/cut.geojson", "Places"}));
}

}  // namespace
}  // namespace ostramere::bundle
