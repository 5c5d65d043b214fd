/*
 * Finds pairs of objects in one survey layer that lie within a distance limit and, when both carry
 * a readable time, also within a time limit. find_duplicate_pairs walks the backup's non-GPS
 * survey layers. For each one, read_objects lists up to kMaxDuplicateObjects rows and loads each
 * row's first position, label, time in seconds and qv_source. Every pair is then compared by
 * great-circle distance, and the result is sorted by rounded distance.
 */
#include "core/check/duplicates.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/check/iso_time.h"
#include "core/check/survey_check.h"
#include "core/gpkg/feature_row.h"
#include "core/gpkg/row_query.h"
#include "core/survey/timestamps.h"

namespace ostramere {

namespace {

constexpr double kPairEarthDiameter = 12742000;

// One readable object: x is longitude and y is latitude in degrees, both taken from the first
// position of its geometry.
struct DuplicateObject {
  std::int64_t fid = 0;
  std::optional<std::string> label;
  std::optional<std::int64_t> seconds;  // from the time, when it converts
  std::optional<std::string> source;
  double x = 0;
  double y = 0;
};

// The first position of a GeoJSON geometry: the point itself, a line's first
// vertex, a polygon's first exterior vertex, a multi-part's first part's.
std::optional<std::pair<double, double>> first_position(const json::Json& geometry) {
  if (!geometry.is_object()) return std::nullopt;
  auto it = geometry.find("coordinates");
  if (it == geometry.end()) return std::nullopt;
  const json::Json* value = &*it;
  const json::Json* parent = nullptr;
  while (value->is_array()) {
    if (value->empty()) return std::nullopt;
    parent = value;
    value = &value->front();
  }
  // parent is the innermost array, and its first two members must both be numbers. For a point
  // [10, 20] the loop stops at 10 with parent [10, 20]. For a line [[1, 2], [3, 4]] it stops at 1
  // with parent [1, 2]. Bare numeric coordinates leave parent null and give none.
  if (!parent || !value->is_number() || parent->size() < 2 || !(*parent)[1].is_number()) return std::nullopt;
  return std::pair{value->get<double>(), (*parent)[1].get<double>()};
}

std::optional<std::string> string_property(const FeatureRow& row, const std::string& name) {
  auto it = row.properties.find(name);
  if (it == row.properties.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

// Rounds to one decimal: 12.345 becomes round(123.45) / 10 = 12.3.
double round_tenth(double v) { return std::round(10 * v) / 10; }

// Rows of the layer by ascending fid, at most kMaxDuplicateObjects of them.
Result<std::vector<DuplicateObject>> read_objects(const Gpkg& gpkg, const LayerInfo& layer) {
  std::vector<std::int64_t> fids;
  // A row is counted even when its fid is not an integer, so wanted caps the rows listed, not the
  // fids kept.
  const std::size_t wanted = std::min<std::size_t>(layer.feature_count, kMaxDuplicateObjects);
  RowQuery query;
  query.page_size = kMaxPageSize;
  std::size_t listed = 0;
  while (listed < wanted) {
    OST_TRY(RowPage page, query_row_page(gpkg, layer.table, query));
    // An empty page ends the listing early when the table holds fewer rows than feature_count
    // says.
    if (page.rows.empty()) break;
    for (const auto& row : page.rows) {
      if (listed == wanted) break;
      ++listed;
      auto it = row.find(layer.fid_column);
      if (it != row.end() && it->is_number_integer()) fids.push_back(it->get<std::int64_t>());
    }
    ++query.page;
  }

  const auto time_column = pick_timestamp_column(layer.columns);
  std::vector<DuplicateObject> objects;
  for (std::int64_t fid : fids) {
    auto row = read_feature(gpkg, layer.table, fid, false);
    if (!row || !row->geometry) continue;
    auto position = first_position(*row->geometry);
    // Outside WGS 84 a haversine distance means nothing (and may be NaN).
    if (!position || !std::isfinite(position->first) || !std::isfinite(position->second) ||
        std::abs(position->second) > 90) {
      continue;
    }
    DuplicateObject object;
    object.fid = fid;
    if (layer.label_column) object.label = string_property(*row, *layer.label_column);
    if (time_column) {
      // A time that does not convert leaves seconds empty, and the object is then paired on
      // distance alone.
      if (auto time = string_property(*row, std::string(*time_column))) object.seconds = iso_prefix_to_seconds(*time);
    }
    object.source = string_property(*row, "qv_source");
    object.x = position->first;
    object.y = position->second;
    objects.push_back(std::move(object));
  }
  return objects;
}

double pair_distance(const DuplicateObject& i, const DuplicateObject& j) {
  constexpr double k = std::numbers::pi / 180;
  double s1 = std::sin((j.y - i.y) * k / 2);
  double s2 = std::sin((j.x - i.x) * k / 2);
  double a = s1 * s1 + std::cos(i.y * k) * std::cos(j.y * k) * s2 * s2;
  // Haversine distance in metres; the min stops rounding from pushing the asin argument above 1.
  return kPairEarthDiameter * std::asin(std::min(std::sqrt(a), 1.0));
}

}  // namespace

double clamp_duplicate_metres(std::optional<double> metres) {
  // An absent limit takes the default. A NaN ends at the lower bound, since std::max(0.1, NaN)
  // returns 0.1.
  return std::min(1000.0, std::max(0.1, metres.value_or(kDefaultDuplicateMetres)));
}

double clamp_duplicate_hours(std::optional<double> hours) {
  return std::min(8760.0, std::max(0.0, hours.value_or(kDefaultDuplicateHours)));
}

Result<DuplicateSearch> find_duplicate_pairs(const Backup& backup, double metres, double hours) {
  DuplicateSearch search;
  search.metres = metres;
  search.hours = hours;
  for (const auto& layer : backup.layers) {
    if (!is_non_gps_survey_entry(layer) || !layer.geometry_column || layer.feature_count < 2) continue;
    auto gpkg = find_backup_gpkg(backup, layer.source);
    if (!gpkg) continue;
    // Only feature_count decides truncation; objects dropped for a missing or unusable geometry do
    // not set it.
    if (layer.feature_count > kMaxDuplicateObjects) search.truncated = true;
    OST_TRY(auto objects, read_objects(*gpkg, layer));
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const auto& a = objects[i];
      // j starts after i, so each unordered pair is tested once and a is always the object read
      // earlier.
      for (std::size_t j = i + 1; j < objects.size(); ++j) {
        const auto& b = objects[j];
        double d = pair_distance(a, b);
        // Written as a negated <= so that a NaN distance is skipped too.
        if (!(d <= metres)) continue;
        std::optional<double> h;
        if (a.seconds && b.seconds) {
          h = std::abs(static_cast<double>(*a.seconds - *b.seconds)) / 3600;
          // When either time is missing, the pair is kept on distance alone and hours stays empty.
          if (*h > hours) continue;
        }
        search.pairs.push_back(DuplicatePair{layer.table, layer.display_name, a.fid, b.fid, a.label, b.label,
                                             round_tenth(d), h ? std::optional(round_tenth(*h)) : std::nullopt,
                                             (a.x + b.x) / 2, (a.y + b.y) / 2, a.source, b.source});
      }
    }
  }
  // Sorted on the rounded metres; ties keep layer order and then the order of the two loops.
  std::stable_sort(search.pairs.begin(), search.pairs.end(),
                   [](const DuplicatePair& l, const DuplicatePair& r) { return l.metres < r.metres; });
  return search;
}

}  // namespace ostramere
