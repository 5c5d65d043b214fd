/*
 * Reads every polygon of every layer of a vector file into one GeoJSON FeatureCollection, in WGS
 * 84 with longitude first. read_clip_polygons opens the dataset under an error capture and then
 * walks the layers. Each layer's spatial reference gives a transformation to WGS 84, and the first
 * layer that declares one also names the result's CRS. Each polygon feature is cloned,
 * transformed, flattened to two dimensions and counted against the limits, and only then built
 * into GeoJSON by polygon_geojson and ring_json while extend_geojson_bounds widens the bounds.
 * Attributes become text through field_text and date_time_text.
 */
#include "core/vector/clip_polygons.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <ogr_api.h>

#include "core/base/text.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"
#include "core/json/plain_decimal.h"
#include "core/vector/vectors.h"

namespace ostramere {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Lets FeaturePtr free each feature that OGR_L_GetNextFeature hands out, including when the loop
// leaves early through a continue or a failure.
struct FeatureDeleter {
  void operator()(OGRFeatureH f) const { OGR_F_Destroy(f); }
};
using FeaturePtr = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDeleter>;

// The GeoJSON of a two-dimensional Polygon or MultiPolygon, members in byte
// order, built from the rings' points at once: GDAL's own export writes and
// reparses text, which costs ten times as much at the vertex limit.
// `positions` receives the number of positions written.
Json ring_json(OGRGeometryH ring, std::uint64_t& positions) {
  // A negative point count is treated as zero, so the vectors are never sized from a negative
  // value.
  const int n = std::max(0, OGR_G_GetPointCount(ring));
  std::vector<double> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
  // Reads all x and y values in one call into the two parallel arrays, with a stride of one
  // double; z is not requested because the geometry was flattened to 2D first.
  if (n > 0) OGR_G_GetPoints(ring, xs.data(), sizeof(double), ys.data(), sizeof(double), nullptr, 0);
  Json out = Json::array();
  auto& list = out.get_ref<Json::array_t&>();
  list.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Json position = Json::array();
    auto& pair = position.get_ref<Json::array_t&>();
    pair.reserve(2);
    pair.emplace_back(xs[static_cast<std::size_t>(i)]);
    pair.emplace_back(ys[static_cast<std::size_t>(i)]);
    list.push_back(std::move(position));
  }
  // Adds to the caller's running total rather than resetting it, so one counter can collect the
  // positions of every ring of a geometry.
  positions += static_cast<std::uint64_t>(n);
  return out;
}

// Positions of a Polygon or MultiPolygon, the rings' closing ones included.
std::uint64_t position_count(OGRGeometryH geometry) {
  // For a Polygon the sub-geometries are its rings (outer ring first); for a MultiPolygon they are
  // its polygons, each of which is counted in turn.
  const int parts = OGR_G_GetGeometryCount(geometry);
  if (OGR_GT_Flatten(OGR_G_GetGeometryType(geometry)) == wkbMultiPolygon) {
    std::uint64_t n = 0;
    for (int p = 0; p < parts; ++p) n += position_count(OGR_G_GetGeometryRef(geometry, p));
    return n;
  }
  std::uint64_t n = 0;
  // Sums the points of each ring directly, the closing point included, so a closed square ring
  // counts 5.
  for (int r = 0; r < parts; ++r) n += static_cast<std::uint64_t>(std::max(0, OGR_G_GetPointCount(OGR_G_GetGeometryRef(geometry, r))));
  return n;
}

// Builds one polygon's array of rings in the order GDAL stores them, which keeps the outer ring
// first and its holes after it.
Json polygon_rings_json(OGRGeometryH polygon, std::uint64_t& positions) {
  Json rings = Json::array();
  const int count = OGR_G_GetGeometryCount(polygon);
  for (int r = 0; r < count; ++r) rings.push_back(ring_json(OGR_G_GetGeometryRef(polygon, r), positions));
  return rings;
}

// An object whose members will not move again: the ordered map copies (not
// moves) its members when it grows, which for a geometry is the whole tree.
Json object_of(std::size_t members) {
  // The reserve is taken on the object's underlying container, so it must cover every member added
  // later; callers pass exactly the number of keys they will set.
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(members);
  return out;
}

