/*
 * Tests the survey check end to end, and the helpers it is built on. Each case builds a fixture
 * GeoPackage, opens it as an archive and runs check_archive. The findings in the returned
 * CheckReport are compared as "kind|severity|table|fid|label|message" strings. The tests cover
 * every finding kind in report order with its counts and JSON form, the sort order of findings,
 * per-layer edge cases of the time, label, outlier and duplicate rules, remote media, a broken
 * registry, and rowid-keyed layers across the check, the media list and the time line. They also
 * cover ISO time parsing, the median, and which layers are selected.
 */
#include "core/check/survey_check.h"

#include <gtest/gtest.h>

#include "core/check/iso_time.h"
#include "core/json/plain_decimal.h"
#include "core/survey/media_list.h"
#include "core/survey/timeline.h"
#include "tests/core/check/check_fixture.h"

namespace ostramere {
namespace {

using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;
using V = testing::Value;

// The trees form marks height as a required text field and photo as a photo field. The labels
// "Height" and "Photo" are what the required_empty and media messages quote.
const std::string kTreesForm =
    R"({"fields":[{"id":"height","type":"T","label":"Height","required":true},)"
    R"({"id":"photo","type":"P","label":"Photo"}]})";

// A GeoPackage blob flagged empty around an empty point.
std::string empty_point_blob() {
  std::string b = std::string("GP\x00\x11", 4) + std::string("\xE6\x10\x00\x00", 4) + std::string("\x01\x01\x00\x00\x00", 5);
  const std::string nan("\x00\x00\x00\x00\x00\x00\xF8\x7F", 8);
  return b + nan + nan;
}

// Session bounds against which created_at times are judged for time_outside.
Json session_meta(const std::string& start, const std::string& end) {
  return Json{{"data_format_version", "1.0"}, {"session", {{"start_time", start}, {"end_time", end}}}};
}

std::string show(const Finding& f) {
  return f.kind + "|" + f.severity + "|" + f.table + "|" + (f.fid ? std::to_string(*f.fid) : "-") + "|" +
         f.label.value_or("-") + "|" + f.message;
}
std::vector<std::string> shown(const CheckReport& r) {
  std::vector<std::string> out;
  for (const auto& f : r.findings) out.push_back(show(f));
  return out;
}

// Trees trips every row rule once; Plots is empty; the GPS table and the
// attribute table hold rows that would be findings if they were checked.
void fill_every_kind(GpkgBuilder& b) {
  TableSpec trees;
  trees.name = "trees";
  trees.geometry_type = "POINT";
  trees.rtree = false;  // the blobs below are rewritten by hand
  trees.columns = {{"name", "TEXT"}, {"height", "TEXT"}, {"created_at", "TEXT"}, {"photo", "TEXT"}};
  b.add_table(trees);
  auto row = [&](std::optional<geom::Geometry> g, const char* name, V height, V created) {
    b.add_feature("trees", g, {std::string(name), height, created, {}});
  };
  const V in_session = std::string("2024-05-01T12:00:00Z");
  // Ash's photo row points at photos/x.jpg, which is not in the ZIP, giving media_missing. Ash and
  // the points at about 50 m around 10,50 give the "within 50 m" radius used in the outlier
  // message.
  row(testing::point(10, 50.00045), "Ash", std::string("1"), in_session);                                 // 1
  // A height of only blanks counts as empty. The -02:00 offset is dropped, so 08:30 is read as
  // before the 09:00 start.
  row(testing::point(10.0007, 50), "Birch", std::string("  \t"), std::string("2024-05-01T08:30:00-02:00"));  // 2
  // An integer 0 height is not reported as empty, and 18:00 falls after the 17:00 end.
  row(testing::point(9.9993, 50), "Oak", std::int64_t{0}, std::string("2024-05-01T18:00:00"));             // 3
  // The no-break-space height is not reported as empty. The space instead of "T" makes the time
  // unusable, and the label differs from #3 only in case, which still counts as the same label at
  // the same place.
  row(testing::point(9.9993, 50), "oak", std::string("\u00A0"), std::string("2024-05-01 10:00:00"));       // 4
  // No geometry and no created_at give both geometry_invalid and time_missing.
  row(std::nullopt, "Elm", std::string("2"), {});                                                          // 5
  row(testing::point(1, 1), "Fir", std::string("2"), in_session);                                          // 6
  row(testing::point(1, 1), "Gum", std::string("2"), in_session);                                          // 7
  row(testing::point(200, 50), "Haw", std::string("2"), in_session);                                       // 8
  // Within a hair of 0,0 this counts as null island, while the edge case at 1e-6, 0 below gives no
  // such finding.
  row(testing::point(0.0000005, -0.0000009), "Ivy", std::string("2"), in_session);                          // 9
  row(testing::point(10, 49.99955), "Kauri", std::string("2"), in_session);                                // 10
  // Larch lies 0.0225 degrees north, about 2.5 km, and is an outlier. Maple lies 0.01797 degrees
  // south, about 2.0 km, and gives no finding.
  row(testing::point(10, 50.0225), "Larch", std::string("2"), in_session);                                 // 11
  row(testing::point(10, 49.98203), "Maple", std::string("2"), in_session);                                // 12
  // Four bytes that are no geometry, giving "could not be decoded".
  b.exec("UPDATE trees SET geom = X'00112233' WHERE fid = 6");
  // Hex-encodes the blob for an X'...' literal, writing the high nibble before the low nibble of
  // each byte.
  b.exec("UPDATE trees SET geom = X'" + [] {
    std::string hex;
    for (unsigned char c : empty_point_blob()) {
      static const char* d = "0123456789ABCDEF";
      hex += d[c >> 4];
      hex += d[c & 15];
    }
    return hex;
  }() + "' WHERE fid = 7");
  // feature_id links a photo row to a tree fid. The three rows for fid 42, which has no tree, give
  // a single orphan_media finding counting 3. 'Gate' gives media_not_exported, and photos/here.jpg
  // is supplied in the ZIP, so fid 3 gets no media finding.
  b.exec("CREATE TABLE trees__photo (id INTEGER PRIMARY KEY, feature_id INTEGER, seq INTEGER, path TEXT, "
         "thumbnail_base64 TEXT)");
  b.exec("INSERT INTO trees__photo (feature_id, seq, path) VALUES (1, 0, 'photos/x.jpg'), (2, 0, 'Gate'), "
         "(42, 0, 'photos/a.jpg'), (42, 1, 'photos/b.jpg'), (42, 2, 'photos/c.jpg'), (3, 0, 'photos/here.jpg')");
  b.add_registry_row("trees", "Trees", "POINT", kTreesForm);

  // A registered layer without features gives empty_layer.
  TableSpec plots;
  plots.name = "plots";
  plots.geometry_type = "POLYGON";
  plots.columns = {{"name", "TEXT"}};
  b.add_table(plots);
  b.add_registry_row("plots", "Plots", "POLYGON", R"({"fields":[]})");

  TableSpec gps;
  gps.name = "gps_points";
  gps.geometry_type = "POINT";
  b.add_table(gps);
  b.add_feature("gps_points", std::nullopt);
  TableSpec notes;
  notes.name = "notes";
  notes.data_type = "attributes";
  notes.geometry_column.reset();
  notes.columns = {{"created_at", "TEXT"}};
  b.add_table(notes);
  b.add_feature("notes", std::nullopt, {std::string("never")});
}

TEST(SurveyCheck, EveryKindOnceInReportOrder) {
  TempDir tmp;
  Json meta = session_meta("2024-05-01T09:00:00Z", "2024-05-01T17:00:00Z");
  // The manifest names survey.gpkg with a hash that the check reports as hash_mismatch.
  meta["file_manifest"] = {{"gpkg_file", "survey.gpkg"}, {"gpkg_hash", std::string(64, '0')}};
  // Extra ZIP entries: the photo that fid 3 needs, and a tileset that fails to open. Each open
  // warning becomes an open_warning info, so at least one warning is asserted.
  auto backup = testing::open_fixture_archive(tmp, fill_every_kind, meta,
                                              {{"photos/here.jpg", "jpg"}, {"basemaps/bad.mbtiles", "not a tileset"}});
  ASSERT_FALSE(backup->warnings.empty());
  auto report = testing::check_archive(*backup);
  ASSERT_TRUE(report) << report.error().text();

  // The order is errors, then warnings, then infos. Within a severity, findings run by table (""
  // before "trees" before "trees__photo"), then by fid.
  std::vector<std::string> expected = {
      "hash_mismatch|error||-|-|The GeoPackage's SHA-256 does not match metadata.json: the file changed after the "
      "export.",
      "media_missing|error|trees|1|Ash|Photo photos/x.jpg is not in the ZIP (field \"Photo\").",
      "geometry_invalid|error|trees|5|Elm|The object has no geometry.",
      "geometry_invalid|error|trees|6|Fir|The geometry could not be decoded.",
      "geometry_invalid|error|trees|7|Gum|The geometry is empty.",
      "geometry_invalid|error|trees|8|Haw|The geometry has coordinates outside the world.",
      "null_island|error|trees|9|Ivy|The object sits at 0\u00B0, 0\u00B0 (no position was captured).",
      "orphan_media|error|trees__photo|-|-|3 item(s) of \"Photo\" belong to object #42, which is not in Trees.",
      "required_empty|warning|trees|2|Birch|Required field \"Height\" is empty.",
      "time_outside|warning|trees|2|Birch|Dated 2024-05-01T08:30:00, before the session started "
      "(2024-05-01T09:00:00).",
      "time_outside|warning|trees|3|Oak|Dated 2024-05-01T18:00:00, after the session ended (2024-05-01T17:00:00).",
      "time_missing|warning|trees|4|oak|No usable time in created_at.",
      "duplicate|warning|trees|4|oak|Same place and label as #3.",
      "time_missing|warning|trees|5|Elm|No usable time in created_at.",
      "outlier|warning|trees|11|Larch|2.5 km from the rest of Trees (most objects lie within 50 m).",
  };
  for (const auto& w : backup->warnings) expected.push_back("open_warning|info||-|-|" + w);
  expected.push_back("empty_layer|info|plots|-|-|Plots has no objects.");
  expected.push_back("media_not_exported|info|trees|2|Birch|Photo \"Gate\" was not exported with the survey.");
  EXPECT_EQ(shown(*report), expected);

  // Eight errors: the hash, a missing photo, four bad geometries, null island and the orphan
  // media. Only trees and plots count as checked layers, and only the 12 tree rows count as
  // checked rows.
  EXPECT_EQ(report->errors, 8u);
  EXPECT_EQ(report->warnings, 7u);
  EXPECT_EQ(report->infos, 2u + backup->warnings.size());
  EXPECT_EQ(report->layers_checked, 2u);
  EXPECT_EQ(report->rows_checked, 12u);
  EXPECT_EQ(report->media_checked, 3u);

  std::vector<std::string> keys;
  Json j = json::to_value(*report);
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"findings", "errors", "warnings", "infos", "layers_checked",
                                             "rows_checked", "media_checked", "elapsed_ms"}));
  // Index 7 is the orphan_media finding, whose missing fid and label serialise as null.
  EXPECT_EQ(json::write(j["findings"][7]),
            R"({"kind":"orphan_media","severity":"error","table":"trees__photo","fid":null,"label":null,)"
            R"("message":"3 item(s) of \"Photo\" belong to object #42, which is not in Trees."})");
}

