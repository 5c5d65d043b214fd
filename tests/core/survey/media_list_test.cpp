/*
 * Tests list_survey_media, which lists photo and video items from a survey GeoPackage. The
 * dedicated photos and videos tables come first, then each registered layer's media fields, drawn
 * from child tables, items columns and the field's own column. Each item carries its feature's
 * label, time, thumbnail and position in degrees. Fixtures are written with GpkgBuilder, opened as
 * a survey, listed, and each item is rendered as one line for comparison. Further tests cover
 * hostile table names, systems that cannot be reprojected, missing or unreadable geometry, wrong
 * column types, representative points and the media-path test.
 */
#include "core/survey/survey_registry.h"
#include "core/survey/media_list.h"
#include "core/survey/media_count.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;
using testing::ColumnSpec;
using V = testing::Value;

// Web Mercator metres of (10, 50).
constexpr double kMercX = 1113194.9079327357;
// Points in EPSG:3857 tables use these values so they come back as lon 10, lat 50.
constexpr double kMercY = 6446275.841017158;

// Shows an absent value as "-" so that absent and empty stay distinct in the lines.
std::string opt(const std::optional<std::string>& v) { return v ? *v : "-"; }

// One line per item: what the listing decided, positions to 4 decimals.
std::string line_of(const MediaItem& m) {
  char pos[64];
  std::snprintf(pos, sizeof pos, "%.4f,%.4f", m.lon, m.lat);
  // The line holds kind, table/fid, field#seq, path, text, label, time, thumbnail and position:
  // enough to see every choice the listing made per item.
  return m.kind + " " + m.table + "/" + std::to_string(m.fid) + " " + opt(m.field) + "#" + std::to_string(m.seq) +
         " path=" + opt(m.path) + " text=" + opt(m.text) + " label=" + opt(m.label) + " at=" + opt(m.captured_at) +
         " thumb=" + opt(m.thumbnail_base64) + " " + pos;
}

