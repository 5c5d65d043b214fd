#include "core/convert/clip_shape.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/base/uuid.h"
#include "core/json/json_value.h"

namespace ostramere {

using json::Json;

namespace {

bool is_polygon_type(const Json& geometry) {
  auto it = geometry.find("type");
  return it != geometry.end() && it->is_string() && (*it == "Polygon" || *it == "MultiPolygon");
}

Json polygon_feature(const Json& geometry, const Json& properties) {
  return Json{{"geometry", geometry}, {"properties", properties}, {"type", "Feature"}};
}

// A Feature's properties: absent becomes an empty object, null stays null.
Json feature_properties(const Json& feature) {
  auto it = feature.find("properties");
  return it == feature.end() ? Json::object() : *it;
}

void collect_feature(std::vector<Json>& features, const Json& feature) {
  auto geometry = feature.find("geometry");
  if (geometry == feature.end()) return;
  collect_clip_polygons(features, *geometry, feature_properties(feature));
}

void extend_box(const Json& coordinates, ClipBox& box) {
  if (!coordinates.is_array() || coordinates.empty()) return;
  if (coordinates.size() >= 2 && coordinates[0].is_number() && coordinates[1].is_number()) {
    const double x = coordinates[0].get<double>();
    const double y = coordinates[1].get<double>();
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
    return;
  }
  for (const auto& element : coordinates) extend_box(element, box);
}

}  // namespace

void collect_clip_polygons(std::vector<Json>& features, const Json& geometry, const Json& properties) {
  if (!geometry.is_object()) return;
  auto type = geometry.find("type");
  if (type == geometry.end() || !type->is_string()) return;
  if (is_polygon_type(geometry)) {
    features.push_back(polygon_feature(geometry, properties));
    return;
  }
  if (*type != "GeometryCollection") return;
  auto members = geometry.find("geometries");
  if (members == geometry.end() || !members->is_array()) return;
  for (const auto& member : *members) {
    if (member.is_object() && is_polygon_type(member)) features.push_back(polygon_feature(member, properties));
  }
}

Result<ClipShape> parse_clip_shape(const Json& shape, const ClipBox& limit) {
  std::vector<Json> features;
  if (shape.is_object()) {
    auto type = shape.find("type");
    if (type != shape.end() && type->is_string()) {
      if (*type == "Feature") {
        collect_feature(features, shape);
      } else if (*type == "FeatureCollection") {
        auto list = shape.find("features");
        if (list != shape.end() && list->is_array()) {
          for (const auto& element : *list) {
            if (element.is_object()) collect_feature(features, element);
          }
        }
      } else {
        collect_clip_polygons(features, shape, Json::object());
      }
    }
  }
  if (features.empty()) return fail("The clip shape has no polygon");

  constexpr double kMax = std::numeric_limits<double>::max();
  ClipBox box{kMax, kMax, -kMax, -kMax};
  for (const auto& feature : features) {
    const Json& geometry = feature["geometry"];
    auto coordinates = geometry.find("coordinates");
    if (coordinates != geometry.end()) extend_box(*coordinates, box);
  }
  if (box[0] > box[2]) return fail("The clip shape has no coordinates");

  const double x0 = std::max(box[0], limit[0]);
  const double x1 = std::min(box[2], limit[2]);
  if (!(x0 < x1)) return fail("The clip shape lies outside the raster");
  const double y0 = std::max(box[1], limit[1]);
  const double y1 = std::min(box[3], limit[3]);
  if (!(y0 < y1)) return fail("The clip shape lies outside the raster");

  const std::uint64_t count = features.size();
  std::string text;
  {
    Json collection = Json::object();
    collection["features"] = Json::array();
    for (auto& feature : features) collection["features"].push_back(json::sorted_members(feature));
    features.clear();
    collection["type"] = "FeatureCollection";
    text = json::write(collection);
  }
  OST_TRY(std::string path,
          vsimem_from_bytes(fmt::format("/vsimem/ostramere-cutline-{}.geojson", new_uuid_v4()), text));
  ClipShape result;
  result.file = VsimemFile(std::move(path));
  result.bbox = {x0, y0, x1, y1};
  result.polygon_count = count;
  return result;
}

}  // namespace ostramere
