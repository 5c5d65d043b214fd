/*
 * Tests open_survey_gpkg, which opens a GeoPackage and builds its layer catalogue. Each test
 * builds a file with GpkgBuilder in a TempDir, opens it and checks the catalogue, the error
 * returned, or the settings of the search connection. Opening must leave the file's bytes and
 * modification time unchanged, even for odd paths and for rows still in the write-ahead log. Files
 * that are not GeoPackages, or do not exist, must fail without anything being created. The search
 * connection must have a read-only main database, a writable attached idx schema, trusted_schema
 * off and defensive mode on.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/gpkg.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere {
namespace {

using testing::TempDir;
using testing::GpkgBuilder;
using testing::TableSpec;

// Reads the whole file in binary mode, so tests can compare its contents byte for byte before and
// after opening.
std::string file_bytes(const std::filesystem::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// Writes a GeoPackage with one layer named table, a TEXT column "name" and one point (10, 50)
// named "oak"; the decoys reuse it with another table name, so opening the wrong file shows up as
// a wrong layer name.
void build_one_layer(const std::filesystem::path& path, const std::string& table) {
  GpkgBuilder b(path);
  TableSpec spec;
  spec.name = table;
  spec.columns = {{"name", "TEXT"}};
  b.add_table(spec);
  b.add_feature(table, testing::point(10, 50), {std::string("oak")});
}

// Returns the first column of the first row of sql; a failed prepare or a missing row is recorded
// as a test failure, and a failed prepare returns -1.
std::int64_t single_int(sqlite::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt.has_value()) << sql;
  if (!stmt) return -1;
  EXPECT_TRUE(stmt->step().value_or(false)) << sql;
  return stmt->column_int64(0);
}

TEST(OpenGpkg, OpensAnOddlyNamedFileWithoutTouchingIt) {
  TempDir dir;
  // The name holds a space, "#", "%25", "?", "=" and a non-ASCII letter, each of which changes
  // meaning if the path is put into a URI unescaped.
  const auto path = dir / "survey #1 100%25 done?x=1 é.gpkg";
  build_one_layer(path, "real");
  // Where an unescaped URI would lead: the path cut at "#" or "?", or "%25"
  // decoded to "%".
  build_one_layer(dir / "survey ", "decoy");
  // This decoy covers both faults at once: "%25" decoded to "%" and the path cut at "?".
  build_one_layer(dir / "survey #1 100% done", "decoy");

  // Backdating by 48 hours means any write during opening moves the timestamp visibly, even within
  // the clock's resolution.
  auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(path, past);
  const std::string before = file_bytes(path);

  {
    // The inner scope closes gpkg before the checks below, so anything written on close is caught
    // as well.
    auto gpkg = open_survey_gpkg(path, "survey", true);
    ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
    // Exactly one layer, named "real", shows that neither decoy was opened instead.
    ASSERT_EQ((*gpkg)->layers().size(), 1u);
    EXPECT_EQ((*gpkg)->layers()[0].table, "real");
    EXPECT_EQ((*gpkg)->path(), path);
    // The file is opened read-only: even a direct attempt to write fails.
    auto conn = (*gpkg)->search_connection();
    EXPECT_FALSE(conn->exec("CREATE TABLE main.scribble (a)").has_value());
    EXPECT_FALSE(conn->exec("DELETE FROM real").has_value());
    // ...while the attached index stays writable.
    EXPECT_TRUE(conn->exec("CREATE TABLE idx.scratch (a)").has_value());
  }
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_EQ(std::filesystem::last_write_time(path), past);
}

TEST(OpenGpkg, SeesChangesStillInTheWriteAheadLog) {
  TempDir dir;
  const auto path = dir / "phone.gpkg";
  build_one_layer(path, "real");
  {
    // A phone's copy: WAL mode, the last rows not yet checkpointed.
    auto conn = sqlite::open(path.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(conn->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0").has_value());
    // Checkpoint-on-close is disabled and autocheckpoint is 0, so closing this connection leaves
    // the two inserted rows only in the -wal file.
    sqlite3_db_config(conn->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_TRUE(conn->exec("INSERT INTO real (name) VALUES ('late'), ('later')").has_value());
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "phone.gpkg-wal"));
  const std::string before = file_bytes(path);
  {
    auto gpkg = open_survey_gpkg(path, "survey", true);
    ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
    // 3 is the builder's "oak" plus "late" and "later", which exist only in the log.
    EXPECT_EQ((*gpkg)->layers()[0].feature_count, 3u);
  }
  // Unchanged main-file bytes show the reader did not checkpoint the log into the file.
  EXPECT_EQ(file_bytes(path), before);
}

TEST(OpenGpkg, RefusesWhatIsNoGeoPackage) {
  TempDir dir;
  const auto plain = dir / "plain.sqlite";
  {
    auto conn = sqlite::open(plain.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn->exec("CREATE TABLE t (a)").has_value());
  }
  auto r = open_survey_gpkg(plain, "survey", true);
  ASSERT_FALSE(r.has_value());
  // A valid SQLite database without gpkg_contents is refused with this exact text, naming the
  // path.
  EXPECT_EQ(r.error().text(), plain.string() + " is not a GeoPackage (no gpkg_contents table)");

  // A missing path fails as a Database error, and opening must not create the file.
  auto missing = open_survey_gpkg(dir / "missing.gpkg", "survey", true);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Database);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.gpkg"));

  const auto text = dir / "notes.gpkg";
  // A text file with the .gpkg extension is refused too; only the failure is checked, not its kind
  // or text.
  std::ofstream(text) << "just some text, no database at all";
  EXPECT_FALSE(open_survey_gpkg(text, "survey", true).has_value());
}

TEST(OpenGpkg, ConnectionIsHardenedAgainstTheFile) {
  TempDir dir;
  const auto path = dir / "hardened.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec spec;
    spec.name = "pts";
    b.add_table(spec);
    b.add_feature("pts", testing::point(2, 4));
    // A view in the file may call our functions only because they are
    // registered innocuous; the schema is not trusted.
    b.exec("CREATE VIEW centres AS SELECT gpb_center_x(geom) AS x FROM pts");
  }
  // Opened with the last argument false; the checks at the end show the search index is then
  // present but holds nothing.
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  auto conn = (*gpkg)->search_connection();
  // With trusted_schema 0, SQLite only lets views and triggers in the file call functions that are
  // registered innocuous.
  EXPECT_EQ(single_int(*conn, "PRAGMA trusted_schema"), 0);
  int defensive = -1;
  // Passing -1 reads the setting without changing it; SQLite writes the current value into
  // defensive.
  sqlite3_db_config(conn->get(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  EXPECT_EQ(defensive, 1);
  // The view computes gpb_center_x on the point (2, 4); reading 2 through it shows the function
  // may still be called from the file's schema.
  EXPECT_EQ(single_int(*conn, "SELECT CAST(x AS INTEGER) FROM centres"), 2);
  // load_extension must fail either at prepare or at step; either way no library is loaded.
  auto load = conn->prepare("SELECT load_extension('/nonexistent/ext')");
  EXPECT_TRUE(!load || !load->step().has_value());
  // Without the index: the table exists and is empty, nothing is indexed.
  EXPECT_EQ(single_int(*conn, "SELECT COUNT(*) FROM idx.fts"), 0);
  EXPECT_FALSE(lookup_locked(**gpkg, "pts"));
  EXPECT_FALSE((*gpkg)->layers()[0].search_indexed);
}

TEST(OpenGpkg, EmptyContentsGiveAnEmptyCatalogue) {
  TempDir dir;
  const auto path = dir / "empty.gpkg";
  { GpkgBuilder b(path); }
  auto gpkg = open_survey_gpkg(path, "survey", true);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  EXPECT_TRUE((*gpkg)->layers().empty());
}

}  // namespace
}  // namespace ostramere
