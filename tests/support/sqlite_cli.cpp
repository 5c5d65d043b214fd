#include "tests/support/sqlite_cli.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace ostramere::testing {

double sqlite3_script_seconds(const std::filesystem::path& db, const std::string& script) {
  TempDir dir;
  auto file = dir.write("script.sql", script);
  auto run = run_program("/usr/bin/sqlite3", {db.string(), ".read " + file.string()});
  if (run.exit_code != 0) {
    std::fprintf(stderr, "sqlite3 failed: %s\n", run.err.c_str());
    std::exit(1);
  }
  double total = 0;
  std::size_t at = 0;
  const std::string mark = "Run Time: real ";
  while ((at = run.out.find(mark, at)) != std::string::npos) {
    at += mark.size();
    total += std::strtod(run.out.c_str() + at, nullptr);
  }
  return total;
}

}  // namespace ostramere::testing
