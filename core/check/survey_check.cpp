/*
 * Runs the survey check over an opened backup and gathers findings into one CheckReport, shared by
 * reference. run_survey_check first records archive-wide findings: a hash mismatch and the
 * warnings from opening the backup. Then, for each non-GPS survey feature layer, a LayerPass runs.
 * Its read_rows reads every row once in fid order and tests required fields, the time and the
 * geometry. The points it yields go to find_outliers and find_duplicates, and find_orphans then
 * looks for media child rows without a parent. media_pass checks the media files, and
 * sort_and_count orders all findings last.
 */
#include "core/check/survey_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/check/iso_time.h"
#include "core/geom/geometry.h"
#include "core/gpkg/srs.h"
#include "core/sqlite/sql_columns.h"
#include "core/sqlite/sql_text.h"
#include "core/survey/media_list.h"
#include "core/survey/survey_registry.h"
#include "core/survey/timestamps.h"

namespace ostramere {

namespace {

namespace fk = finding_kind;
using sqlite::quote_identifier;

// Twice the mean Earth radius (6,371,008.8 m).
constexpr double kEarthDiameter = 12742017.6;
// Below this many degrees on both axes an object sits at 0°, 0°.
constexpr double kNullIslandDegrees = 0.000001;
// Outliers are sought only among at least this many located objects, and the threshold never drops
// below kMinOutlierMetres.
constexpr std::size_t kMinOutlierPoints = 4;
constexpr double kMinOutlierMetres = 2000;

// A located object: the centre of its WGS 84 bounding box, kept for the layer-wide outlier and
// duplicate tests.
struct CheckPoint {
  std::optional<std::string> label;
  std::int64_t fid = 0;
  double lon = 0;
  double lat = 0;
};

// Two point objects collide when their positions round to the same millionth of a degree and their
// lowercased labels match. Objects without a label all share the empty label.
struct DuplicateKey {
  std::int64_t lon = 0;
  std::int64_t lat = 0;
  std::string label;
  bool operator==(const DuplicateKey&) const = default;
};
struct DuplicateKeyHash {
  std::size_t operator()(const DuplicateKey& k) const {
    std::size_t h = std::hash<std::int64_t>()(k.lon);
    h = h * 1000003u ^ std::hash<std::int64_t>()(k.lat);
    return h * 1000003u ^ std::hash<std::string>()(k.label);
  }
};

// Only the five ASCII white-space bytes count: a no-break space is content.
bool is_blank_text(std::string_view text) {
  // Empty text counts as blank.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

// Only NULL and blank text count as empty; a number or a blob, even zero or empty, counts as a
// value.
bool required_value_empty(const sqlite::Statement& stmt, int i) {
  switch (stmt.column_type(i)) {
    case SQLITE_NULL: return true;
    case SQLITE_TEXT: {
      const auto* text = sqlite3_column_text(stmt.get(), i);
      if (!text) return true;
      return is_blank_text(std::string_view(reinterpret_cast<const char*>(text),
                                            static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), i))));
    }
    default: return false;
  }
}

double haversine_from(double lon, double lat, double lon_c, double lat_c) {
  constexpr double k = std::numbers::pi / 180;
  double s1 = std::sin((lat - lat_c) * k / 2);
  double s2 = std::sin((lon - lon_c) * k / 2);
  double a = s1 * s1 + std::cos(lat * k) * std::cos(lat_c * k) * s2 * s2;
  return kEarthDiameter * std::asin(std::min(std::sqrt(a), 1.0));
}

// Holds references to the GeoPackage, one layer, the session bounds and the report, so it must not
// outlive its loop iteration in run_survey_check. Every finding added through add carries the
// layer's table.
struct LayerPass {
  const Gpkg& gpkg;
  const LayerInfo& layer;
  const std::optional<std::string>& session_start;
  const std::optional<std::string>& session_end;
  CheckReport& report;

  void add(const char* kind, const char* severity, std::optional<std::int64_t> fid,
           const std::optional<std::string>& label, std::string message) {
    report.findings.push_back(new_finding(kind, severity, layer.table, fid, label, std::move(message)));
  }

