// Survey GeoPackages and archives as a hostile sender would make them: every
// command answers within a few seconds, the process lives, memory stays
// bounded and nothing is left in the cache folder once the archive closes.
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "core/archive/backup_meta.h"
#include "core/gdal/gdal.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;
using testing::Value;

// Each command must answer within this (the read budget is five seconds; the
// rest is room for a loaded test machine). A hang never answers at all.
constexpr auto kAnswerWithin = std::chrono::seconds(20);
// The whole test process, every case included.
constexpr long kMaxResidentKib = 1536L * 1024;

// Builds a JSON object whose one key holds `depth` nested empty arrays, every bracket opened
// before any is closed: nested(2) gives {"deep":[[]]}. The text is 9 + 2 × depth characters long,
// so a depth of 50,000 gives 100,009.
std::string nested(int depth) { return R"({"deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}"; }

// A survey layer "trees" (name, custom_attributes, created_at) with three
// rows at 10/50; `hostile` adds the damage.
void write_survey(const fs::path& path, const std::function<void(GpkgBuilder&)>& hostile) {
  GpkgBuilder b(path);
  TableSpec trees;
  trees.name = "trees";
  trees.columns = {{"name", "TEXT"}, {"custom_attributes", "TEXT"}, {"created_at", "TEXT"}};
  b.add_table(trees);
  for (int i = 0; i < 3; ++i) {
    // Rows go in at lon 10, 10.0001 and 10.0002, lat 50, named tree 0 to tree 2, with attributes
    // {"height":0} to {"height":2} and dates 2024-05-01 to 2024-05-03. The checks read the first
    // of them as fid 1, named "tree 0", lying exactly at 10/50.
    b.add_feature("trees", testing::point(10 + i * 0.0001, 50),
                  {Value("tree " + std::to_string(i)), Value(std::string(R"({"height":)") + std::to_string(i) + "}"),
                   Value("2024-05-0" + std::to_string(i + 1))});
  }
  // The damage runs last, so it can rewrite the three rows, add rows to trees or lay views over
  // it.
  hostile(b);
}

// A view named in gpkg_contents; with `geometry`, a features view whose
// column "geom" is registered.
void add_view(GpkgBuilder& b, const std::string& name, const std::string& select, bool geometry = false) {
  // The name and the select go into the SQL as written, so callers pass plain identifiers.
  // Registering the view in gpkg_contents with srs 4326 lists it as a layer, the same way the
  // GeoPackage standard lists a table.
  b.exec("CREATE VIEW " + name + " AS " + select);
  b.exec("INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES ('" + name + "', '" +
         (geometry ? "features" : "attributes") + "', '" + name + "', 4326)");
  if (geometry) {
    // The geometry_columns row gives column geom, type POINT and srs 4326, and its z and m flags
    // of 0 mean the points carry neither value.
    b.exec("INSERT INTO gpkg_geometry_columns VALUES ('" + name + "', 'geom', 'POINT', 4326, 0, 0)");
  }
}

// Turns raw bytes into uppercase hex, high nibble first, two digits per byte: the byte 0x41 ('A')
// gives "41". The result goes into a SQL blob literal X'...'.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The test uses the fields in this order: damage while the survey is written, pack before it is
// sent, open_error right after opening, and check only when the open succeeded.
struct HostileCase {
  std::string name;
  std::function<void(GpkgBuilder&)> damage;
  // The opening's error, or empty when the archive opens.
  std::string open_error;
  // Checks on the opened archive, beyond "every command answers in time".
  std::function<void(const std::function<testing::CallResult(const std::string&, Json)>&)> check;
  // The ZIP the survey's bytes are sent in; none: the bare GeoPackage.
  std::function<std::string(const std::string& gpkg)> pack = nullptr;
};

// The survey and 64 photos whose records all name the survey's one stream.
std::string photos_sharing_the_survey(const std::string& gpkg) {
  // The first entry carries the GeoPackage bytes under the name survey.gpkg. The 64 photo entries
  // carry no bytes of their own, and the expected open error names photos/photo-1.jpg, the first
  // of them.
  std::vector<testing::RawEntry> entries = {{"survey.gpkg", gpkg, true}};
  for (int i = 1; i <= 64; ++i) entries.push_back({fmt::format("photos/photo-{}.jpg", i), "", false, {}, {}, 0});
  return testing::raw_zip(entries);
}

