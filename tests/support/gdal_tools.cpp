/*
 * Runs GDAL's command-line programs from /usr/bin through run_program and turns a nonzero exit
 * into std::runtime_error, so tests can check files with a reader separate from the code under
 * test.
 */
#include "tests/support/gdal_tools.h"

#include <stdexcept>

#include "tests/support/process.h"

namespace ostramere::testing {

namespace fs = std::filesystem;

// The path always comes last, after -json and any extra arguments; nlohmann::json::parse throws if
// the output is not JSON.
nlohmann::json gdalinfo_json(const fs::path& path, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"-json"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path.string());
  auto run = run_program("/usr/bin/gdalinfo", args);
  if (run.exit_code != 0) throw std::runtime_error("gdalinfo " + path.string() + ": " + run.err);
  return nlohmann::json::parse(run.out);
}

void run_gdal_tool(const std::string& tool, const std::vector<std::string>& args) {
  auto run = run_program(fs::path("/usr/bin") / tool, args);
  // Both error and standard output go into the message.
  if (run.exit_code != 0) throw std::runtime_error(tool + ": " + run.err + run.out);
}

}  // namespace ostramere::testing
