// Every SQLite file a job writes lands whole beside a hot journal that an
// earlier writer, killed mid-transaction, left at the output's name: the new
// file must not receive the dead writer's pages when it is first opened.
#include <functional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "core/geom/web_mercator.h"
#include "core/sqlite/sqlite.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/harness_client.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;

// Wraps a request under the given key with the fixed job id s1, the shape each job command here
// takes.
std::string job_args(const char* request_key, const Json& request) {
  return json::write(Json{{"jobId", "s1"}, {request_key, request}});
}

// Opened for writing, as a later writer (or GDAL in update mode) opens it:
// a journal beside it would be rolled back now.
Result<std::int64_t> rows_in(const fs::path& db, const std::string& table) {
  // integrity_check must return a first row reading ok, or the file is reported damaged. Only then
  // is the table counted, with its name wrapped in double quotes.
  OST_TRY(auto conn, sqlite::open_owned(db));
  OST_TRY(auto check, conn.prepare("PRAGMA integrity_check"));
  OST_TRY(bool row, check.step());
  if (!row || check.column_text(0) != "ok") return fail(fmt::format("{} is damaged", db.string()));
  OST_TRY(auto count, conn.prepare(fmt::format("SELECT count(*) FROM \"{}\"", table)));
  OST_TRY(row, count.step());
  if (!row) return fail("no count");
  return count.column_int64(0);
}

// out is allowed as a folder with allow_dir's default grant, while each input is allowed file by
// file for reading.
struct SqliteOutputs : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  fs::path out = tmp / "out";

  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    fs::create_directories(out);
    allow_dir(app->state, out);
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // Writes an archive whose session title is "Site " plus the name, e.g. "Site h" for h, and
  // grants read access to it.
  fs::path archive(const std::string& name) {
    testing::ArchiveSpec spec;
    spec.metadata->extra = Json{{"session", {{"title", "Site " + name}}}};
    const fs::path path = tmp / (name + ".ketlo");
    testing::write_archive(path, spec);
    allow_file(app->state, path, Grant::Read);
    return path;
  }
};

TEST_F(SqliteOutputs, ANewOutputLandsWholeBesideAStaleJournal) {
  // ScopedEnv sets OSTRAMERE_SERIAL to 1 for the length of this test.
  testing::ScopedEnv serial{"OSTRAMERE_SERIAL", "1"};
  // The GeoTIFF is 512 pixels square in EPSG:3857. Its pixel size is the zoom-16 Mercator
  // resolution, and its origin is taken from a zoom-14 tile's bounds.
  const auto box = tile_bounds_mercator(14, 8704, 5696);
  const double r16 = mercator_resolution(16);
  const fs::path tif = testing::write_geotiff(
      tmp / "in.tif", {.width = 512, .height = 512, .bands = 3,
                       .geotransform = std::array<double, 6>{box[0], r16, 0, box[3], 0, -r16}, .epsg = 3857});
  allow_file(app->state, tif, Grant::Read);
  const fs::path gpkg = testing::write_gpkg(tmp / "in.gpkg", {{"Wells", true, 3}});
  allow_file(app->state, gpkg, Grant::Read);

  // Each case gives the output file, the command that writes it and the table to count. It also
  // gives the expected row count, read from the reply where the command reports one.
  struct Case {
    std::string kind;
    fs::path target;
    std::function<testing::CallResult()> run;
    std::string table;
    std::function<std::int64_t(const Json& reply)> expected_rows;
  };
  const Case cases[] = {
      {"an MBTiles of convert_raster", out / "base.mbtiles",
       [&] {
         const Json options = {{"input_path", tif.string()}, {"output_path", (out / "base.mbtiles").string()},
                               {"format", "png"},           {"min_zoom", 15},
                               {"max_zoom", 16}};
         return call(app, "convert_raster", job_args("options", options));
       },
       "tiles", [](const Json& reply) { return reply["tile_count"].get<std::int64_t>(); }},
      {"a GeoPackage of convert_file", out / "wells.gpkg",
       [&] {
         const Json request = {{"input", gpkg.string()}, {"output", (out / "wells.gpkg").string()}, {"format", "GPKG"}};
         return call(app, "convert_file", job_args("request", request));
       },
       "Wells", [](const Json&) { return std::int64_t{3}; }},
      {"the GeoPackage of merge_surveys", out / "all.gpkg",
       [&] {
         const Json request = {{"sources", {archive("a").string(), archive("b").string()}},
                               {"out_path", (out / "all.gpkg").string()}};
         return call(app, "merge_surveys", job_args("request", request));
       },
       "points", [](const Json& reply) { return reply["features"].get<std::int64_t>(); }},
      {"the GeoPackage a hand-off copies", out / "site-h-handoff" / "survey.gpkg",
       [&] {
         // The hand-off writes into a folder named from the session title, site-h-handoff for
         // "Site h", as the target path expects.
         auto opened = call(app, "open_backup", json::write(Json{{"path", archive("h").string()}}));
         const Json request = {{"backup_id", Json::parse(opened.body)["id"]},
                               {"output", out.string()},
                               {"shapefile", false},
                               {"geojson", false},
                               {"csv", false},
                               {"gpkg", true},
                               {"photos", false}};
         return call(app, "handoff_survey", job_args("request", request));
       },
       "points", [](const Json&) { return std::int64_t{3}; }},
  };
  // Before each run a hot journal is left at the target's name with no database file there. After
  // the run the journal must be gone, and the new file must open whole with the expected count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::create_directories(c.target.parent_path());
    ASSERT_TRUE(testing::leave_hot_journal(c.target));
    ASSERT_FALSE(fs::exists(c.target));

    auto r = c.run();
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_FALSE(fs::exists(c.target.string() + "-journal"));
    auto rows = rows_in(c.target, c.table);
    // A failed count is recorded and the loop moves on, so the remaining cases still run.
    if (!rows) {
      ADD_FAILURE() << rows.error().text();
      continue;
    }
    EXPECT_EQ(*rows, c.expected_rows(Json::parse(r.body)));
  }
}