std::vector<HostileCase> hostile_cases() {
  return {
      {"custom attributes nested 50,000 deep",
       [](GpkgBuilder& b) {
         // Only row 1 gets the deep value, about 100,009 characters of nesting, so its other
         // columns must still read back.
         b.exec("UPDATE trees SET custom_attributes = " + std::string("'") + nested(50'000) + "' WHERE fid = 1");
       },
       "",
       [](const auto& run) {
         auto row = run("get_row", {{"table", "trees"}, {"fid", 1}});
         ASSERT_TRUE(row.ok) << row.body;
         EXPECT_EQ(Json::parse(row.body)["properties"]["name"], "tree 0");
       }},
      {"a view that recurses for ever",
       [](GpkgBuilder& b) {
         // The recursive CTE has no condition to end it, so reading the view never finishes.
         // Opening must cut the read short and answer with the too-long message instead of
         // waiting.
         add_view(b, "endless",
                  "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n AS fid FROM r");
       },
       R"(Table "endless" took too long to read; the file may be damaged)", nullptr},
      {"a view multiplying rows",
       [](GpkgBuilder& b) {
         // 2000 added rows make 2003 in trees. The view crosses trees with itself three times:
         // 2003³ ≈ 8.04 billion rows.
         b.add_features("trees", 2000, [](std::int64_t i) {
           return std::pair{std::optional(testing::point(11, 51)), std::vector<Value>{Value("x" + std::to_string(i))}};
         });
         add_view(b, "product", "SELECT a.fid AS fid FROM trees a, trees b, trees c");
       },
       R"(Table "product" took too long to read; the file may be damaged)", nullptr},
      {"a view multiplying rows that still counts in time",
       [](GpkgBuilder& b) {
         // 700 added rows make 703 in trees. The view crosses two copies of trees, 703² = 494,209
         // rows, far more than the file's tables hold.
         b.add_features("trees", 700, [](std::int64_t i) {
           return std::pair{std::optional(testing::point(11, 51)), std::vector<Value>{Value("x" + std::to_string(i))}};
         });
         // The fid a × 100000 + b keeps every pair unique while both fids stay under 100,000: fids
         // 2 and 7 give 200007.
         add_view(b, "pairs", "SELECT a.fid * 100000 + b.fid AS fid, a.name AS name FROM trees a, trees b");
       },
       "",
       [](const auto& run) {
         // Indexing stops at the rows the file's tables hold; meanwhile the
         // archive's other calls answer at once.
         auto indexing = std::async(std::launch::async, [&] { return run("index_layer", {{"table", "pairs"}}); });
         // The pause lets indexing start first, so the two-second bound below times search and
         // list_timeline while the index is running.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         for (const auto& [command, args] : {std::pair<std::string, Json>{"search", {{"text", "tree"}, {"limit", 10}}},
                                             {"list_timeline", Json::object()}}) {
           auto started = std::chrono::steady_clock::now();
           auto answer = run(command, args);
           EXPECT_TRUE(answer.ok) << command << ": " << answer.body;
           EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << command;
         }
         auto indexed = indexing.get();
         EXPECT_FALSE(indexed.ok);
         EXPECT_EQ(indexed.body, R"(Table "pairs" gives more rows than the tables of the file hold together; it was )"
                                 "not indexed for search");
         // Indexing the real table afterwards still succeeds, so the refused view leaves the
         // archive usable.
         auto honest = run("index_layer", {{"table", "trees"}});
         EXPECT_TRUE(honest.ok) << honest.body;
       }},
      {"a view of 400 MB strings",
       [](GpkgBuilder& b) { add_view(b, "huge", "SELECT 1 AS fid, hex(zeroblob(200000000)) AS text"); },
       R"(Table "huge" holds a value too large to read; the file may be damaged)", nullptr},
      {"custom-attribute keys written with escapes and quotes",
       [](GpkgBuilder& b) {
         b.exec(R"(UPDATE trees SET custom_attributes = '{"h\u00f6jd": ' || fid || ', "say \"hi\"": "x"}')");
       },
       "",
       [](const auto& run) {
         // The query names both keys in decoded form, while the stored text spells them with
         // escapes.
         auto rows = run("query_rows", {{"table", "trees"},
                                        {"query", {{"page", 0}, {"page_size", 10}, {"sort_column", "attr.höjd"},
                                                   {"sort_desc", true}, {"filter_column", "attr.say \"hi\""},
                                                   {"filter_text", "x"}}}});
         ASSERT_TRUE(rows.ok) << rows.body;
         Json page = Json::parse(rows.body);
         // All three rows hold "x" under the quoted key, so the filter keeps all three. The
         // descending sort on höjd puts the value 3, from fid 3, first.
         ASSERT_EQ(page["rows"].size(), 3u);
         EXPECT_EQ(page["rows"][0]["attr.höjd"], 3);
         EXPECT_EQ(page["rows"][0]["attr.say \"hi\""], "x");
       }},
      {"a blob in the time column",
       [](GpkgBuilder& b) { b.exec("UPDATE trees SET created_at = X'00FF' WHERE fid = 2"); },
       "",
       [](const auto& run) {
         auto timeline = run("list_timeline", Json::object());
         ASSERT_TRUE(timeline.ok) << timeline.body;
         EXPECT_EQ(Json::parse(timeline.body).size(), 2u);
       }},
      {"a view in the contents beside a timed layer",
       [](GpkgBuilder& b) { add_view(b, "recent", "SELECT name, created_at, geom FROM trees", true); },
       "",
       [](const auto& run) {
         // Three entries, the same as trees alone gives, so the view's copies of those rows add
         // none.
         auto timeline = run("list_timeline", Json::object());
         ASSERT_TRUE(timeline.ok) << timeline.body;
         EXPECT_EQ(Json::parse(timeline.body).size(), 3u);
       }},
      {"layers named with quotes, SQL and options",
       [](GpkgBuilder& b) {
         // Each hostile name becomes its own POINT layer holding one feature at 10/50. The
         // feature's name column repeats the layer's name, and its date is 2023-01-01.
         for (const auto& name : testing::hostile_names()) {
           b.add_table({.name = name, .columns = {{"name", "TEXT"}, {"created_at", "TEXT"}}, .geometry_type = "POINT"});
           b.add_feature(name, testing::point(10, 50), {Value(name), Value(std::string("2023-01-01"))});
         }
       },
       "",
       [](const auto& run) {
         const auto& names = testing::hostile_names();
         const Json first_page = {{"page", 0}, {"page_size", 10}, {"sort_desc", false}};
         for (const auto& name : names) {
           SCOPED_TRACE(name);
           auto rows = run("query_rows", {{"table", name}, {"query", first_page}});
           ASSERT_TRUE(rows.ok) << rows.body;
           Json page = Json::parse(rows.body);
           ASSERT_EQ(page["rows"].size(), 1u);
           EXPECT_EQ(page["rows"][0]["name"], name);
           auto row = run("get_row", {{"table", name}, {"fid", 1}});
           ASSERT_TRUE(row.ok) << row.body;
           EXPECT_EQ(Json::parse(row.body)["properties"]["name"], name);
           // Restricted to the pair (survey, name), identify at 10/50 must return only that
           // layer's one feature, although tree 0 lies at the same spot.
           auto hits = run("identify", {{"lon", 10}, {"lat", 50}, {"zoom", 18},
                                        {"tables", Json::array({Json::array({"survey", name})})}});
           ASSERT_TRUE(hits.ok) << hits.body;
           ASSERT_EQ(Json::parse(hits.body).size(), 1u);
           EXPECT_EQ(Json::parse(hits.body)[0]["title"], name);
         }
         auto timeline = run("list_timeline", Json::object());
         ASSERT_TRUE(timeline.ok) << timeline.body;
         // The count is three entries from trees plus one for each hostile layer, since each of
         // those layers holds a dated feature.
         EXPECT_EQ(Json::parse(timeline.body).size(), 3 + names.size());
         auto trees = run("query_rows", {{"table", "trees"}, {"query", first_page}});
         ASSERT_TRUE(trees.ok) << trees.body;
         EXPECT_EQ(Json::parse(trees.body)["total"], 3);
       }},
      {"points at NaN and 1e308 under an R*Tree that puts them at the click",
       [](GpkgBuilder& b) {
         // Each liar row is first added at 10/50. Raw SQL then rewrites only its geometry blob,
         // encoded by gpkg_blob and written as hex, to a point at NaN,NaN or at 1e308,1e308.
         for (double v : {std::nan(""), 1e308}) {
           auto fid = b.add_feature("trees", testing::point(10, 50), {Value(std::string("liar")), Value(), Value()});
           b.exec("UPDATE trees SET geom = X'" + hex(testing::gpkg_blob(testing::point(v, v), 4326)) +
                  "' WHERE fid = " + std::to_string(fid));
         }
       },
       "",
       [](const auto& run) {
         auto hits = run("identify", {{"lon", 10}, {"lat", 50}, {"zoom", 18},
                                      {"tables", Json::array({Json::array({"survey", "trees"})})}});
         ASSERT_TRUE(hits.ok) << hits.body;
         Json list = Json::parse(hits.body);
         ASSERT_FALSE(list.empty());
         // JSON has no literal for NaN or infinity, so each hit's distance must still arrive as a
         // number.
         for (const auto& hit : list) EXPECT_TRUE(hit["distance_m"].is_number()) << hit.dump();
         EXPECT_EQ(list[0]["title"], "tree 0");
       }},
      {"photos whose records all name the survey's stream", [](GpkgBuilder&) {},
       "The archive holds two entries whose data overlap: survey.gpkg and photos/photo-1.jpg", nullptr,
       photos_sharing_the_survey},
  };
}

