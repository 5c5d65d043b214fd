/*
 * Drives the sqlite3 command-line program at /usr/bin/sqlite3. One helper times a script by
 * summing the timer lines it prints. The other kills the program mid-transaction to leave a hot
 * journal.
 */
#include "tests/support/sqlite_cli.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace ostramere::testing {

double sqlite3_script_seconds(const std::filesystem::path& db, const std::string& script) {
  TempDir dir;
  // The script goes in through a file and .read, so its statements and dot-commands run in one
  // session.
  auto file = dir.write("script.sql", script);
  auto run = run_program("/usr/bin/sqlite3", {db.string(), ".read " + file.string()});
  if (run.exit_code != 0) {
    std::fprintf(stderr, "sqlite3 failed: %s\n", run.err.c_str());
    std::exit(1);
  }
  double total = 0;
  std::size_t at = 0;
  const std::string mark = "Run Time: real ";
  // Each match moves past the mark and parses the number after it. For example, lines of 0.25 and
  // 1.5 sum to 1.75, and when .timer is never turned on the result is 0.
  while ((at = run.out.find(mark, at)) != std::string::npos) {
    at += mark.size();
    total += std::strtod(run.out.c_str() + at, nullptr);
  }
  return total;
}

bool leave_hot_journal(const std::filesystem::path& db) {
  // A cache of a few pages makes the update spill into the file long before
  // its commit, and the new table puts the schema page in the journal.
  auto run = run_program("/usr/bin/sqlite3",
                         {db.string(), "PRAGMA cache_size = 4;", "CREATE TABLE old_rows (x);",
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                          "INSERT INTO old_rows SELECT randomblob(2000) FROM n;",
                          "BEGIN;", "CREATE TABLE half_made (x);", "UPDATE old_rows SET x = randomblob(2000);",
                          ".shell kill -KILL $PPID"});
  std::error_code ec;
  std::filesystem::path journal = db;
  journal += "-journal";
  // An exit code of -1 is read as death by signal. On error, file_size returns the largest
  // uintmax_t, which is above zero, so !ec is what rules out a missing journal.
  const bool hot = run.exit_code == -1 && std::filesystem::file_size(journal, ec) > 0 && !ec;
  // Only the database is removed; the journal stays behind for the test.
  std::filesystem::remove(db, ec);
  return hot;
}

}  // namespace ostramere::testing