TEST(SurveyCheck, FindingsSortBySeverityTableThenFidKeepingOrder) {
  auto f = [](const char* sev, const char* table, std::optional<std::int64_t> fid, const char* msg) {
    return new_finding("k", sev, table, fid, std::nullopt, msg);
  };
  CheckReport r;
  // Tables compare by bytes, so "" sorts before "a", "a" before "b" and "b" before the two-byte
  // "\xC3\xA9". Fid -1 sorts before 2, and the two (b, 2) warnings keep their input order.
  r.findings = {f("info", "", std::nullopt, "i"),       f("warning", "b", 2, "w1"), f("error", "b", std::nullopt, "e1"),
                f("warning", "a", 3, "w2"),             f("warning", "b", 2, "w3"), f("other", "", std::nullopt, "o"),
                f("error", "", std::nullopt, "e2"),     f("warning", "\xC3\xA9", 1, "w4"), f("warning", "b", -1, "w5")};
  sort_and_count(r);
  std::vector<std::string> order;
  for (const auto& x : r.findings) order.push_back(x.message);
  // The unknown severity "other" sorts last and is counted in none of the three totals, which add
  // to 8 of 9 findings.
  EXPECT_EQ(order, (std::vector<std::string>{"e2", "e1", "w2", "w5", "w1", "w3", "w4", "i", "o"}));
  EXPECT_EQ(r.errors, 2u);
  EXPECT_EQ(r.warnings, 5u);
  EXPECT_EQ(r.infos, 1u);
}