// Each test gets a fresh temp folder and a fresh app. The cache is moved under that temp folder,
// so the backups folder can be watched and is removed along with it.
struct HostileArchives : ::testing::Test {
  TempDir tmp;
  App app = testing::make_app();
  fs::path backups;

  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()).has_value());
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    backups = tmp / "cache" / "org.ostramere.desktop" / "backups";
    // A read grant on the whole temp folder lets open_backup accept every survey written into it.
    allow_dir(app->state, tmp.path(), Grant::Read);
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // A call over the limit is recorded as a failure, but its result is still returned, so the case
  // goes on to its remaining checks.
  testing::CallResult timed(const std::string& command, const Json& args) {
    auto started = std::chrono::steady_clock::now();
    auto r = call(app, command, json::write(args));
    EXPECT_LT(std::chrono::steady_clock::now() - started, kAnswerWithin) << command;
    return r;
  }

  // The error_code forms report errors instead of throwing. A backups folder that was never made
  // counts as empty.
  bool cache_empty() const {
    std::error_code ec;
    return !fs::exists(backups, ec) || fs::is_empty(backups, ec);
  }
};

TEST_F(HostileArchives, EveryCommandAnswersInTimeAndLeavesNothingBehind) {
  int n = 0;
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    const fs::path gpkg = tmp / ("survey-" + std::to_string(n) + ".gpkg");
    write_survey(gpkg, c.damage);
    fs::path sent = gpkg;
    if (c.pack) {
      sent = tmp / ("survey-" + std::to_string(n) + ".zip");
      // The GeoPackage is written first and its bytes are read back, so a packed case carries the
      // same damaged survey inside its ZIP.
      testing::write_file(sent, c.pack(testing::read_file(gpkg)));
    }
    ++n;
    auto opened = timed("open_backup", {{"path", sent.string()}});
    if (!c.open_error.empty()) {
      EXPECT_FALSE(opened.ok);
      EXPECT_EQ(opened.body, c.open_error);
      // A refused open must leave nothing unpacked behind.
      EXPECT_TRUE(cache_empty());
      continue;
    }
    ASSERT_TRUE(opened.ok) << opened.body;
    const std::string id = Json::parse(opened.body).at("id");
    // args is taken by value, so the id added here never changes the caller's object.
    auto run = [&](const std::string& command, Json args) {
      args["id"] = id;
      return timed(command, args);
    };
    // What the page asks of any archive; each must answer, whatever it says.
    run("query_rows", {{"table", "trees"}, {"query", {{"page", 0}, {"page_size", 100}, {"sort_desc", false}}}});
    run("get_row", {{"table", "trees"}, {"fid", 1}});
    run("list_timeline", Json::object());
    run("list_media", Json::object());
    run("search", {{"text", "tree"}, {"limit", 10}});
    run("identify", {{"lon", 10}, {"lat", 50}, {"zoom", 14}, {"tables", Json::array({Json::array({"survey", "trees"})})}});
    if (c.check) c.check(run);
    // close_backup is not timed. Once it answers, the unpacked copy must be gone.
    auto closed = call(app, "close_backup", json::write(Json{{"id", id}}));
    EXPECT_TRUE(closed.ok) << closed.body;
    EXPECT_TRUE(cache_empty());
  }
  // On Linux, ru_maxrss is the peak resident size in kilobytes over the whole process so far, so
  // it is read only after every case has run. The bound is 1536 × 1024 = 1,572,864 KiB, which is
  // 1.5 GiB.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, kMaxResidentKib);
}