TEST(MediaList, DedicatedTablesThenMediaFieldsLayerByLayer) {
  TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    GpkgBuilder b(path);
    // Registering EPSG:3857 lets the metre coordinates of the videos and trees tables be moved to
    // degrees.
    b.add_epsg(3857);
    TableSpec photos;
    photos.name = "photos";
    photos.columns = {{"recorded_at", "TEXT"}, {"captured_at", "TEXT"}, {"name", "TEXT"}, {"heading", "REAL"},
                      {"photo_path", "TEXT"}, {"file_size", "INTEGER"}};
    b.add_table(photos);
    b.add_feature("photos", testing::point(10, 50),
                  {std::string("1999"), std::string("2024-01-02"), std::string("P1"), std::int64_t{90},
                   std::string("photos/p1.jpg"), std::int64_t{1234}});
    // A line is no place for a photo: 0, 0.
    b.add_feature("photos", testing::line({{1, 1}, {3, 3}}),
                  {std::string("2030"), std::string("2024-01-01"), {}, 12.5, std::string(""), {}});
    // With no geometry and no times, this row sorts first at 0,0.
    b.add_feature("photos", std::nullopt, {{}, {}, {}, {}, std::string("photos/p3.jpg"), {}});

    TableSpec videos;
    videos.name = "videos";
    videos.srs_id = 3857;
    videos.columns = {{"captured_at", "TEXT"}, {"recorded_at", "TEXT"}, {"video_path", "TEXT"},
                      {"duration", "INTEGER"}};
    b.add_table(videos);
    // captured_at is "1999" and recorded_at is "2024-03-01"; the expected line shows 2024-03-01,
    // so for videos recorded_at wins. For photos, row 1 shows the opposite, with captured_at used.
    b.add_feature("videos", testing::point(kMercX, kMercY),
                  {std::string("1999"), std::string("2024-03-01"), std::string("videos/v.mp4"), std::int64_t{12}});

    TableSpec trees;
    trees.name = "trees";
    trees.srs_id = 3857;
    trees.columns = {{"name", "TEXT"}, {"created_at", "TEXT"}, {"photo", "TEXT"}, {"snap", "TEXT"},
                     {"snap_items", "TEXT"}, {"snap_count", "INTEGER"}, {"doc", "TEXT"}, {"doc_thumb", "TEXT"}};
    b.add_table(trees);
    // Worked items column: element 0 has a path under photos/ and the thumb T1, so it lists as #0.
    // Element 1 has seq 7 and a bare name, so it lists as #7 with s2.jpg as text. The {"seq":-1}
    // element and the plain 5 have no usable seq, so they take their array positions, #2 and #3.
    // doc gives one video with thumbnail DT.
    b.add_feature("trees", testing::point(kMercX, kMercY),
                  {std::string("Oak"), std::string("2024-01-01"), {}, {},
                   std::string(R"([{"path":"photos/s1.jpg","thumb":"T1"},{"seq":7,"path":"s2.jpg"},{"seq":-1},5])"),
                   std::int64_t{4}, std::string("photos/d.jpg"), std::string("DT")});
    // A line is placed at its centroid; an empty label is no label.
    b.add_feature("trees", testing::line({{0, 0}, {2 * kMercX, 0}}),
                  {std::string(""), {}, {}, {}, std::string("not json"), {}, std::string("a.jpg"), {}});
    // An empty doc value and empty snap columns give this feature no items at all.
    b.add_feature("trees", testing::point(kMercX, kMercY), {std::string("Bare"), {}, {}, {}, {}, {}, std::string(""), {}});
    // The registry's labels become each item's field_label, and its name "Trees" becomes
    // layer_name; doc is typed V, so its items are videos.
    b.add_registry_row("trees", "Trees", "POINT",
                       R"({"fields":[{"id":"photo","type":"P","label":"Photos"},{"id":"snap","type":"P"},)"
                       R"({"id":"doc","type":"V","label":"Clip"}]})");

    // The child table's name joins the layer and field with "__"; feature_id links each row to a
    // trees feature.
    TableSpec child;
    child.name = "trees__photo";
    child.data_type = "attributes";
    child.geometry_column.reset();
    child.columns = {{"feature_id", "INTEGER"}, {"seq", "INTEGER"}, {"path", "TEXT"}, {"thumbnail_base64", "TEXT"}};
    b.add_table(child);
    // "photos" has no slash, so it is no media path and lists as text for feature 2.
    b.add_feature("trees__photo", std::nullopt, {std::int64_t{2}, std::int64_t{2}, std::string("photos"), {}});
    b.add_feature("trees__photo", std::nullopt, {std::int64_t{1}, std::int64_t{5}, std::string("photos/b.jpg"), {}});
    // The sort puts NULL seq first, then -3, then 5, and both NULL and -3 are shown as #0.
    b.add_feature("trees__photo", std::nullopt, {std::int64_t{1}, std::int64_t{-3}, std::string("a.jpg"), {}});
    b.add_feature("trees__photo", std::nullopt, {std::int64_t{1}, {}, std::string("photos/a.jpg"), std::string("TH")});
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  auto items = list_survey_media(**gpkg);
  ASSERT_TRUE(items.has_value()) << items.error().text();

  std::vector<std::string> lines;
  for (const auto& m : *items) lines.push_back(line_of(m));
  const std::vector<std::string> expected = {
      // photos: by captured_at (none first), then fid
      "photo photos/3 -#0 path=photos/p3.jpg text=- label=- at=- thumb=- 0.0000,0.0000",
      "photo photos/2 -#0 path=- text=- label=- at=2024-01-01 thumb=- 0.0000,0.0000",
      "photo photos/1 -#0 path=photos/p1.jpg text=- label=P1 at=2024-01-02 thumb=- 10.0000,50.0000",
      // videos: recorded_at wins; metres moved to degrees
      "video videos/1 -#0 path=videos/v.mp4 text=- label=- at=2024-03-01 thumb=- 10.0000,50.0000",
      // child table by feature, then seq (NULL sorts first; NULL and -3 read 0)
      "photo trees/1 photo#0 path=photos/a.jpg text=- label=Oak at=2024-01-01 thumb=TH 10.0000,50.0000",
      "photo trees/1 photo#0 path=- text=a.jpg label=Oak at=2024-01-01 thumb=- 10.0000,50.0000",
      "photo trees/1 photo#5 path=photos/b.jpg text=- label=Oak at=2024-01-01 thumb=- 10.0000,50.0000",
      "photo trees/2 photo#2 path=- text=photos label=- at=- thumb=- 10.0000,0.0000",
      // items column: array order, "seq" only when a whole number from 0
      "photo trees/1 snap#0 path=photos/s1.jpg text=- label=Oak at=2024-01-01 thumb=T1 10.0000,50.0000",
      "photo trees/1 snap#7 path=- text=s2.jpg label=Oak at=2024-01-01 thumb=- 10.0000,50.0000",
      "photo trees/1 snap#2 path=- text=- label=Oak at=2024-01-01 thumb=- 10.0000,50.0000",
      "photo trees/1 snap#3 path=- text=- label=Oak at=2024-01-01 thumb=- 10.0000,50.0000",
      // the field's own column; an empty value yields nothing
      "video trees/1 doc#0 path=photos/d.jpg text=- label=Oak at=2024-01-01 thumb=DT 10.0000,50.0000",
      "video trees/2 doc#0 path=- text=a.jpg label=- at=- thumb=- 10.0000,0.0000",
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;

  // Item 2 is photos/1 after the two earlier photos rows sort ahead of it. Its JSON writes every
  // key, with null for absent ones, writes heading 90 as 90.0, and takes source from the name
  // given to open_survey_gpkg and layer_name from the table name.
  const auto& first = (*items)[2];
  EXPECT_EQ(json::write(json::to_value(first)),
            R"({"kind":"photo","source":"survey","table":"photos","fid":1,"field":null,"field_label":null,)"
            R"("layer_name":"photos","seq":0,"path":"photos/p1.jpg","label":"P1","text":null,"description":null,)"
            R"("tags":null,"captured_at":"2024-01-02","heading":90.0,"duration":null,"file_size":1234,)"
            R"("lon":10.0,"lat":50.0,"thumbnail_base64":null})");
  EXPECT_EQ((*items)[3].duration, 12);
  // Item 4 is the first child-table item, so it carries the registry's field label and layer name.
  EXPECT_EQ((*items)[4].field_label, "Photos");
  EXPECT_EQ((*items)[4].layer_name, "Trees");
}

// Survey layers named as no plain identifier: each media field of each
// shape is read from its own layer and counted, whatever the layer is called.
TEST(MediaList, LayersAreListedAndCountedWhateverTheirNames) {
  TempDir dir;
  const auto path = dir / "survey.gpkg";
  // Each name serves as the table, the base of its fid and geometry column names, the name value
  // of its only feature, and the prefix of its child table.
  const auto& names = testing::hostile_names();
  {
    GpkgBuilder b(path);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& t = names[i];
      const std::string n = std::to_string(i);
      TableSpec layer;
      layer.name = t;
      layer.fid = t + " id";
      layer.geometry_column = t + " geom";
      layer.columns = {{"name", "TEXT"}, {"photo", "TEXT"}, {"snap", "TEXT"}, {"snap_items", "TEXT"},
                       {"snap_count", "INTEGER"}, {"clip", "TEXT"}};
      b.add_table(layer);
      const std::string snap = "photos/s" + n + ".jpg";
      // The snap column and snap_items both name the same file, yet the expected list has only one
      // snap line per layer.
      b.add_feature(t, testing::point(10, 50),
                    {t, {}, snap, std::string(R"([{"path":")" + snap + R"("}])"), std::int64_t{1},
                     std::string("videos/c" + n + ".mp4")});
      b.add_registry_row(t, "Layer " + n, "POINT",
                         R"({"fields":[{"id":"photo","type":"P"},{"id":"snap","type":"P"},{"id":"clip","type":"V"}]})");
      TableSpec child;
      child.name = t + "__photo";
      child.data_type = "attributes";
      child.geometry_column.reset();
      child.columns = {{"feature_id", "INTEGER"}, {"seq", "INTEGER"}, {"path", "TEXT"}, {"thumbnail_base64", "TEXT"}};
      b.add_table(child);
      b.add_feature(child.name, std::nullopt,
                    {std::int64_t{1}, std::int64_t{0}, std::string("photos/p" + n + ".jpg"), {}});
    }
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  auto items = list_survey_media(**gpkg);
  ASSERT_TRUE(items.has_value()) << items.error().text();
  std::vector<std::string> lines;
  for (const auto& m : *items) {
    lines.push_back(m.kind + " " + m.table + "/" + std::to_string(m.fid) + " " + opt(m.field) + " " + opt(m.path) +
                    " " + opt(m.label));
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& t = names[i];
    const std::string n = std::to_string(i);
    expected.push_back("photo " + t + "/1 photo photos/p" + n + ".jpg " + t);
    expected.push_back("photo " + t + "/1 snap photos/s" + n + ".jpg " + t);
    expected.push_back("video " + t + "/1 clip videos/c" + n + ".mp4 " + t);
  }
  // Both lists are sorted, so only which items appear is checked, not their order across layers.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  // Each layer counts 2 photos, its child row and snap_count 1, and 1 video from clip.
  EXPECT_EQ(count_media(**gpkg), (MediaCounts{2 * names.size(), names.size()}));
}

TEST(MediaList, PositionsOfASystemThatCannotBeMovedAreUnknown) {
  TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    GpkgBuilder b(path);
    // A system with organisation "NONE" has no definition the listing can transform from, so the
    // point at 500000, 6000000 lists at 0,0.
    b.add_srs(99999, "Local grid", "NONE", 99999, "undefined");
    TableSpec photos;
    photos.name = "photos";
    photos.srs_id = 99999;
    photos.columns = {{"photo_path", "TEXT"}};
    b.add_table(photos);
    b.add_feature("photos", testing::point(500000, 6000000), {std::string("photos/x.jpg")});
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value());
  auto items = list_survey_media(**gpkg);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].lon, 0);
  EXPECT_EQ((*items)[0].lat, 0);
}

