#include "core/convert/clip_shape.h"

#include <algorithm>
#include <limits>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <fmt/format.h>
#include <ogr_api.h>

#include "core/base/uuid.h"
#include "core/gdal/gdal_handles.h"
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

// Calls `visit` on every position (an array of at least two numbers) of a
// GeoJSON "coordinates" member, at any depth.
template <class J, class Visit>
void for_each_position(J& coordinates, Visit&& visit) {
  if (!coordinates.is_array() || coordinates.empty()) return;
  if (coordinates.size() >= 2 && coordinates[0].is_number() && coordinates[1].is_number()) {
    visit(coordinates);
    return;
  }
  for (auto& element : coordinates) for_each_position(element, visit);
}

void extend_box(const Json& coordinates, ClipBox& box) {
  for_each_position(coordinates, [&box](const Json& position) {
    const double x = position[0].get<double>();
    const double y = position[1].get<double>();
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  });
}

// Whether every position of a GeoJSON "coordinates" member lies in the box.
bool positions_within(const Json& coordinates, const ClipBox& box) {
  bool within = true;
  for_each_position(coordinates, [&](const Json& position) {
    const double x = position[0].get<double>();
    const double y = position[1].get<double>();
    within = within && x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
  });
  return within;
}

// Moves every position into the box: the last resort for rings GEOS cannot
// cut even once mended. The shape may lose a corner of the box, never gain
// what lies outside it.
void clamp_positions(Json& coordinates, const ClipBox& box) {
  for_each_position(coordinates, [&box](Json& position) {
    position[0] = std::clamp(position[0].get<double>(), box[0], box[2]);
    position[1] = std::clamp(position[1].get<double>(), box[1], box[3]);
  });
}

// Moves every position `dx` degrees east.
void shift_positions(Json& coordinates, double dx) {
  for_each_position(coordinates, [dx](Json& position) { position[0] = position[0].get<double>() + dx; });
}

// `op` of the two geometries. GEOS refuses invalid rings (a bow-tie drawn by
// hand); mended, they go through. None when even the mended ones fail.
template <class Op>
GeometryPtr overlay(OGRGeometryH a, OGRGeometryH b, Op op) {
  GeometryPtr result(op(a, b));
  if (result) return result;
  GeometryPtr valid_a(OGR_G_MakeValid(a));
  GeometryPtr valid_b(OGR_G_MakeValid(b));
  if (valid_a && valid_b) result.reset(op(valid_a.get(), valid_b.get()));
  return result;
}

GeometryPtr geometry_from(const Json& geometry) {
  return GeometryPtr(OGR_G_CreateGeometryFromJson(json::write(geometry).c_str()));
}

// The geometry joined with its copies a whole turn east or west that meet
// the box: a raster across the antimeridian has its box past 180 degrees,
// where a shape drawn within [-180, 180] lies a turn away. Only turns up to
// two either way are tried, enough for any raster's extent (within half a
// turn of a centre on the globe). None when GDAL cannot read or join it.
GeometryPtr with_copies_meeting(const Json& geometry, const ClipBox& box) {
  GeometryPtr shape = geometry_from(geometry);
  if (!shape) return nullptr;
  OGREnvelope envelope;
  OGR_G_GetEnvelope(shape.get(), &envelope);
  GeometryPtr out;
  for (int turns = -2; turns <= 2; ++turns) {
    const double dx = 360.0 * turns;
    if (turns == 0 || !(envelope.MinX + dx < box[2] && envelope.MaxX + dx > box[0])) continue;
    Json moved = geometry;
    if (auto coordinates = moved.find("coordinates"); coordinates != moved.end()) shift_positions(*coordinates, dx);
    GeometryPtr copy = geometry_from(moved);
    if (!copy) return nullptr;
    out = overlay(out ? out.get() : shape.get(), copy.get(), OGR_G_Union);
    if (!out) return nullptr;
  }
  return out ? std::move(out) : std::move(shape);
}

GeometryPtr box_polygon(const ClipBox& b) {
  OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
  for (auto [x, y] : {std::pair{b[0], b[1]}, std::pair{b[2], b[1]}, std::pair{b[2], b[3]}, std::pair{b[0], b[3]},
                      std::pair{b[0], b[1]}}) {
    OGR_G_AddPoint_2D(ring, x, y);
  }
  GeometryPtr polygon(OGR_G_CreateGeometry(wkbPolygon));
  OGR_G_AddGeometryDirectly(polygon.get(), ring);
  return polygon;
}

