// The sqlite3 command line: the peer of the benchmarks that read SQLite, and
// a writer of its own that the tests can kill.
#pragma once

#include <filesystem>
#include <string>

namespace ostramere::testing {

// Runs `script` (dot-commands and statements; it turns ".timer on" on where
// counting should start) against `db` with /usr/bin/sqlite3 and answers the
// sum of the "Run Time: real" seconds it printed. Exits the process when the
// command fails: a benchmark without its peer has nothing to say.
double sqlite3_script_seconds(const std::filesystem::path& db, const std::string& script);

// Leaves a hot rollback journal at "<db>-journal" and no database: sqlite3
// writes `db`, then, in the middle of a transaction that has spilled changed
// pages (the schema page among them) into the file, is killed with SIGKILL;
// the broken database is then deleted, as a user would. False when the
// journal is not there after all.
bool leave_hot_journal(const std::filesystem::path& db);

}  // namespace ostramere::testing