// What the user keeps at a companion's name is no journal of ours: a folder
// "q.gpkg-wal" beside a new GeoPackage, and an "x.csv-journal" beside a CSV
// written over "x.csv", stay byte for byte.
TEST_F(SqliteOutputs, WhatTheUserKeepsAtACompanionNameStays) {
  const fs::path gpkg = testing::write_gpkg(tmp / "in.gpkg", {{"Wells", true, 3}});
  allow_file(app->state, gpkg, Grant::Read);
  fs::create_directories(out / "q.gpkg-wal");
  testing::write_file(out / "q.gpkg-wal" / "notes.txt", "kept by the user\n");
  testing::write_file(out / "x.csv", "old,csv\n");
  // The explicit length 24 keeps the embedded NUL byte, where the plain const char* constructor
  // would stop at it.
  const std::string journal("the user's journal\0bytes", 24);
  testing::write_file(out / "x.csv-journal", journal);

  const Json to_gpkg = {{"input", gpkg.string()}, {"output", (out / "q.gpkg").string()}, {"format", "GPKG"}};
  auto r = call(app, "convert_file", job_args("request", to_gpkg));
  ASSERT_TRUE(r.ok) << r.body;
  // Whole, as a copy away from the folder shows (SQLite will not open a
  // database beside a folder at its WAL's name, whatever its journal mode).
  fs::copy_file(out / "q.gpkg", tmp / "copy.gpkg");
  auto rows = rows_in(tmp / "copy.gpkg", "Wells");
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(*rows, 3);
  ASSERT_TRUE(fs::is_directory(out / "q.gpkg-wal"));
  EXPECT_EQ(testing::folder_names(out / "q.gpkg-wal"), std::set<std::string>{"notes.txt"});
  EXPECT_EQ(testing::read_file(out / "q.gpkg-wal" / "notes.txt"), "kept by the user\n");

  // The CSV replaces x.csv yet must leave x.csv-journal byte for byte. out must end with exactly
  // these four names, so no companion file is added or removed by either conversion.
  const Json to_csv = {{"input", gpkg.string()}, {"output", (out / "x.csv").string()}, {"format", "CSV"}};
  r = call(app, "convert_file", job_args("request", to_csv));
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_NE(testing::read_file(out / "x.csv"), "old,csv\n");
  EXPECT_EQ(testing::read_file(out / "x.csv-journal"), journal);
  EXPECT_EQ(testing::folder_names(out), (std::set<std::string>{"q.gpkg", "q.gpkg-wal", "x.csv", "x.csv-journal"}));
}

}  // namespace
}  // namespace ostramere