  // The geometry tests of one row: a point for the layer rules when they all pass.
  std::optional<CheckPoint> check_geometry(const sqlite::Statement& stmt, int col, std::int64_t fid,
                                           const std::optional<std::string>& label) {
    // The tests run in order, and the first failure ends them with one error finding, so a row
    // gets at most one geometry finding.
    if (stmt.column_type(col) != SQLITE_BLOB) {
      add(fk::kGeometryInvalid, "error", fid, label, "The object has no geometry.");
      return std::nullopt;
    }
    auto decoded = geom::read_gpkg_geometry(stmt.column_blob(col));
    if (!decoded) {
      add(fk::kGeometryInvalid, "error", fid, label, "The geometry could not be decoded.");
      return std::nullopt;
    }
    std::vector<geom::Geometry> batch;
    batch.push_back(std::move(*decoded));
    // Called with the connection lock held: the transform takes the CRS
    // table's lock second, the one order used everywhere.
    auto moved = transform_geometries_to_wgs84(gpkg.crs_table(), layer, batch);
    auto box = geom::bounding_box(batch.front());
    // A failed transform is reported only when the geometry is also empty. If the geometry has a
    // bounding box, the point is dropped without a finding.
    if (!moved || moved->empty() || !moved->front()) {
      if (!box) add(fk::kGeometryInvalid, "error", fid, label, "The geometry is empty.");
      return std::nullopt;
    }
    if (!box) {
      add(fk::kGeometryInvalid, "error", fid, label, "The geometry is empty.");
      return std::nullopt;
    }
    // Box entries 0 and 2 are averaged as longitude, and entries 1 and 3 as latitude.
    double lon = ((*box)[0] + (*box)[2]) / 2;
    double lat = ((*box)[1] + (*box)[3]) / 2;
    if (!std::isfinite(lon) || !std::isfinite(lat) || std::abs(lat) > 90 || std::abs(lon) > 180) {
      add(fk::kGeometryInvalid, "error", fid, label, "The geometry has coordinates outside the world.");
      return std::nullopt;
    }
    // Both axes must be within a millionth of a degree, so a point on the equator at 12° east
    // passes.
    if (std::abs(lon) < kNullIslandDegrees && std::abs(lat) < kNullIslandDegrees) {
      add(fk::kNullIsland, "error", fid, label, "The object sits at 0\u00B0, 0\u00B0 (no position was captured).");
      return std::nullopt;
    }
    return CheckPoint{label, fid, lon, lat};
  }

  void check_time(const std::optional<std::string>& value, const std::string& column, std::int64_t fid,
                  const std::optional<std::string>& label) {
    // A missing value and text without a date-time prefix both count as no usable time.
    std::optional<std::string> p = value ? iso_datetime_prefix(*value) : std::nullopt;
    if (!p) {
      add(fk::kTimeMissing, "warning", fid, label, fmt::format("No usable time in {}.", column));
      return;
    }
    // Prefixes compare as strings. With the same fixed layout and zero-padded fields, byte order
    // is time order, so "2024-05-01T09:59:59" comes before "2024-05-01T10:00:00".
    if (session_start && *p < *session_start) {
      add(fk::kTimeOutside, "warning", fid, label,
          fmt::format("Dated {}, before the session started ({}).", *p, *session_start));
    }
    if (session_end && *p > *session_end) {
      add(fk::kTimeOutside, "warning", fid, label,
          fmt::format("Dated {}, after the session ended ({}).", *p, *session_end));
    }
  }