// "coordinates" is set before "type" so that the members are inserted in byte order.
Json polygon_geojson(OGRGeometryH geometry, std::uint64_t& positions) {
  Json out = object_of(2);
  if (OGR_GT_Flatten(OGR_G_GetGeometryType(geometry)) == wkbMultiPolygon) {
    Json parts = Json::array();
    const int count = OGR_G_GetGeometryCount(geometry);
    for (int p = 0; p < count; ++p) parts.push_back(polygon_rings_json(OGR_G_GetGeometryRef(geometry, p), positions));
    out["coordinates"] = std::move(parts);
    out["type"] = "MultiPolygon";
  } else {
    out["coordinates"] = polygon_rings_json(geometry, positions);
    out["type"] = "Polygon";
  }
  return out;
}

// Follows Gregorian leap rules: 2000 is leap, 1900 is not, so 1900-02-29 is rejected while
// 2000-02-29 passes.
bool valid_date(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || year < 0 || year > 9999) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

// Returns nothing when GDAL cannot read the field as a date, when the date is impossible, or when
// the time or zone is out of range, so field_text then leaves the attribute out.
std::optional<std::string> date_time_text(OGRFeatureH f, int i, bool with_time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, tz = 0;
  float second = 0;
  if (!OGR_F_GetFieldAsDateTimeEx(f, i, &year, &month, &day, &hour, &minute, &second, &tz)) return std::nullopt;
  if (!valid_date(year, month, day)) return std::nullopt;
  std::string text = fmt::format("{:04}-{:02}-{:02}", year, month, day);
  if (!with_time) return text;
  // Seconds up to just below 61 are accepted so that a leap second of 60 passes; the fraction is
  // dropped when the text is written.
  if (!std::isfinite(second) || second < 0 || second >= 61 || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
    return std::nullopt;
  }
  int offset = 0;
  if (tz == 0 || tz == 100) {
    offset = 0;
  } else if (tz >= 5 && tz <= 195) {
    // GDAL counts the zone flag in quarter hours from 100, which stands for UTC: flag 104 gives
    // +60 minutes and prints "+01:00", while flag 96 gives "-01:00".
    offset = (tz - 100) * 15;
  } else {
    return std::nullopt;  // local time (1) or a flag GDAL does not define
  }
  // Splits the absolute offset into hours and minutes; for example, -330 minutes prints as
  // "-05:30".
  const int whole = std::abs(offset);
  return fmt::format("{} {:02}:{:02}:{:02} {}{:02}:{:02}", text, hour, minute, static_cast<int>(second),
                     offset < 0 ? '-' : '+', whole / 60, whole % 60);
}

// The attribute as the page shows it, or none when the field is left out.
std::optional<std::string> field_text(OGRFeatureH f, OGRFieldDefnH field, int i) {
  // Unset and null fields are both left out, so a feature carries only the keys that hold a value.
  if (!OGR_F_IsFieldSetAndNotNull(f, i)) return std::nullopt;
  std::optional<std::string> text;
  switch (OGR_Fld_GetType(field)) {
    case OFTInteger:
    case OFTInteger64: text = std::to_string(OGR_F_GetFieldAsInteger64(f, i)); break;
    case OFTReal: {
      const double v = OGR_F_GetFieldAsDouble(f, i);
      // NaN is written as "NaN" because it has no plain decimal form; every other real is passed
      // to format_plain_decimal.
      text = std::isnan(v) ? std::string("NaN") : json::format_plain_decimal(v);
      break;
    }
    case OFTString: text = OGR_F_GetFieldAsString(f, i); break;
    case OFTDate: text = date_time_text(f, i, false); break;
    case OFTDateTime: text = date_time_text(f, i, true); break;
    // Field types other than integers, reals, strings, dates and date-times (lists, binaries and
    // the rest) produce no text and are left out.
    default: break;
  }
  // An empty result counts as absent, so an empty string attribute does not appear in the
  // properties either.
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::string ogr_error_text(const char* method, OGRErr code) {
  return fmt::format("OGR method '{}' returned error: '{}'", method, static_cast<int>(code));
}

// "{file} could not be read as a clip layer: {reason}", the reason being
// GDAL's first complaint while opening (a nesting too deep, a feature too
// large to parse) without its advice to set a configuration option, which
// no user of the program can do.
std::string unreadable_file(const std::string& path, const ErrorCapture& capture, const CoreError& error) {
  // Prefers the first message GDAL reported while the dataset was being opened; only when none was
  // captured does it fall back to the error's own text.
  const auto messages = capture.messages();
  const std::string said = messages.empty() ? error.text() : messages.front();
  std::string reason;
  std::size_t start = 0;
  // Splits at ". " while keeping each period. For example, "Too deep. Set configuration option X.
  // Retry" keeps "Too deep." and " Retry", and after trimming gives "Too deep. Retry".
  while (start < said.size()) {
    std::size_t end = said.find(". ", start);
    end = end == std::string::npos ? said.size() : end + 1;
    std::string_view sentence = std::string_view(said).substr(start, end - start);
    if (sentence.find("configuration option") == std::string_view::npos) reason += sentence;
    start = end;
  }
  return fmt::format("{} could not be read as a clip layer: {}", fs::path(path).filename().string(),
                     trim_white(reason));
}

}  // namespace