// A photos table kept as attributes (no geometry column) lists its photos
// without a place instead of failing the whole listing.
TEST(MediaList, PhotosTableWithoutGeometryListsItsRows) {
  TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec photos;
    photos.name = "photos";
    photos.data_type = "attributes";
    photos.geometry_column = std::nullopt;
    photos.srs_id = std::nullopt;
    photos.columns = {{"photo_path", "TEXT"}};
    b.add_table(photos);
    b.add_feature("photos", std::nullopt, {std::string("photos/a.jpg")});
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value());
  auto items = list_survey_media(**gpkg);
  ASSERT_TRUE(items.has_value()) << items.error().text();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(opt((*items)[0].path), "photos/a.jpg");
  EXPECT_EQ((*items)[0].lon, 0);
}

// The catalogue may name a geometry the rows do not hold: a registered
// column the table lacks, or one another tool filled with text. The photos
// still list, without a place.
TEST(MediaList, GeometryTheRowsDoNotHoldLeavesItemsWithoutAPlace) {
  struct Case {
    std::string registered;  // gpkg_geometry_columns' name for the photos table
    ColumnSpec column;       // the table's own extra column
  };
  // In the first case the registered column exists but holds WKT text. In the second the
  // registered column is missing and the real geom column holds text in a BLOB column.
  const Case cases[] = {
      {"geom", {"geom", "TEXT"}},
      {"the_geom", {"geom", "BLOB"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "survey.gpkg";
    {
      GpkgBuilder b(path);
      TableSpec photos;
      photos.name = "photos";
      photos.data_type = "attributes";
      photos.geometry_column = std::nullopt;
      photos.srs_id = std::nullopt;
      photos.columns = {{"photo_path", "TEXT"}, c.column};
      b.add_table(photos);
      b.add_feature("photos", std::nullopt, {std::string("photos/a.jpg"), std::string("POINT (10 50)")});
      TableSpec trees;
      trees.name = "trees";
      trees.columns = {{"snap", "TEXT"}, {"snap_count", "INTEGER"}};
      b.add_table(trees);
      b.add_feature("trees", testing::point(10, 50), {std::string("photos/t.jpg"), std::int64_t{1}});
      // This registers the geometry column directly, so the catalogue names a column the builder
      // never made a geometry.
      b.exec("INSERT INTO gpkg_geometry_columns VALUES ('photos', '" + c.registered + "', 'POINT', 4326, 0, 0)");
      // A feature whose geometry cell holds text.
      b.exec("INSERT INTO trees (geom, snap, snap_count) VALUES ('POINT (1 2)', 'photos/u.jpg', 1)");
    }
    auto gpkg = open_survey_gpkg(path, "survey", false);
    ASSERT_TRUE(gpkg.has_value());
    auto items = list_survey_media(**gpkg);
    ASSERT_TRUE(items.has_value()) << c.registered << ": " << items.error().text();
    std::vector<std::string> lines;
    for (const auto& m : *items) lines.push_back(line_of(m));
    // Only the one well-formed point, trees/1, gets a position; the text-filled geometries list at
    // 0,0 instead of failing.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "photo photos/1 -#0 path=photos/a.jpg text=- label=- at=- thumb=- 0.0000,0.0000",
                         "photo trees/1 snap#0 path=photos/t.jpg text=- label=- at=- thumb=- 10.0000,50.0000",
                         "photo trees/2 snap#0 path=photos/u.jpg text=- label=- at=- thumb=- 0.0000,0.0000",
                     }))
        << c.registered;
  }
}

