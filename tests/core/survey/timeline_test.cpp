/*
 * Tests the time line built from a survey GeoPackage. pick_timestamp_column picks a layer's time
 * column from a fixed list of exact names. collect_timeline reads that column from the layers it
 * takes and returns table, fid and time entries sorted by the raw text, with ties broken by fid.
 * Each test builds a file with GpkgBuilder, reopens it with open_survey_gpkg and compares the
 * entries written as JSON. Rows and layers left out: a child table, gps_points, an attributes
 * table, null or non-text times, and a layer whose read runs out of its step budget.
 */
#include "core/survey/survey_registry.h"
#include "core/survey/timeline.h"

#include <gtest/gtest.h>

#include "core/sqlite/read_budget.h"
#include "core/survey/timestamps.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;

// Priority runs created_at, captured_at, recorded_at, timestamp, start_time; each case below
// removes the winner of the one before. Names must match exactly, so "Created_At" is not taken.
TEST(Timestamps, PicksTheFirstKnownNameExactly) {
  struct Case {
    std::vector<std::string> columns;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {{"start_time", "timestamp", "captured_at", "created_at"}, "created_at"},
      {{"recorded_at", "captured_at"}, "captured_at"},
      {{"start_time", "recorded_at"}, "recorded_at"},
      {{"start_time", "timestamp"}, "timestamp"},
      {{"start_time"}, "start_time"},
      {{"Created_At", "created", "time"}, std::nullopt},
      {{}, std::nullopt},
  };
  // Cases differ in their column count, which is printed to tell them apart.
  for (const auto& c : cases) EXPECT_EQ(pick_timestamp_column(c.columns), c.expected) << c.columns.size();
}

TEST(Timeline, SurveyLayersInByteOrderOfTheirTimes) {
  TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec trees;
    trees.name = "a_trees";
    trees.columns = {{"captured_at", "TEXT"}, {"created_at", "TEXT"}, {"photo", "TEXT"}};
    b.add_table(trees);
    // created_at wins over captured_at.
    b.add_feature("a_trees", testing::point(1, 1), {std::string("2020-01-01"), std::string("2024-05-01T08:00")});
    // Same instant as fid 1, but written with a space instead of "T".
    b.add_feature("a_trees", testing::point(1, 1), {std::string("2020-01-01"), std::string("2024-05-01 08:00")});
    // A null created_at drops this row; its captured_at is not used in its place.
    b.add_feature("a_trees", testing::point(1, 1), {std::string("2020-01-01"), {}});
    // The early captured_at is ignored, because created_at is the layer's chosen column.
    b.add_feature("a_trees", testing::point(1, 1), {std::string("1999"), std::string("2024-05-01 08:00")});
    // Declaring photo as a media field links a_trees__photo to a_trees as its child, which the
    // check after opening confirms.
    b.add_registry_row("a_trees", "Trees", "POINT", R"({"fields":[{"id":"photo","type":"P"}]})");

    TableSpec child;
    child.name = "a_trees__photo";
    child.columns = {{"feature_id", "INTEGER"}, {"created_at", "TEXT"}};
    b.add_table(child);
    b.add_feature("a_trees__photo", testing::point(1, 1), {std::int64_t{1}, std::string("2000-01-01")});

    TableSpec walls;
    walls.name = "b_walls";
    walls.columns = {{"timestamp", "TEXT"}};
    b.add_table(walls);
    b.add_feature("b_walls", testing::point(1, 1), {std::string("2024-05-01 08:00")});
    b.add_feature("b_walls", testing::point(1, 1), {std::string("2024-05-01 23:59")});

    TableSpec gps;
    gps.name = "gps_points";
    gps.columns = {{"timestamp", "TEXT"}};
    b.add_table(gps);
    // Although it has a timestamp column, gps_points contributes nothing to the expected list.
    b.add_feature("gps_points", testing::point(1, 1), {std::string("2000-01-01")});

    TableSpec notes;
    notes.name = "notes";
    notes.data_type = "attributes";
    notes.geometry_column.reset();
    notes.columns = {{"created_at", "TEXT"}};
    b.add_table(notes);
    // An attributes table with a created_at column is also absent from the result.
    b.add_feature("notes", std::nullopt, {std::string("2000-01-01")});
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  ASSERT_EQ(find_layer((*gpkg)->layers(), "a_trees__photo")->parent_table, "a_trees");

  auto entries = collect_timeline(**gpkg);
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  // Equal times by fid whatever the table; a space sorts before a "T"
  // whatever the hours.
  EXPECT_EQ(json::write(json::to_value(*entries)),
            R"([{"table":"b_walls","fid":1,"t":"2024-05-01 08:00"},)"
            R"({"table":"a_trees","fid":2,"t":"2024-05-01 08:00"},)"
            R"({"table":"a_trees","fid":4,"t":"2024-05-01 08:00"},)"
            R"({"table":"b_walls","fid":2,"t":"2024-05-01 23:59"},)"
            R"({"table":"a_trees","fid":1,"t":"2024-05-01T08:00"}])");
}

