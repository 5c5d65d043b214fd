// The sqlite3 command line as the peer of the benchmarks that read SQLite.
#pragma once

#include <filesystem>
#include <string>

namespace ostramere::testing {

// Runs `script` (dot-commands and statements; it turns ".timer on" on where
// counting should start) against `db` with /usr/bin/sqlite3 and answers the
// sum of the "Run Time: real" seconds it printed. Exits the process when the
// command fails: a benchmark without its peer has nothing to say.
double sqlite3_script_seconds(const std::filesystem::path& db, const std::string& script);

}  // namespace ostramere::testing
