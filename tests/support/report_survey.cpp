/*
 * Builds a survey archive for report tests. A GeoPackage is first written into a temporary folder,
 * then packed by write_archive together with JPEG and video files. write_report_survey picks the
 * layers by `kind`. add_form_layer makes form tables with their registry rows, and
 * add_loose_photos makes a separate photos table. Every image file is the same JPEG, made once by
 * fixture_jpeg. The metadata carries the session title and the surveyor's name, and has no digest.
 */
#include "tests/support/report_survey.h"

#include <stdexcept>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere::testing {

namespace fs = std::filesystem;

namespace {

// A small real JPEG, made by GDAL's own programs so the browser can decode it.
std::string fixture_jpeg() {
  // The TempDir and both images in it go away on return; only the JPEG's bytes are kept.
  TempDir dir;
  auto tif = dir.path() / "p.tif";
  auto jpg = dir.path() / "p.jpg";
  // A 64×48 three-band byte raster, each band burned to one constant value, then converted to JPEG
  // by gdal_translate.
  run_gdal_tool("gdal_create", {"-of", "GTiff", "-outsize", "64", "48", "-bands", "3", "-ot", "Byte", "-burn", "209",
                                "-burn", "143", "-burn", "71", tif.string()});
  run_gdal_tool("gdal_translate", {"-q", "-of", "JPEG", tif.string(), jpg.string()});
  return read_file(jpg);
}

// id and sql_type become the table's column. id, type and label go into the registry's JSON
// definition.
struct FieldDef {
  std::string id, type, label, sql_type;
};

Json definition_of(const std::vector<FieldDef>& fields) {
  Json list = Json::array();
  // sql_type is left out of the definition.
  for (const auto& f : fields) list.push_back({{"id", f.id}, {"type", f.type}, {"label", f.label}});
  return Json{{"fields", list}};
}

// A form layer: declared fields, a time column, two form markers, a photo
// field whose column holds the first `with_photo` rows' file.
void add_form_layer(GpkgBuilder& b, const std::string& table, const std::vector<FieldDef>& fields, int rows, int with_photo,
                    const std::function<std::vector<Value>(int)>& values) {
  TableSpec t;
  t.name = table;
  t.geometry_type = "POINT";
  t.srs_id = 4326;
  // Columns come in this order: the declared fields, then created_at, device_id, object_uid and
  // front. The values callback must return exactly the declared fields, in order, so that the four
  // appended values line up.
  for (const auto& f : fields) t.columns.push_back({f.id, f.sql_type});
  t.columns.push_back({"created_at", "TEXT"});
  t.columns.push_back({"device_id", "TEXT"});
  t.columns.push_back({"object_uid", "TEXT"});
  t.columns.push_back({"front", "TEXT"});
  b.add_table(t);
  b.add_features(table, rows, [&](std::int64_t i) {
    auto v = values(static_cast<int>(i));
    // Timestamps step one second per row from hour 8. For example, row 3725 gives 09:02:05.
    char when[32];
    std::snprintf(when, sizeof when, "2026-05-01T%02d:%02d:%02dZ", 8 + static_cast<int>(i / 3600), static_cast<int>(i / 60 % 60),
                  static_cast<int>(i % 60));
    v.emplace_back(std::string(when));
    v.emplace_back(std::string("device-1"));
    v.emplace_back(std::string("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // Rows below with_photo get their own photo path, numbered from 1. The other rows get a
    // default-constructed Value in the front column.
    if (i < with_photo) v.emplace_back("photos/" + table + "-" + std::to_string(i + 1) + ".jpg");
    else v.emplace_back();
    // The points step 1e-4 degrees along the diagonal from the origin, one per row.
    return std::pair<std::optional<geom::Geometry>, std::vector<Value>>{point(0.0 + i * 1e-4, 0.0 + i * 1e-4), v};
  });
  // The registry definition lists front as a field of type P, even though the caller's field list
  // does not include it.
  auto fields_with_photo = fields;
  fields_with_photo.push_back({"front", "P", "Front", "TEXT"});
  b.add_registry_row(table, table, "POINT", json::write(definition_of(fields_with_photo)));
}

// Unlike the form layers, this table gets no registry row.
void add_loose_photos(GpkgBuilder& b, int n) {
  TableSpec t;
  t.name = "photos";
  t.geometry_type = "POINT";
  t.srs_id = 4326;
  t.columns = {{"photo_path", "TEXT"}, {"description", "TEXT"}, {"captured_at", "TEXT"}, {"heading", "REAL"}};
  b.add_table(t);
  for (int i = 0; i < n; ++i) {
    // Photo i sits 0.001 × i degrees east on the equator, with a heading of 45 × i degrees. Its
    // captured minute is "0" followed by i, so i = 2 gives minute 02.
    b.add_feature("photos", point(0.001 * i, 0.0),
                  {"photos/loose-" + std::to_string(i + 1) + ".jpg", std::string("Loose photo Ελληνικά"),
                   std::string("2026-05-01T12:0") + std::to_string(i) + ":00Z", 45.0 * i});
  }
}

}  // namespace

void write_report_survey(const fs::path& out, const std::string& kind, const std::string& title,
                         const ReportSurveyOptions& options) {
  // big and small set the number of objects in the first and second layers for "full"; "loose" and
  // "long" ignore them.
  const int big = options.big;
  const int small = options.small;
  TempDir dir;
  auto gpkg = dir.path() / "survey.gpkg";
  const std::string jpeg = fixture_jpeg();
  ArchiveSpec spec;
  // The session description holds {total_pages} as literal text, and so do the second site's notes
  // below.
  spec.metadata->extra["session"] = {{"title", title}, {"description", "Survey of {total_pages} sites"}};
  spec.metadata->extra["surveyor"] = {{"name", options.surveyor}};
  spec.survey.reset();
  {
    GpkgBuilder b(gpkg);
    // With no syncing and an in-memory journal, the bulk inserts run faster; a crash would only
    // lose this throwaway file.
    b.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;");
    if (kind == "full") {
      // Seven fields with the type codes T, TA, N, O, C, D and R. Their order is the order in
      // which the callback below fills the values.
      std::vector<FieldDef> f = {
          {"name", "T", "Name", "TEXT"},   {"notes", "TA", "Notes", "TEXT"}, {"count", "N", "Count", "INTEGER"},
          {"kind", "O", "Kind", "TEXT"},   {"ok", "C", "Checked", "INTEGER"}, {"day", "D", "Day", "TEXT"},
          {"rating", "R", "Rating", "INTEGER"},
      };
      // Values follow f's order. The first site's name mixes scripts, and the second site's notes
      // hold the placeholder text.
      add_form_layer(b, "sites", f, big, options.photos, [](int i) {
        std::vector<Value> v;
        v.emplace_back(i == 0 ? std::string("Łódź Ærø Ελληνικά Москва") : "Site " + std::to_string(i + 1));
        v.emplace_back(i == 1 ? std::string("{total_pages}") : std::string("Notes"));
        v.emplace_back(static_cast<std::int64_t>(i));
        v.emplace_back(std::string("oak"));
        v.emplace_back(static_cast<std::int64_t>(i % 2));
        v.emplace_back(std::string("2026-05-01T00:00:00Z"));
        v.emplace_back(static_cast<std::int64_t>(3));
        return v;
      });
      // trees passes 0 as with_photo, so every front value in it is the empty default.
      add_form_layer(b, "trees", {{"name", "T", "Name", "TEXT"}}, small, 0,
                     [](int i) { return std::vector<Value>{"Tree " + std::to_string(i + 1)}; });
      add_loose_photos(b, 2);
    } else if (kind == "loose") {
      add_loose_photos(b, 3);
    } else if (kind == "long") {
      std::vector<FieldDef> f;
      // Text fields f1 to f23 plus a clip field of type V, giving 24 declared values per row.
      for (int k = 1; k <= 23; ++k) f.push_back({"f" + std::to_string(k), "T", "Field " + std::to_string(k), "TEXT"});
      f.push_back({"clip", "V", "Clip", "TEXT"});
      const bool with_video = !options.video.empty();
      // All seven plots name their photo in front, plots-1 to plots-7. Only the first carries the
      // video path, and only when a video file was given.
      add_form_layer(b, "plots", f, 7, 7, [with_video](int i) {
        std::vector<Value> v;
        for (int k = 1; k <= 23; ++k) v.emplace_back("value " + std::to_string(k) + " of " + std::to_string(i + 1));
        if (with_video && i == 0) v.emplace_back(std::string("videos/plots-1.webm"));
        else v.emplace_back();
        return v;
      });
      // The photo field's items live in its child table: 30 on the first
      // object, then each other object's own one.
      b.exec("CREATE TABLE plots__front (id INTEGER PRIMARY KEY, feature_id INTEGER, seq INTEGER, path TEXT, "
             "thumbnail_base64 TEXT)");
      // seq numbers the first object's 30 items from 0, and each other object gets a single item
      // at seq 0.
      for (int k = 1; k <= 30; ++k) {
        b.exec("INSERT INTO plots__front (feature_id, seq, path) VALUES (1, " + std::to_string(k - 1) + ", 'photos/plots-1-" +
               std::to_string(k) + ".jpg')");
      }
      for (int i = 2; i <= 7; ++i) {
        b.exec("INSERT INTO plots__front (feature_id, seq, path) VALUES (" + std::to_string(i) + ", 0, 'photos/plots-" +
               std::to_string(i) + ".jpg')");
      }
    } else {
      throw std::runtime_error("unknown report fixture " + kind);
    }
    // Fixes last_change to a constant, so the contents table does not carry the time of the run.
    b.exec("UPDATE gpkg_contents SET last_change = '2024-01-01T00:00:00.000Z'");
    b.finish();
  }
  // The GeoPackage is read only now, after the builder has finished and gone out of scope.
  spec.files.push_back({"survey.gpkg", read_file(gpkg)});
  // Photos sites-1 to sites-7 and plots-1 to plots-7 are packed for every kind, so photo paths
  // numbered up to 7 always resolve.
  for (int i = 1; i <= 7; ++i) {
    for (const char* t : {"sites", "plots"}) spec.files.push_back({"photos/" + std::string(t) + "-" + std::to_string(i) + ".jpg", jpeg});
  }
  // Beyond 7, only sites photos up to options.photos are added; with the default of 3, the loop
  // does nothing.
  for (int i = 8; i <= options.photos; ++i) spec.files.push_back({"photos/sites-" + std::to_string(i) + ".jpg", jpeg});
  if (kind == "long") {
    // The 30 child-table photos and the optional video are packed only for "long".
    for (int k = 1; k <= 30; ++k) spec.files.push_back({"photos/plots-1-" + std::to_string(k) + ".jpg", jpeg});
    if (!options.video.empty()) spec.files.push_back({"videos/plots-1.webm", read_file(options.video)});
  }
  // All three loose photos are packed for every kind, although "full" makes only two rows in the
  // photos table.
  for (int i = 1; i <= 3; ++i) spec.files.push_back({"photos/loose-" + std::to_string(i) + ".jpg", jpeg});
  spec.metadata->gpkg_file = "survey.gpkg";
  spec.metadata->digest = MetadataSpec::Digest::None;
  write_archive(out, spec);
}

}  // namespace ostramere::testing