// One layer "t" per case with the rows given; the findings of that layer.
struct EdgeCase {
  const char* name;
  std::string geometry_type;
  std::vector<std::string> columns;  // besides "name"
  std::vector<std::pair<std::optional<geom::Geometry>, std::vector<V>>> rows;
  std::string start, end;
  std::vector<std::string> expected;
};

TEST(SurveyCheck, EdgeCases) {
  using testing::point;
  // With no session, this time can give no time_outside finding.
  const V t = std::string("2024-05-01T10:00:00");
  std::vector<geom::Geometry> cluster = {point(10, 50), point(10, 50), point(10, 50), point(10.0001, 50),
                                         point(10.1, 50)};
  std::vector<EdgeCase> cases = {
      {"created_at wins over captured_at",
       "POINT",
       {"captured_at", "created_at"},
       {{point(10, 50), {std::string("A"), t, std::string("bad")}}},
       "",
       "",
       {"time_missing|warning|t|1|A|No usable time in created_at."}},
      {"start after end gives both",
       "POINT",
       {"created_at"},
       {{point(10, 50), {std::string("A"), std::string("2024-05-01T12:00:00")}}},
       "2024-05-01T13:00:00",
       "2024-05-01T11:00:00",
       {"time_outside|warning|t|1|A|Dated 2024-05-01T12:00:00, before the session started (2024-05-01T13:00:00).",
        "time_outside|warning|t|1|A|Dated 2024-05-01T12:00:00, after the session ended (2024-05-01T11:00:00)."}},
      {"a cut inside a character, a number and a blank label",
       "POINT",
       {"created_at"},
       {{point(10, 50), {std::string("  "), std::string("2024-05-01T10:00:0\xC3\xA9")}},
        {point(11, 50), {V{}, std::int64_t{1714550400}}},
        {point(1e-6, 0), {V{}, t}}},
       "",
       "",
       {"time_missing|warning|t|1|-|No usable time in created_at.",
        "time_missing|warning|t|2|-|No usable time in created_at."}},
      {"three points give no outlier",
       "POINT",
       {},
       {{point(10, 50), {std::string("A")}}, {point(10, 50.001), {std::string("B")}},
        {point(40, 10), {std::string("C")}}},
       "",
       "",
       {}},
      {"more than half on the centre shows radius 1",
       "POINT",
       {},
       {{cluster[0], {V{}}}, {cluster[1], {V{}}}, {cluster[2], {V{}}}, {cluster[3], {V{}}}, {cluster[4], {V{}}}},
       "",
       "",
       {"duplicate|warning|t|2|-|Same place as #1.", "duplicate|warning|t|3|-|Same place as #1.",
        "outlier|warning|t|5|-|7.1 km from the rest of T (most objects lie within 1 m)."}},
      {"lines get outliers, never duplicates",
       "LINESTRING",
       {},
       {{testing::line({{10, 50}, {10.0001, 50}}), {std::string("A")}},
        {testing::line({{10, 50}, {10.0001, 50}}), {std::string("A")}},
        {testing::line({{10, 50}, {10.0001, 50}}), {std::string("A")}},
        {testing::line({{11, 50}, {11.0001, 50}}), {std::string("B")}}},
       "",
       "",
       {"outlier|warning|t|4|B|71.5 km from the rest of T (most objects lie within 1 m)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    auto backup = testing::open_fixture_archive(
        tmp,
        [&](GpkgBuilder& b) {
          TableSpec spec;
          spec.name = "t";
          spec.geometry_type = c.geometry_type;
          spec.columns = {{"name", "TEXT"}};
          for (const auto& col : c.columns) spec.columns.push_back({col, "TEXT"});
          b.add_table(spec);
          for (const auto& [g, values] : c.rows) b.add_feature("t", g, values);
          b.add_registry_row("t", "T", c.geometry_type, R"({"fields":[]})");
        },
        c.start.empty() ? Json{{"data_format_version", "1.0"}} : session_meta(c.start, c.end));
    auto report = testing::check_archive(*backup);
    ASSERT_TRUE(report) << report.error().text();
    std::vector<std::string> got;
    for (const auto& f : report->findings) {
      // Open warnings are left out, so only the layer's own findings are compared.
      if (f.kind != finding_kind::kOpenWarning) got.push_back(show(f));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SurveyCheck, RemoteMediaAndBrokenRegistry) {
  TempDir tmp;
  // The form is captured by value, so the returned builder stays valid after fill returns.
  auto fill = [](const std::string& form) {
    return [form](GpkgBuilder& b) {
      TableSpec trees;
      trees.name = "trees";
      trees.geometry_type = "POINT";
      trees.columns = {{"name", "TEXT"}, {"photo", "TEXT"}, {"height", "TEXT"}};
      b.add_table(trees);
      b.add_feature("trees", testing::point(10, 50), {std::string("A"), std::string("photos/gone.jpg"), std::string("1")});
      b.add_feature("trees", testing::point(10, 51), {std::string("B"), std::string("photos/../../etc/passwd"), {}});
      b.add_registry_row("trees", "Trees", "POINT", form);
    };
  };
  const std::string form = R"({"fields":[{"id":"photo","type":"P","label":"Photo"}]})";
  {
    // A server media route makes the archive treat media as remote. Missing photo paths then give
    // no errors, though both rows still count as checked.
    Json meta = {{"data_format_version", "1.0"}, {"server", {{"site_id", "s1"}, {"media_route", "/m"}}}};
    auto backup = testing::open_fixture_archive(tmp, fill(form), meta);
    ASSERT_TRUE(backup->remote_media);
    auto report = testing::check_archive(*backup);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->errors, 0u);
    EXPECT_EQ(report->media_checked, 2u);
  }
  {
    // A path leading out of the unpacked folder counts as missing.
    auto backup = testing::open_fixture_archive(tmp, fill(form), Json{{"data_format_version", "1.0"}});
    auto report = testing::check_archive(*backup);
    ASSERT_TRUE(report) << report.error().text();
    std::vector<std::string> missing;
    for (const auto& f : report->findings) {
      if (f.kind == finding_kind::kMediaMissing) missing.push_back(f.message);
    }
    EXPECT_EQ(missing, (std::vector<std::string>{"Photo photos/gone.jpg is not in the ZIP (field \"Photo\").",
                                                  "Photo photos/../../etc/passwd is not in the ZIP (field \"Photo\")."}));
  }
  {
    // The registry names the label field's column, which the table lacks.
    TempDir other;
    auto backup = testing::open_fixture_archive(
        other,
        [](GpkgBuilder& b) {
          TableSpec trees;
          trees.name = "trees";
          trees.geometry_type = "POINT";
          trees.columns = {{"title", "TEXT"}};
          b.add_table(trees);
          b.add_feature("trees", testing::point(10, 50), {std::string("A")});
          b.add_registry_row("trees", "Trees", "POINT", R"({"fields":[]})");
        },
        Json{{"data_format_version", "1.0"}});
    ASSERT_FALSE(backup->layers.empty());
    for (auto& layer : backup->layers) {
      // Pointing the layer's label column at a column the table lacks makes the whole check fail
      // with a database error, not a finding.
      if (layer.table == "trees") layer.label_column = "missing";
    }
    auto report = testing::check_archive(*backup);
    ASSERT_FALSE(report);
    EXPECT_TRUE(report.error().text().starts_with("Database error: ")) << report.error().text();
  }
}

// A layer without an integer key is addressed by its real row id, even when
// a column of its own is called "rowid" in some spelling: the check, the
// media list and the time line all name the same rows, and the child rows
// join the objects they point at.
TEST(SurveyCheck, RowidKeyedLayerIsReadByItsRowIds) {
  struct Case {
    std::string name;
    std::optional<testing::ColumnSpec> shadow;  // a first column that is no row id
    std::vector<V> shadow_values;
  };
  const Case cases[] = {
      {"no such column", std::nullopt, {}},
      {"an integer column \"rowid\"", testing::ColumnSpec{"rowid", "INTEGER"},
       {std::int64_t{30}, std::int64_t{20}, std::int64_t{10}}},
      {"a text column \"RowId\"", testing::ColumnSpec{"RowId", "TEXT"},
       {std::string("c"), std::string("b"), std::string("a")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    auto backup = testing::open_fixture_archive(
        tmp,
        [&](GpkgBuilder& b) {
          auto keyed_by_rowid = [&](TableSpec t, std::vector<testing::ColumnSpec> columns) {
            // Dropping the fid column leaves the table keyed by SQLite's rowid. The shadow column,
            // holding reversed values, is inserted as the first column.
            t.fid.reset();
            if (c.shadow) t.columns.push_back(*c.shadow);
            t.columns.insert(t.columns.end(), columns.begin(), columns.end());
            b.add_table(t);
          };
          auto row = [&](const std::string& table, std::size_t i, std::optional<geom::Geometry> g, std::vector<V> v) {
            if (c.shadow) v.insert(v.begin(), c.shadow_values[i]);
            b.add_feature(table, g, v);
          };
          TableSpec trees;
          trees.name = "trees";
          trees.geometry_type = "POINT";
          keyed_by_rowid(trees, {{"name", "TEXT"}, {"created_at", "TEXT"}, {"photo", "TEXT"}});
          row("trees", 0, testing::point(10, 50), {std::string("Ash"), std::string("2024-05-01T11:00:00"), {}});
          row("trees", 1, testing::point(10, 50), {std::string("Ash"), std::string("2024-05-01T10:00:00"), {}});
          row("trees", 2, testing::point(10, 50.01), {std::string("Elm"), std::string("never"), {}});
          b.add_registry_row("trees", "Trees", "POINT", R"({"fields":[{"id":"photo","type":"P","label":"Photo"}]})");
          b.exec("CREATE TABLE trees__photo (id INTEGER PRIMARY KEY, feature_id INTEGER, seq INTEGER, path TEXT, "
                 "thumbnail_base64 TEXT)");
          // Feature 3 is Elm, whose photo is in the ZIP. Feature 9 names no row and gives the
          // orphan.
          b.exec("INSERT INTO trees__photo (feature_id, seq, path) VALUES (3, 0, 'photos/elm.jpg'), "
                 "(9, 0, 'photos/lost.jpg')");

          TableSpec photos;
          photos.name = "photos";
          photos.geometry_type = "POINT";
          keyed_by_rowid(photos, {{"photo_path", "TEXT"}});
          row("photos", 0, testing::point(10, 50), {std::string("photos/p.jpg")});
        },
        Json{{"data_format_version", "1.0"}}, {{"photos/elm.jpg", "jpg"}, {"photos/p.jpg", "jpg"}});

    auto report = testing::check_archive(*backup);
    ASSERT_TRUE(report) << report.error().text();
    std::vector<std::string> findings;
    for (const auto& f : report->findings) {
      if (f.kind != finding_kind::kOpenWarning) findings.push_back(show(f));
    }
    // Fids here are the rowids 1 to 3 in every case, whatever the shadow column holds.
    EXPECT_EQ(findings, (std::vector<std::string>{
                            "orphan_media|error|trees__photo|-|-|1 item(s) of \"Photo\" belong to object #9, which "
                            "is not in Trees.",
                            "duplicate|warning|trees|2|Ash|Same place and label as #1.",
                            "time_missing|warning|trees|3|Elm|No usable time in created_at.",
                        }));

    auto media = list_survey_media(*backup->survey_gpkg);
    ASSERT_TRUE(media) << media.error().text();
    std::vector<std::string> listed;
    for (const auto& m : *media) listed.push_back(m.table + "/" + std::to_string(m.fid) + " " + m.path.value_or("-"));
    EXPECT_EQ(listed, (std::vector<std::string>{"photos/1 photos/p.jpg", "trees/3 photos/elm.jpg"}));

    auto timeline = collect_timeline(*backup->survey_gpkg);
    ASSERT_TRUE(timeline) << timeline.error().text();
    std::vector<std::string> times;
    for (const auto& e : *timeline) times.push_back(e.table + "/" + std::to_string(e.fid) + " " + e.t);
    // Entries are ordered so trees/2's earlier time comes before trees/1, and the unusable "never"
    // is kept and listed last.
    EXPECT_EQ(times, (std::vector<std::string>{"trees/2 2024-05-01T10:00:00", "trees/1 2024-05-01T11:00:00",
                                               "trees/3 never"}));
  }
}

TEST(IsoTime, PrefixAndSeconds) {
  struct Case {
    std::string text;
    std::optional<std::string> prefix;
  };
  // Surrounding blanks and the offset are dropped. A space separator, a one-digit second, a
  // five-digit year and a second cut inside a two-byte character are rejected, while bytes after
  // full seconds are ignored.
  for (const auto& c : std::vector<Case>{{" 2024-05-01T10:00:00+02:00\n", "2024-05-01T10:00:00"},
                                         {"2024-05-01T10:00:00", "2024-05-01T10:00:00"},
                                         {"2024-05-01 10:00:00", std::nullopt},
                                         {"2024-05-01T10:00:0", std::nullopt},
                                         {"20240-5-01T10:00:00", std::nullopt},
                                         {"2024-05-01T10:00:0\xC3\xA9", std::nullopt},
                                         {"2024-05-01T10:00:00\xC3\xA9", "2024-05-01T10:00:00"}}) {
    EXPECT_EQ(iso_datetime_prefix(c.text), c.prefix) << c.text;
  }
  // The seconds field takes an optional sign, and any trailing character rejects it.
  EXPECT_EQ(parse_seconds_field("2024-05-01T10:00:-5"), -5);
  EXPECT_EQ(parse_seconds_field("2024-05-01T10:00:+5"), 5);
  EXPECT_EQ(parse_seconds_field("2024-05-01T10:00:5x"), std::nullopt);
  EXPECT_EQ(iso_prefix_to_seconds("2024-05-01T10:00:00+02:00"), iso_prefix_to_seconds("2024-05-01T10:00:00Z"));
  // 2024 is a leap year, so 28 February to 1 March spans two days.
  EXPECT_EQ(*iso_prefix_to_seconds("2024-03-01T00:00:00") - *iso_prefix_to_seconds("2024-02-28T00:00:00"), 2 * 86400);
  EXPECT_EQ(*iso_prefix_to_seconds("2001-01-01T00:00:01") - *iso_prefix_to_seconds("2000-12-31T23:59:59"), 2);
  // The count is zero at 0000-03-01, and "-001" reads as year -1.
  EXPECT_EQ(*iso_prefix_to_seconds("0000-03-01T00:00:00"), 0);
  EXPECT_EQ(*iso_prefix_to_seconds("-001-03-01T00:00:00"), -366 * 86400);  // year 0 is a leap year
  EXPECT_EQ(iso_prefix_to_seconds("2024-0x-01T00:00:00"), std::nullopt);
}

TEST(SurveyCheck, MedianAndLayerSelection) {
  std::vector<double> v = {4, 1, 3, 2};
  // With four values, the sorted {1,2,3,4} gives the upper middle, 3. An empty vector gives 0.
  EXPECT_EQ(median_in_place(v), 3);
  std::vector<double> none;
  EXPECT_EQ(median_in_place(none), 0);
  LayerInfo layer;
  layer.source = "survey";
  layer.table = "trees";
  layer.data_type = "features";
  EXPECT_TRUE(is_non_gps_survey_entry(layer));
  // Each change rules the layer out: the source match is case-sensitive, both GPS tables are
  // excluded, and so are attribute tables and child layers that have a parent table.
  for (auto change : std::vector<std::function<void(LayerInfo&)>>{
           [](LayerInfo& l) { l.source = "Survey"; }, [](LayerInfo& l) { l.table = "gps_points"; },
           [](LayerInfo& l) { l.table = "gps_track_line"; }, [](LayerInfo& l) { l.data_type = "attributes"; },
           [](LayerInfo& l) { l.parent_table = "trees"; }}) {
    LayerInfo l = layer;
    change(l);
    EXPECT_FALSE(is_non_gps_survey_entry(l));
  }
}

}  // namespace
}  // namespace ostramere