// The polygons of an intersection's result: a cut along the box's edge can
// add the lines and points where a polygon only touches it.
GeometryPtr polygonal_part(GeometryPtr cut) {
  const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(cut.get()));
  if (type == wkbPolygon || type == wkbMultiPolygon) return OGR_G_IsEmpty(cut.get()) ? nullptr : std::move(cut);
  if (type != wkbGeometryCollection) return nullptr;
  GeometryPtr polygons(OGR_G_CreateGeometry(wkbMultiPolygon));
  for (int i = 0; i < OGR_G_GetGeometryCount(cut.get()); ++i) {
    OGRGeometryH member = OGR_G_GetGeometryRef(cut.get(), i);
    const OGRwkbGeometryType member_type = wkbFlatten(OGR_G_GetGeometryType(member));
    if (member_type == wkbPolygon) OGR_G_AddGeometry(polygons.get(), member);
    if (member_type != wkbMultiPolygon) continue;
    for (int j = 0; j < OGR_G_GetGeometryCount(member); ++j) {
      OGR_G_AddGeometry(polygons.get(), OGR_G_GetGeometryRef(member, j));
    }
  }
  return OGR_G_IsEmpty(polygons.get()) ? nullptr : std::move(polygons);
}

// The geometry cut to the box as GeoJSON, null when nothing of it is inside.
Json geometry_within(const Json& geometry, OGRGeometryH box, const ClipBox& bounds) {
  GeometryPtr shape = with_copies_meeting(geometry, bounds);
  GeometryPtr cut = shape ? overlay(shape.get(), box, OGR_G_Intersection) : nullptr;
  if (!cut) {
    Json clamped = geometry;
    if (auto coordinates = clamped.find("coordinates"); coordinates != clamped.end()) {
      clamp_positions(*coordinates, bounds);
    }
    return clamped;
  }
  GeometryPtr polygons = polygonal_part(std::move(cut));
  if (!polygons) return nullptr;
  char* text = OGR_G_ExportToJson(polygons.get());
  auto value = json::parse_bounded(text ? text : "");
  CPLFree(text);
  return value ? json::sorted_members(*value) : Json(nullptr);
}

}  // namespace

Status hold_clip_shape_within(ClipShape& shape, const ClipBox& hold) {
  vsi_l_offset length = 0;
  const GByte* bytes = VSIGetMemFileBuffer(shape.path().c_str(), &length, FALSE);
  if (bytes == nullptr) return fail("The clip shape's file is gone");
  auto collection = json::parse_bounded(std::string_view(reinterpret_cast<const char*>(bytes), length));
  if (!collection || !collection->contains("features")) return fail("The clip shape's file is not GeoJSON");
  Json& features = (*collection)["features"];
  const bool inside = std::ranges::all_of(features, [&hold](const Json& feature) {
    return positions_within(feature["geometry"].value("coordinates", Json::array()), hold);
  });
  if (inside) return {};

  const GeometryPtr box = box_polygon(hold);
  Json kept = Json::array();
  for (auto& feature : features) {
    Json geometry = geometry_within(feature["geometry"], box.get(), hold);
    if (geometry.is_null()) continue;
    feature["geometry"] = std::move(geometry);
    kept.push_back(std::move(feature));
  }
  if (kept.empty()) return fail("The clip shape lies outside the raster");
  constexpr double kMax = std::numeric_limits<double>::max();
  ClipBox extent{kMax, kMax, -kMax, -kMax};
  for (const auto& feature : kept) extend_box(feature["geometry"].value("coordinates", Json::array()), extent);
  shape.bbox = {std::max(extent[0], hold[0]), std::max(extent[1], hold[1]), std::min(extent[2], hold[2]),
                std::min(extent[3], hold[3])};
  shape.polygon_count = kept.size();
  features = std::move(kept);
  unlink_vsimem(shape.path());
  OST_CHECK(vsimem_from_bytes(shape.path(), json::write(*collection)));
  return {};
}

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

Result<std::optional<Json>> read_clip_shape(const std::optional<json::RawJson>& text) {
  if (!text) return std::optional<Json>();
  auto value = json::parse_bounded(text->text);
  if (!value) {
    return fail(fmt::format("The clip shape is not JSON or nests deeper than {} levels", json::kMaxNesting));
  }
  if (value->is_null()) return std::optional<Json>();
  return std::optional<Json>(std::move(*value));
}

Result<ClipShape> parse_raster_clip_shape(const Json& shape, const ClipBox& extent) {
  // The polygons may meet the raster up to two turns from where they are
  // drawn; the hold decides what is left.
  const ClipBox around{extent[0] - 720.0, extent[1], extent[2] + 720.0, extent[3]};
  OST_TRY(ClipShape parsed, parse_clip_shape(shape, around));
  OST_CHECK(hold_clip_shape_within(parsed, extent));
  return parsed;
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
    text = json::write(collection, json::ExponentSign::always);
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