TEST(MediaList, ValuesOfTheWrongKindFailTheListing) {
  struct Case {
    std::string table;
    ColumnSpec column;
    V value;
    std::string error;
  };
  // A non-integer duration and an integer captured_at each fail the whole listing with a message
  // naming the column.
  const Case cases[] = {
      {"videos", {"duration", "REAL"}, 1.5, "Database error: Invalid column type Real at index: 9, name: duration"},
      {"photos", {"captured_at", "INTEGER"}, std::int64_t{7},
       "Database error: Invalid column type Integer at index: 6, name: captured_at"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "survey.gpkg";
    {
      GpkgBuilder b(path);
      TableSpec t;
      t.name = c.table;
      t.columns = {c.column};
      b.add_table(t);
      b.add_feature(c.table, testing::point(1, 1), {c.value});
    }
    auto gpkg = open_survey_gpkg(path, "survey", false);
    ASSERT_TRUE(gpkg.has_value());
    auto items = list_survey_media(**gpkg);
    ASSERT_FALSE(items.has_value()) << c.table;
    EXPECT_EQ(items.error().text(), c.error);
  }
}

TEST(MediaList, RepresentativePoint) {
  using testing::gpkg_blob;
  struct Case {
    std::optional<std::string> blob;
    std::pair<double, double> expected;
  };
  // The point gives itself and the polygon gives 1,1. After a good header with junk geometry, the
  // envelope 0..10 by 0..20 gives its centre 5,10. No blob, or a blob with no readable header,
  // gives 0,0.
  const Case cases[] = {
      {std::nullopt, {0, 0}},
      {gpkg_blob(testing::point(3, 4), 4326), {3, 4}},
      {gpkg_blob(testing::polygon({testing::square(0, 0, 2)}), 4326), {1, 1}},
      // Undecodable geometry after a good header: the envelope's centre.
      {testing::envelope_header(0, 10, 0, 20, true) + "junk", {5, 10}},
      {std::string("nonsense"), {0, 0}},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> blob;
    if (c.blob) blob = *c.blob;
    EXPECT_EQ(feature_representative_point(blob), c.expected);
  }
  // A bare file name and a bare folder are not media paths, while "photos/", "videos/v.mp4" and
  // "photos_original/x" are.
  for (auto [value, path] : {std::pair{"photos/a.jpg", true}, {"a.jpg", false}, {"photos", false},
                             {"photos/", true}, {"videos/v.mp4", true}, {"photos_original/x", true}}) {
    EXPECT_EQ(is_media_path(value), path) << value;
  }
}

}  // namespace
}  // namespace ostramere
