/*
 * Implements the work-file guards and the wording of GDAL step failures. Each guard removes its
 * path when it ends, unless keep-temp is set. A moved-from guard holds no path, so only one guard
 * removes a given path.
 */
#include "core/convert/work_files.h"


namespace ostramere {

namespace fs = std::filesystem;

bool keep_temp_files() { return keep_temp_requested(); }

DropTempFile::~DropTempFile() {
  if (path_) remove_unless_keep_temp(*path_);
}

DropTempDir::~DropTempDir() {
  // A guard with no path, or keep-temp set, leaves the folder. Removal errors go to `ec` and are
  // ignored.
  if (!path_ || keep_temp_files()) return;
  std::error_code ec;
  fs::remove_all(*path_, ec);
}

// {1,2}, block {3,4,5,6} and {7} give seven texts, "1" through "7".
std::vector<std::string> integer_args(std::initializer_list<std::uint64_t> leading,
                                      const std::optional<std::array<std::uint64_t, 4>>& block,
                                      std::initializer_list<std::uint64_t> trailing) {
  std::vector<std::string> out;
  for (auto v : leading) out.push_back(std::to_string(v));
  if (block) {
    for (auto v : *block) out.push_back(std::to_string(v));
  }
  for (auto v : trailing) out.push_back(std::to_string(v));
  return out;
}

// Each wrapper prefixes one fixed phrase to the given text.
CoreError with_vrt_context(const std::string& text) { return CoreError::message("VRT: " + text); }
CoreError with_source_context(const std::string& text) { return CoreError::message("source: " + text); }
CoreError with_reading_context(const std::string& preferred) {
  return CoreError::message("Reading the source failed: " + preferred);
}
CoreError with_reprojection_context(const std::string& preferred) {
  return CoreError::message("Reprojection failed: " + preferred);
}

}  // namespace ostramere
