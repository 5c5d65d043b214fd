// GDAL's command-line programs as independent readers of what the code
// under test wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostramere::testing {

// `gdalinfo -json` of a file; throws std::runtime_error when it fails.
nlohmann::json gdalinfo_json(const std::filesystem::path& path, const std::vector<std::string>& extra = {});

// Runs /usr/bin/<tool> with the arguments; throws with its error output when
// it does not exit with 0.
void run_gdal_tool(const std::string& tool, const std::vector<std::string>& args);

}  // namespace ostramere::testing
