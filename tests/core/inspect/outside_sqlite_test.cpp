// Every connection to an SQLite file from outside goes through
// sqlite::open_untrusted. A probe registered on every connection of the
// process (SQLite's auto-extension) checks each statement's connection for
// hardening, and a view that calls a function not marked innocuous shows
// that the file's own schema cannot reach it.
#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/gpkg/gpkg.h"
#include "core/inspect/file_inspect.h"
#include "core/mbtiles/mbtiles_read.h"
#include "core/sqlite/sqlite.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/project_dirs.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

std::atomic<int> probe_calls{0};
std::atomic<int> statements_seen{0};
std::atomic<int> unhardened_statements{0};

void probe(sqlite3_context* ctx, int, sqlite3_value**) {
  ++probe_calls;
  sqlite3_result_int(ctx, 1);
}

int check_statement(void* user, int, const char*, const char*, const char*, const char*) {
  auto* db = static_cast<sqlite3*>(user);
  ++statements_seen;
  if (!sqlite::check_hardened(db)) ++unhardened_statements;
  return SQLITE_OK;
}

int on_every_connection(sqlite3* db, const char**, const struct sqlite3_api_routines*) {
  // Neither innocuous nor direct-only: a hardened connection refuses it in
  // views and triggers, a trusting one runs it.
  sqlite3_create_function_v2(db, "ostramere_probe", 0, SQLITE_UTF8, nullptr, probe, nullptr, nullptr, nullptr);
  sqlite3_set_authorizer(db, check_statement, db);
  return SQLITE_OK;
}

class OutsideSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_calls = 0;
    statements_seen = 0;
    unhardened_statements = 0;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(on_every_connection));
  }
  void TearDown() override { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(on_every_connection)); }

  // Runs the statements on a plain connection of our own.
  static void exec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  testing::TempDir tmp;
};

TEST_F(OutsideSqlite, AnMbtilesViewCallingAnUnsafeFunctionDoesNothing) {
  const fs::path file = tmp / "trap.mbtiles";
  testing::write_mbtiles(file, {false, {}, {}});
  exec(file, "CREATE VIEW metadata AS SELECT 'name' AS name, CAST(ostramere_probe() AS TEXT) AS value");
  // The trap is real: a connection that trusts the schema runs the function.
  exec(file, "SELECT * FROM metadata");
  ASSERT_EQ(probe_calls.load(), 1);
  probe_calls = 0;
  statements_seen = 0;
  unhardened_statements = 0;

  auto summary = open_mbtiles(file);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().text(), "Database error: unsafe use of ostramere_probe()");
  EXPECT_EQ(probe_calls.load(), 0);

  exec(file, "DROP TABLE tiles; CREATE VIEW tiles AS SELECT 0 AS zoom_level, 0 AS tile_column, 0 AS tile_row, "
             "CAST(ostramere_probe() AS BLOB) AS tile_data");
  probe_calls = 0;
  statements_seen = 0;
  unhardened_statements = 0;
  auto tile = read_mbtiles_tile(file, 0, 0, 0);
  ASSERT_FALSE(tile);
  EXPECT_EQ(probe_calls.load(), 0);
  EXPECT_GT(statements_seen.load(), 0);
  EXPECT_EQ(unhardened_statements.load(), 0);
}

TEST_F(OutsideSqlite, EveryDoorHardensItsConnectionBeforeTheFirstStatement) {
  const fs::path tiles = tmp / "t.mbtiles";
  testing::write_mbtiles(tiles, {});
  const fs::path gpkg = tmp / "a b#c.gpkg";
  const fs::path trap = tmp / "trap.gpkg";
  for (const auto& file : {gpkg, trap}) {
    testing::GpkgBuilder builder(file);
    builder.add_table({.name = "places", .columns = {{"name"}}});
    builder.add_feature("places", testing::point(1, 2), {std::string("x")});
    if (file == trap) {
      // A layer whose table is a view calling the probe for every row.
      builder.exec("CREATE VIEW trap AS SELECT fid, geom, ostramere_probe() AS name FROM places");
      builder.exec("INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES "
                   "('trap', 'attributes', 'trap', 4326)");
    }
  }
  statements_seen = 0;
  unhardened_statements = 0;
  probe_calls = 0;

  EXPECT_TRUE(open_mbtiles(tiles));
  EXPECT_TRUE(read_mbtiles_tile(tiles, 0, 0, 0));
  auto opened = open_gpkg(gpkg, "a b#c.gpkg", true);
  ASSERT_TRUE(opened) << opened.error().text();
  auto trapped = open_gpkg(trap, "trap.gpkg", true);
  ASSERT_FALSE(trapped);
  EXPECT_EQ(trapped.error().text(), "Database error: unsafe use of ostramere_probe()");
  EXPECT_EQ(probe_calls.load(), 0);
  EXPECT_GT(statements_seen.load(), 0);
  EXPECT_EQ(unhardened_statements.load(), 0);

  // A file that is no database at all is refused at the first statement.
  auto junk = sqlite::open_untrusted(tmp.write("junk.mbtiles", "not a database"));
  if (junk) {
    EXPECT_FALSE(junk->exec("SELECT * FROM sqlite_master"));
  }
  EXPECT_FALSE(sqlite::open_untrusted(tmp / "missing.mbtiles"));
}

// No connection is opened anywhere else: the door is the only caller of
// SQLite's open functions in the program's sources.
TEST(OutsideSqliteSources, OnlyTheDoorOpensConnections) {
  const std::regex opener(R"(sqlite3_open(_v2)?\s*\(|sqlite::open\s*\()");
  std::vector<std::string> offenders;
  for (const char* area : {"core", "app", "platform"}) {
    for (const auto& entry : fs::recursive_directory_iterator(testing::source_dir() / area)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      if (entry.path().filename() == "sqlite.cpp" || entry.path().filename() == "sqlite.h") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string body = text.str();
      if (std::regex_search(body, opener)) offenders.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(offenders, std::vector<std::string>{});
}

}  // namespace
}  // namespace ostramere
