// Geofence, landmark and destination groups: drawn features as the plan
// holds them, or a table converted to GeoJSON in WGS 84 whose features become
// the phone's features, one per part.
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/bundle/bundle_groups.h"
#include "core/bundle/bundle_steps.h"
#include "core/convert/convert_any.h"
#include "core/json/json_write.h"

namespace ostramere::bundle {

namespace fs = std::filesystem;
// Objects keep their keys in byte order: the content is written that way.
using Sorted = nlohmann::json;

namespace {

// One row per group kind: the word for progress reports, the entry folder, and member pointers to
// the plan's groups and the manifest's records. With these, add_groups handles all three kinds in
// one loop.
struct KindRow {
  GroupKind kind;
  const char* word;
  const char* folder;
  std::vector<PlanGeoJson> BuildPlan::*groups;
  std::vector<GeoJsonEntry> Manifest::*records;
};

// The order of these rows sets the order of group entries and of their progress slots.
constexpr KindRow kKinds[] = {
    {GroupKind::geofence, "geofence", "geofences", &BuildPlan::geofences, &Manifest::geofences},
    {GroupKind::landmark, "landmark", "landmarks", &BuildPlan::landmarks, &Manifest::landmarks},
    {GroupKind::destination, "destination", "destinations", &BuildPlan::destinations, &Manifest::destinations},
};

// A string as it is, a number as its JSON text; nothing for anything else.
std::optional<std::string> column_text(const Sorted& properties, const std::optional<std::string>& column) {
  // No configured column, properties that are not an object, or a missing key all give nothing.
  if (!column || !properties.is_object()) return std::nullopt;
  auto it = properties.find(*column);
  if (it == properties.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // A number is written as json::write renders it, with the same exponent-sign setting the group
  // content uses.
  if (it->is_number()) return json::write(*it, json::ExponentSign::always);
  return std::nullopt;
}

// The first position of any geometry's coordinates, as a Point.
std::optional<Sorted> first_position_point(const Sorted& geometry) {
  // The loop descends through the first element of each nesting level. For example, a Polygon
  // [[[1,2],[3,4]]] stops at [1,2], while a Point [1,2] stays where it is.
  auto coordinates = geometry.find("coordinates");
  if (coordinates == geometry.end()) return std::nullopt;
  const Sorted* level = &*coordinates;
  while (level->is_array() && !level->empty() && level->front().is_array()) level = &level->front();
  if (!level->is_array() || level->empty() || !level->front().is_number()) return std::nullopt;
  std::vector<double> numbers;
  for (const auto& v : *level) {
    // Elements that are not numbers are skipped, and only the first two numbers are kept, so a
    // third coordinate is dropped.
    if (v.is_number()) numbers.push_back(v.get<double>());
  }
  if (numbers.size() < 2) return std::nullopt;
  return Sorted{{"type", "Point"}, {"coordinates", Sorted::array({numbers[0], numbers[1]})}};
}

// Each element of the coordinates becomes its own geometry of `type`; the elements themselves are
// not checked.
std::vector<Sorted> explode(const Sorted& coordinates, const char* type) {
  std::vector<Sorted> parts;
  for (const auto& element : coordinates) parts.push_back(Sorted{{"type", type}, {"coordinates", element}});
  return parts;
}

std::vector<Sorted> geometry_parts(const Sorted& geometry) {
  // A geometry that is not an object or has no string type yields no parts, so its feature adds
  // nothing.
  if (!geometry.is_object()) return {};
  auto type = geometry.find("type");
  if (type == geometry.end() || !type->is_string()) return {};
  const std::string& name = type->get_ref<const std::string&>();
  static const std::pair<const char*, const char*> kMulti[] = {
      {"MultiPoint", "Point"}, {"MultiLineString", "LineString"}, {"MultiPolygon", "Polygon"}};
  for (const auto& [multi, single] : kMulti) {
    if (name != multi) continue;
    auto coordinates = geometry.find("coordinates");
    // A Multi* geometry without a coordinates array, or with an empty one, also yields nothing.
    if (coordinates == geometry.end() || !coordinates->is_array()) return {};
    return explode(*coordinates, single);
  }
  // Any other type, GeometryCollection included, passes through whole as one part.
  return {geometry};
}

// Calls `each` with every element of the top-level "features" array, one at
// a time, so a large table is never held whole as a tree.
Status for_each_feature(const fs::path& path, const std::function<void(const Sorted&)>& each) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(CoreError::io(fmt::format("{}: cannot be read", path.string())));
  bool in_features = false;
  // At depth 1 each key decides whether the following value is "features". At depth 2 each
  // finished element goes to `each`, and returning false discards it from the tree.
  Sorted::parser_callback_t callback = [&](int depth, Sorted::parse_event_t event, Sorted& parsed) {
    using E = Sorted::parse_event_t;
    if (depth == 1 && event == E::key) {
      // Resetting the flag at every top-level key limits delivery to elements of "features" alone.
      in_features = parsed.is_string() && parsed.get_ref<const std::string&>() == "features";
      return true;
    }
    // `value` covers scalar elements; object_end and array_end cover objects and arrays.
    if (in_features && depth == 2 && (event == E::object_end || event == E::array_end || event == E::value)) {
      each(parsed);
      return false;  // dropped from the tree once seen
    }
    return true;
  };
  try {
    // What stays of the tree is the top level without its features.
    Sorted rest = Sorted::parse(in, callback);
    (void)rest;
  } catch (const Sorted::exception& e) {
    // A parse error fails the call, but features read before it have already gone to `each`.
    return fail(CoreError::json(e.what()));
  }
  if (in.bad()) return fail(CoreError::io(fmt::format("{}: cannot be read", path.string())));
  return {};
}

}  // namespace

std::vector<Sorted> explode_multipoint(const Sorted& coordinates) { return explode(coordinates, "Point"); }
std::vector<Sorted> explode_multilinestring(const Sorted& coordinates) { return explode(coordinates, "LineString"); }
std::vector<Sorted> explode_multipolygon(const Sorted& coordinates) { return explode(coordinates, "Polygon"); }

void PhoneFeatures::add(const Sorted& feature) {
  if (!feature.is_object()) return;
  auto p = feature.find("properties");
  // Missing properties count as an empty object. A missing geometry is null, which gives no parts.
  const Sorted properties = p == feature.end() ? Sorted::object() : *p;
  auto g = feature.find("geometry");
  const Sorted geometry = g == feature.end() ? Sorted() : *g;
  for (Sorted& part : geometry_parts(geometry)) {
    // parts_ runs across the whole group and is 1-based. For example, a two-point MultiPoint
    // followed by a Point gives parts 1, 2 and 3, which set both the fallback names and the
    // destination order.
    ++parts_;
    Sorted props = Sorted::object();
    std::optional<std::string> name = column_text(properties, from_.name_field);
    // A missing or blank name becomes the group name and the part number, for example "Camps 3".
    if (!name || trim_white(*name).empty()) name = fmt::format("{} {}", group_, parts_);
    props["name"] = *name;
    const std::string part_type = part.value("type", std::string());
    switch (kind_) {
      case GroupKind::geofence:
        props["geofence_id"] = new_uuid_v4();
        props["trigger_on_enter"] = true;
        props["trigger_on_exit"] = true;
        props["is_active"] = true;
        // The 50 defaults apply only to line parts (buffer_m) and point parts (radius); polygon
        // parts get neither.
        if (part_type == "LineString") props["buffer_m"] = from_.buffer_m.value_or(50.0);
        if (part_type == "Point") props["radius"] = from_.radius.value_or(50.0);
        if (from_.enter_message) props["enter_message"] = *from_.enter_message;
        if (from_.exit_message) props["exit_message"] = *from_.exit_message;
        break;
      case GroupKind::landmark:
        props["landmark_id"] = new_uuid_v4();
        if (auto v = column_text(properties, from_.category_field)) props["category"] = *v;
        if (auto v = column_text(properties, from_.description_field)) props["description"] = *v;
        break;
      case GroupKind::destination:
        props["destination_id"] = new_uuid_v4();
        props["order"] = parts_;
        if (auto v = column_text(properties, from_.description_field)) props["note"] = *v;
        if (part_type != "Point") {
          // A destination that is not a point is moved to its first position; if none is found,
          // the part is kept as it was.
          if (auto point = first_position_point(part)) part = std::move(*point);
        }
        break;
    }
    features_.push_back(Sorted{{"type", "Feature"}, {"geometry", std::move(part)}, {"properties", std::move(props)}});
  }
}

// This is rvalue-qualified because the features are moved out, which leaves the object spent.
Sorted PhoneFeatures::collection() && {
  return Sorted{{"type", "FeatureCollection"}, {"features", std::move(features_)}};
}

Status add_groups(const BuildPlan& plan, const BundleBuildContext& context, BuildState& state) {
  for (const KindRow& kind : kKinds) {
    for (const PlanGeoJson& group : plan.*kind.groups) {
      // Every group takes a slot, even one the `continue` below skips, so slot numbers follow plan
      // order.
      const std::size_t k = state.next_slot++;
      report(context, fmt::format("{} {}", kind.word, group.name), state.slot_start(k));
      Sorted content;
      if (group.features) {
        // The plan's features are written and parsed again to get them as a tree with sorted keys.
        content = Sorted::parse(json::write(*group.features));
      } else if (group.from) {
        const PlanFromTable& from = *group.from;
        OST_CHECK(require_gdal(context.gdal));
        OST_TRY(VectorLayersSnapshot snapshot, context.sessions(from.session_id));
        OST_CHECK(refuse_option_like_table(snapshot, from.table));
        // The running table_groups count gives each converted file its own name in the work
        // folder.
        const fs::path file = context.work_dir / fmt::format("geo-{}.geojson", ++state.table_groups);
        ConvertRequest request;
        request.input = snapshot.path;
        request.output = file.string();
        request.format = "GeoJSON";
        request.layers = std::vector<std::string>{from.table};
        request.target_crs = "EPSG:4326";
        StagedOutputs converted;
        OST_CHECK(convert_any(context.gdal, request, converted, {}));
        // Committing places the converted output at `file` before it is streamed below.
        OST_CHECK(converted.commit());
        PhoneFeatures features(kind.kind, group.name, from);
        OST_CHECK(for_each_feature(file, [&](const Sorted& f) { features.add(f); }));
        content = std::move(features).collection();
      } else {
        continue;
      }
      // `taken` keeps group entry names distinct from every name already given out.
      std::string entry = unique_entry_path(kind.folder, group.name, "geojson", state.taken);
      // The text waits in memory until the archive step deflates it.
      state.memory.push_back({entry, json::write(content, json::ExponentSign::always)});
      (state.manifest.*kind.records).push_back({std::move(entry), group.name});
    }
  }
  return {};
}

}  // namespace ostramere::bundle