  Result<std::vector<CheckPoint>> read_rows() {
    auto required = required_field_columns(layer);
    auto time_column = pick_timestamp_column(layer.columns);
    auto fid = fid_expression(layer, "");
    if (!fid) return fail("Invalid identifier");
    // The fid is column 0 of the statement; `columns[i]` is column i + 1.
    std::vector<std::string> columns;
    // Example layout: with a label, two required fields, a time and a geometry, the label is
    // column 1, the required fields are 2 and 3, the time is 4 and the geometry is 5.
    auto next_index = [&] { return static_cast<int>(columns.size()) + 1; };
    int label_index = -1, time_index = -1, geometry_index = -1;
    if (layer.label_column) {
      label_index = next_index();
      columns.push_back(*layer.label_column);
    }
    // Set even when there are no required fields; the loop below then reads nothing from it.
    const int required_index = next_index();
    for (const auto& field : required) columns.push_back(field.first);
    if (time_column) {
      time_index = next_index();
      columns.emplace_back(*time_column);
    }
    if (layer.geometry_column) {
      geometry_index = next_index();
      columns.push_back(*layer.geometry_column);
    }
    std::string sql = "SELECT " + *fid;
    for (const auto& column : columns) sql += ", " + quote_identifier(column);
    sql += " FROM " + quote_identifier(layer.table) + " ORDER BY " + *fid;

    // SQLite reads a double-quoted name that is no column as a text literal;
    // a column the table lacks must fail the check, not read as a value.
    for (const auto& column : columns) {
      if (std::find(layer.columns.begin(), layer.columns.end(), column) == layer.columns.end()) {
        return fail(CoreError::database("no such column: " + column));
      }
    }

    std::vector<CheckPoint> points;
    OST_TRY(auto conn, gpkg.read());
    OST_TRY(auto stmt, conn->prepare(sql));
    while (true) {
      OST_TRY(bool more, stmt.step());
      if (!more) break;
      OST_TRY(std::int64_t fid, sqlite::read_int(stmt, 0));
      std::optional<std::string> label;
      if (label_index >= 0) {
        auto text = sqlite::sql_column_as_text(stmt, label_index);
        // A label that is only white space is treated as absent.
        if (text && !trim_white(*text).empty()) label = std::move(text);
      }
      for (std::size_t r = 0; r < required.size(); ++r) {
        if (required_value_empty(stmt, required_index + static_cast<int>(r))) {
          add(fk::kRequiredEmpty, "warning", fid, label,
              fmt::format("Required field \"{}\" is empty.", required[r].second));
        }
      }
      if (time_index >= 0) {
        check_time(sqlite::sql_column_as_text(stmt, time_index), std::string(*time_column), fid, label);
      }
      if (geometry_index >= 0) {
        if (auto point = check_geometry(stmt, geometry_index, fid, label)) points.push_back(std::move(*point));
      }
      // Counts every row read, whatever its findings.
      ++report.rows_checked;
    }
    return points;
  }

  void find_outliers(const std::vector<CheckPoint>& points) {
    if (points.size() < kMinOutlierPoints) return;
    std::vector<double> lons, lats;
    for (const auto& p : points) {
      lons.push_back(p.lon);
      lats.push_back(p.lat);
    }
    // The centre is the median of each axis separately, which a few far objects cannot drag away.
    double lon_c = median_in_place(lons);
    double lat_c = median_in_place(lats);
    std::vector<double> distances;
    for (const auto& p : points) distances.push_back(haversine_from(p.lon, p.lat, lon_c, lat_c));
    // The median is taken on a copy because median_in_place sorts, and distances must stay aligned
    // with points.
    std::vector<double> sorted = distances;
    double radius = median_in_place(sorted);
    // Example: a median distance of 150 m gives a 2000 m threshold, and one of 500 m gives 5000 m.
    double threshold = std::max(10 * radius, kMinOutlierMetres);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (distances[i] > threshold) {
        add(fk::kOutlier, "warning", points[i].fid, points[i].label,
            fmt::format("{:.1f} km from the rest of {} (most objects lie within {:.0f} m).", distances[i] / 1000,
                        layer.display_name, std::max(radius, 1.0)));
      }
    }
  }

  void find_duplicates(const std::vector<CheckPoint>& points) {
    if (!layer.geometry_type) return;
    std::string type = *layer.geometry_type;
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Any type containing POINT passes, MULTIPOINT included; lines and polygons are skipped.
    if (type.find("POINT") == std::string::npos) return;
    std::unordered_map<DuplicateKey, std::int64_t, DuplicateKeyHash> seen;
    for (const auto& p : points) {
      DuplicateKey key{std::llround(p.lon * 1e6), std::llround(p.lat * 1e6),
                       p.label ? lower_full(*p.label) : std::string()};
      // The first fid seen at a key stays in the map. So with fids 3 and 7 at one place and label,
      // #7 is reported against #3.
      auto [it, inserted] = seen.emplace(std::move(key), p.fid);
      if (!inserted) {
        add(fk::kDuplicate, "warning", p.fid, p.label,
            fmt::format("Same place{} as #{}.", p.label ? " and label" : "", it->second));
      }
    }
  }

  Status find_orphans() {
    for (const auto& media : layer.media_fields) {
      if (!media.child_table) continue;
      auto fid = fid_expression(layer, "p");
      if (!fid) return fail("Invalid identifier");
      // The LEFT JOIN keeps child rows whose feature_id matches no parent fid. Grouping gives one
      // finding per missing object, with its item count.
      std::string sql = "SELECT c.\"feature_id\", COUNT(*) FROM " + quote_identifier(*media.child_table) +
                        " c LEFT JOIN " + quote_identifier(layer.table) + " p ON " + *fid +
                        " = c.\"feature_id\" WHERE " + *fid + " IS NULL GROUP BY c.\"feature_id\"";
      OST_TRY(auto conn, gpkg.read());
      OST_TRY(auto stmt, conn->prepare(sql));
      while (true) {
        OST_TRY(bool more, stmt.step());
        if (!more) break;
        auto feature = sqlite::read_int(stmt, 0);
        auto count = sqlite::read_int(stmt, 1);
        if (!feature || !count) continue;
        // Orphan findings are placed in the child table, not the layer's.
        report.findings.push_back(new_finding(
            fk::kOrphanMedia, "error", *media.child_table, std::nullopt, std::nullopt,
            fmt::format("{} item(s) of \"{}\" belong to object #{}, which is not in {}.", *count, media.label,
                        *feature, layer.display_name)));
      }
    }
    return {};
  }

  Status run() {
    // An empty layer gets one info finding, and no rows are read.
    if (layer.feature_count == 0) {
      add(fk::kEmptyLayer, "info", std::nullopt, std::nullopt, fmt::format("{} has no objects.", layer.display_name));
      return {};
    }
    // Rows are read before the outlier and duplicate tests, which see only the points that passed
    // the geometry tests.
    OST_TRY(auto points, read_rows());
    find_outliers(points);
    find_duplicates(points);
    return find_orphans();
  }
};