std::uint64_t count_geojson_positions(const Json& value) {
  // Empty arrays and non-arrays count nothing; an array is a position only when its first element
  // is a number and it has at least two elements.
  if (!value.is_array() || value.empty()) return 0;
  if (value.size() >= 2 && value[0].is_number()) return 1;
  std::uint64_t n = 0;
  for (const auto& element : value) n += count_geojson_positions(element);
  return n;
}

void extend_geojson_bounds(const Json& value, BoundingBox& b) {
  if (!value.is_array() || value.empty()) return;
  // A position adds its first two numbers as x and y; any further numbers, such as an altitude,
  // are ignored.
  if (value.size() >= 2 && value[0].is_number() && value[1].is_number()) {
    const double x = value[0].get<double>();
    const double y = value[1].get<double>();
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], y);
    b[2] = std::max(b[2], x);
    b[3] = std::max(b[3], y);
    return;
  }
  for (const auto& element : value) extend_geojson_bounds(element, b);
}

std::optional<std::string> crs_display_name(const char* name, OGRSpatialReferenceH srs) {
  // A non-empty name is returned as it is; only when the name is missing or empty does the
  // authority code decide the result.
  if (name != nullptr && *name != '\0') return std::string(name);
  const char* code = OSRGetAuthorityCode(srs, nullptr);
  if (code != nullptr) {
    char* end = nullptr;
    const long number = std::strtol(code, &end, 10);
    // The code has to parse completely as a decimal number, and the number is printed again, so
    // "04326" becomes "EPSG:4326" and a code with letters gives nothing.
    if (end != code && *end == '\0') return fmt::format("EPSG:{}", number);
  }
  return std::nullopt;
}