// The checksum covers the GeoPackage as exported: a WAL beside it in the
// archive is not applied, and the user is told.
TEST_F(HostileArchives, AWalBesideTheSurveyIsNotApplied) {
  const fs::path gpkg = tmp / "survey.gpkg";
  write_survey(gpkg, [](GpkgBuilder&) {});
  std::string wal;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(gpkg.c_str(), &db), SQLITE_OK);
    // WAL mode sends the insert to survey.gpkg-wal. Turning off automatic checkpoints keeps the
    // row out of the main file while the connection stays open.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO trees (name, created_at) VALUES ('only in the WAL', '2024-06-01')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Both files are read while the connection is still open: the WAL holds the new row, and the
    // main file holds only the first three.
    wal = testing::read_file(fs::path(gpkg.string() + "-wal"));
    const std::string main = testing::read_file(gpkg);
    sqlite3_close(db);  // checkpoints; the archive gets the bytes from before
    // Writing back the main file's earlier bytes and removing the WAL leaves survey.gpkg with
    // three rows, and that is the file the checksum is taken of.
    testing::write_file(gpkg, main);
    fs::remove(gpkg.string() + "-wal");
  }
  ASSERT_FALSE(wal.empty());
  // The manifest's hash is taken of the three-row file, so the open can verify it against
  // survey.gpkg in the archive.
  auto hash = sha256_file_hex(gpkg);
  ASSERT_TRUE(hash.has_value());
  testing::ArchiveSpec spec;
  spec.metadata = std::nullopt;
  // The metadata is given as raw text naming survey.gpkg and its hash. The archive holds only the
  // GeoPackage and its WAL, under the name SQLite gives a WAL beside its database.
  spec.metadata_text = json::write(
      Json{{"data_format_version", "1.0"}, {"file_manifest", {{"gpkg_file", "survey.gpkg"}, {"gpkg_hash", *hash}}}});
  spec.survey = std::nullopt;
  spec.files = {{"survey.gpkg", testing::read_file(gpkg)}, {"survey.gpkg-wal", wal}};
  const fs::path archive = tmp / "export.zip";
  testing::write_archive(archive, spec);

  auto opened = timed("open_backup", {{"path", archive.string()}});
  ASSERT_TRUE(opened.ok) << opened.body;
  Json info = Json::parse(opened.body);
  EXPECT_EQ(info["gpkg_hash_verified"], true);
  EXPECT_NE(std::find(info["warnings"].begin(), info["warnings"].end(),
                      "survey.gpkg-wal in the archive was not applied: the survey is shown as its GeoPackage holds "
                      "it, which is what the checksum covers."),
            info["warnings"].end())
      << info["warnings"].dump();
  auto rows = timed("query_rows", {{"id", info["id"]}, {"table", "trees"}, {"query", {{"page", 0}, {"page_size", 10}, {"sort_desc", false}}}});
  ASSERT_TRUE(rows.ok) << rows.body;
  // The total is 3: the row that lives only in the WAL is not shown.
  EXPECT_EQ(Json::parse(rows.body)["total"], 3);
  EXPECT_TRUE(call(app, "close_backup", json::write(Json{{"id", info["id"]}})).ok);
  EXPECT_TRUE(cache_empty());
}

// Errors name what the user opened, never our work folder.
TEST_F(HostileArchives, ErrorsDoNotShowTheWorkFolder) {
  // A SQLite file with one table and no gpkg_contents is valid to SQLite but is not a GeoPackage.
  const fs::path plain = tmp / "plain.gpkg";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(plain.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  auto opened = timed("open_backup", {{"path", plain.string()}});
  EXPECT_FALSE(opened.ok);
  // The message uses the file's name alone, and opening fails before anything lands in the backups
  // folder.
  EXPECT_EQ(opened.body, "plain.gpkg is not a GeoPackage (no gpkg_contents table)");
  EXPECT_TRUE(cache_empty());
}

}  // namespace
}  // namespace ostramere