Status media_pass(const Backup& backup, CheckReport& report) {
  // Needs survey_gpkg set; run_survey_check calls this only inside its check for it.
  OST_TRY(auto items, list_survey_media(*backup.survey_gpkg));
  report.media_checked = items.size();
  for (const auto& item : items) {
    const char* word = item.kind == "video" ? "Video" : "Photo";
    // No path means the item was never exported, which gives an info finding rather than a missing
    // file.
    if (!item.path) {
      std::string text = item.text ? fmt::format("\"{}\" ", *item.text) : std::string();
      report.findings.push_back(new_finding(fk::kMediaNotExported, "info", item.table, item.fid, item.label,
                                            fmt::format("{} {}was not exported with the survey.", word, text)));
    } else if (!backup.remote_media && !find_media_file(backup, item)) {
      const std::string field = item.field_label ? fmt::format(" (field \"{}\")", *item.field_label) : std::string();
      const MediaFileName file = media_file_name(backup, item);
      report.findings.push_back(new_finding(fk::kMediaMissing, "error", item.table, item.fid, item.label,
                                            fmt::format("{} {} is not in {}{}.", word, file.path, file.place, field)));
    }
  }
  return {};
}

}  // namespace

bool is_non_gps_survey_entry(const LayerInfo& layer) {
  // Top-level survey feature layers, other than the two GPS tables.
  return layer.source == "survey" && !layer.parent_table && layer.data_type == "features" &&
         layer.table != "gps_points" && layer.table != "gps_track_line";
}

double median_in_place(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For an even count this is the upper middle value: {1, 2, 3, 4} gives 3. An empty list gives 0.
  return values[values.size() / 2];
}

Result<CheckReport> run_survey_check(const Backup& backup) {
  const auto started = std::chrono::steady_clock::now();
  CheckReport report;
  BackupInfo info = backup_summary(backup);
  // The session bounds are cut to the same 19-byte prefix as object times, so check_time can
  // compare them as strings.
  const std::optional<std::string> session_start =
      info.start_time ? iso_datetime_prefix(*info.start_time) : std::nullopt;
  const std::optional<std::string> session_end = info.end_time ? iso_datetime_prefix(*info.end_time) : std::nullopt;

  if (backup.gpkg_hash_verified == false) {
    report.findings.push_back(new_finding(
        fk::kHashMismatch, "error", "", std::nullopt, std::nullopt,
        "The GeoPackage's SHA-256 does not match metadata.json: the file changed after the export."));
  }
  for (const auto& warning : backup.warnings) {
    report.findings.push_back(new_finding(fk::kOpenWarning, "info", "", std::nullopt, std::nullopt, warning));
  }
  // Without a survey GeoPackage only the archive-wide findings remain, and layers_checked stays 0.
  if (backup.survey_gpkg) {
    for (const auto& layer : backup.layers) {
      if (!is_non_gps_survey_entry(layer)) continue;
      ++report.layers_checked;
      LayerPass pass{*backup.survey_gpkg, layer, session_start, session_end, report};
      OST_CHECK(pass.run());
    }
    OST_CHECK(media_pass(backup, report));
  }
  sort_and_count(report);
  // Measured after sorting, so the elapsed time includes the sort.
  report.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return report;
}

}  // namespace ostramere