Result<ClipPolygonsResult> read_clip_polygons(const std::string& path, std::uint64_t shape_limit,
                                              std::uint64_t vertex_limit) {
  {
    std::error_code ec;
    // A status error counts as a missing file, which stops a path that cannot be examined from
    // reaching GDAL.
    if (!fs::exists(fs::status(path, ec)) || ec) return fail(fmt::format("File not found: {}", path));
  }
  OST_TRY(ResolvedVectorSource resolved, resolve_vector_source(path));
  // The capture has to exist before the open, because unreadable_file takes GDAL's first complaint
  // from it.
  ErrorCapture capture;
  auto opened = open_vector_dataset(resolved.path, resolved.drivers);
  if (!opened) return fail(unreadable_file(path, capture, opened.error()));
  DatasetPtr dataset = std::move(*opened);

  SrsPtr wgs84(OSRNewSpatialReference(nullptr));
  if (!wgs84 || OSRImportFromEPSG(handle(wgs84), 4326) != OGRERR_NONE) {
    return fail(gdal_null_pointer_error("OSRNewSpatialReference"));
  }
  // Traditional GIS order makes WGS 84 coordinates come out as longitude then latitude, which is
  // the GeoJSON order.
  OSRSetAxisMappingStrategy(handle(wgs84), OAMS_TRADITIONAL_GIS_ORDER);

  constexpr double kMax = std::numeric_limits<double>::max();
  ClipPolygonsResult result;
  result.path = path;
  // The box starts inverted, so the first position that is added sets all four edges.
  result.bounds = {kMax, kMax, -kMax, -kMax};
  Json features = Json::array();
  std::uint64_t vertices = 0;
  const std::string stem = file_stem_or_layer(path);

  const int layer_count = GDALDatasetGetLayerCount(handle(dataset));
  for (int li = 0; li < layer_count; ++li) {
    OGRLayerH layer = GDALDatasetGetLayer(handle(dataset), li);
    // A null layer stops the scan; the layers after it are not read.
    if (layer == nullptr) break;
    const char* raw_name = OGR_L_GetName(layer);
    const std::string name = raw_name ? raw_name : "";
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);

    TransformPtr transform;
    OGRSpatialReferenceH layer_srs = OGR_L_GetSpatialRef(layer);
    SrsPtr copy(layer_srs ? OSRClone(layer_srs) : nullptr);
    if (copy) {
      OSRSetAxisMappingStrategy(handle(copy), OAMS_TRADITIONAL_GIS_ORDER);
      // Only the first layer that declares a coordinate system names it for the whole result.
      if (!result.crs_name) result.crs_name = crs_display_name(OSRGetName(handle(copy)), handle(copy));
      transform.reset(OCTNewCoordinateTransformation(handle(copy), handle(wgs84)));
      if (!transform) {
        return fail(fmt::format("{}: coordinate system: {}", name,
                                gdal_null_pointer_error("OCTNewCoordinateTransformation")));
      }
    } else {
      // Without a declared system the layer gets no transform, so its coordinates go into the
      // GeoJSON exactly as stored.
      result.warnings.push_back(fmt::format("{}: no coordinate system declared; coordinates taken as WGS 84.", name));
    }

    const int field_count = OGR_FD_GetFieldCount(defn);
    const bool has_geometry_field = OGR_FD_GetGeomFieldCount(defn) > 0;
    std::uint64_t accepted_here = 0;
    OGR_L_ResetReading(layer);
    while (FeaturePtr feature{OGR_L_GetNextFeature(layer)}) {
      OGRGeometryH geometry = has_geometry_field ? OGR_F_GetGeomFieldRef(feature.get(), 0) : nullptr;
      const OGRwkbGeometryType type = geometry ? OGR_GT_Flatten(OGR_G_GetGeometryType(geometry)) : wkbUnknown;
      // Points, lines, collections and features without geometry are counted as skipped; they are
      // not errors.
      if (geometry == nullptr || (type != wkbPolygon && type != wkbMultiPolygon)) {
        ++result.skipped;
        continue;
      }
      // The transform and flattening are applied to a clone, so the feature's own geometry is
      // never changed.
      GeometryPtr copy_geometry(OGR_G_Clone(geometry));
      if (transform) {
        const OGRErr err = OGR_G_Transform(copy_geometry.get(), handle(transform));
        if (err != OGRERR_NONE) {
          return fail(fmt::format("{}: transform: {}", name, ogr_error_text("OGR_G_Transform", err)));
        }
      }
      OGR_G_FlattenTo2D(copy_geometry.get());
      // Counted before anything is built, so a file over the limits costs no
      // more than the features up to the one that passes them.
      const std::uint64_t count = position_count(copy_geometry.get());
      // The shape test runs before the new feature is counted, so exactly shape_limit features can
      // be accepted; the vertex test includes the new feature, so a total that lands exactly on
      // vertex_limit still passes.
      if (result.feature_count >= shape_limit || vertices + count > vertex_limit) {
        return fail(fmt::format("{} holds more polygons than a clip layer should ({} shapes or {} vertices at "
                                "most); dissolve or select first.",
                                stem, shape_limit, vertex_limit));
      }
      vertices += count;
      std::uint64_t written = 0;
      Json geometry_json = polygon_geojson(copy_geometry.get(), written);
      const Json* coordinates = &geometry_json["coordinates"];
      if (coordinates) extend_geojson_bounds(*coordinates, result.bounds);

      // The extra member is room for the "__layer" key that is added after the fields.
      Json properties = object_of(static_cast<std::size_t>(field_count) + 1);
      std::vector<std::pair<std::string, std::string>> values;
      for (int i = 0; i < field_count; ++i) {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(defn, i);
        if (auto text = field_text(feature.get(), field, i)) values.emplace_back(OGR_Fld_GetNameRef(field), *text);
      }
      values.emplace_back("__layer", name);
      // Sorting by name puts the keys in byte order for insertion into the reserved object;
      // because the sort is stable, fields that share a name keep their layer order, and the later
      // field's text ends up as the value.
      std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& [key, value] : values) properties[key] = std::move(value);

      Json out = object_of(4);
      out["geometry"] = std::move(geometry_json);
      // The id is the zero-based position of the feature across all layers, so ids stay unique
      // when a file has several layers.
      out["id"] = result.feature_count;
      out["properties"] = std::move(properties);
      out["type"] = "Feature";
      features.push_back(std::move(out));
      ++result.feature_count;
      ++accepted_here;
    }
    // Rewinds the layer again after reading, leaving it at its first feature.
    OGR_L_ResetReading(layer);
    if (accepted_here > 0) result.layers.push_back(name);
  }
  // A file whose layers hold no polygons fails, and the message gives the number of other features
  // that were skipped.
  if (result.feature_count == 0) return fail(fmt::format("{} has no polygons ({} other features)", stem, result.skipped));
  result.geojson = object_of(2);
  result.geojson["features"] = std::move(features);
  result.geojson["type"] = "FeatureCollection";
  return result;
}

}  // namespace ostramere