// One odd value in a file from outside costs its own row its place on the
// time line, never the other rows or layers.
TEST(Timeline, TimesThatAreNoTextAreLeftOut) {
  TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec good;
    good.name = "good";
    good.columns = {{"created_at", "TEXT"}};
    b.add_table(good);
    b.add_feature("good", testing::point(1, 1), {std::string("2024-01-01")});
    // A blob in the TEXT column: this row, fid 2, is dropped while fid 1 stays.
    b.add_feature("good", testing::point(1, 1), {testing::Blob{std::string("\x00\xFF", 2)}});
    // A copy of the first spec with the time column declared as INTEGER, so its only value is a
    // number.
    TableSpec bad = good;
    bad.name = "numbers";
    bad.columns = {{"created_at", "INTEGER"}};
    b.add_table(bad);
    b.add_feature("numbers", testing::point(1, 1), {std::int64_t{1700000000}});
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value());
  auto entries = collect_timeline(**gpkg);
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  // Only the good text row remains, and the call as a whole still succeeds.
  EXPECT_EQ(json::write(json::to_value(*entries)), R"([{"table":"good","fid":1,"t":"2024-01-01"}])");
}

// A layer that runs out of its read budget (a slow view on a loaded
// machine) costs only its own place on the time line.
TEST(Timeline, ALayerOutOfItsReadBudgetIsLeftOut) {
  TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec trees;
    trees.name = "trees";
    trees.columns = {{"created_at", "TEXT"}};
    b.add_table(trees);
    b.add_feature("trees", testing::point(1, 1), {std::string("2024-01-01")});
    // The view yields 200000 rows, each with the same created_at text.
    b.exec("CREATE VIEW trees_view AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < "
           "200000) SELECT n AS fid, NULL AS geom, '2023-01-01' AS created_at FROM r");
    // Registering the view in gpkg_contents and gpkg_geometry_columns makes it a features layer,
    // which the check after opening requires.
    b.exec("INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES "
           "('trees_view', 'features', 'trees_view', 4326)");
    b.exec("INSERT INTO gpkg_geometry_columns VALUES ('trees_view', 'geom', 'POINT', 4326, 0, 0)");
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  ASSERT_NE(find_layer((*gpkg)->layers(), "trees_view"), nullptr);
  // The budget counts steps, not time, so the view runs out of it on any machine.
  sqlite::ReadLimits tight;
  // 100000 steps is fewer than producing the view's 200000 rows takes.
  tight.steps = 100'000;
  {
    // The pool's one connection, given back idle, is the one the time line
    // leases next.
    auto lease = (*gpkg)->read();
    ASSERT_TRUE(lease.has_value()) << lease.error().text();
    // The lease ends with this scope, handing the budgeted connection back to the pool.
    ASSERT_TRUE(sqlite::set_read_budget(**lease, tight));
  }

  auto entries = collect_timeline(**gpkg);
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  // trees keeps its entry, trees_view has none, and collect_timeline still returns a value.
  EXPECT_EQ(json::write(json::to_value(*entries)), R"([{"table":"trees","fid":1,"t":"2024-01-01"}])");
}

}  // namespace
}  // namespace ostramere
