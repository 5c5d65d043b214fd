#include "core/convert/work_files.h"

#include <cstdlib>

namespace ostramere {

namespace fs = std::filesystem;

bool keep_temp_files() { return std::getenv("OSTRAMERE_KEEP_TEMP") != nullptr; }

void remove_unless_keep_temp(const fs::path& path) {
  if (keep_temp_files()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

std::error_code drop_temp_path(const fs::path& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return ec;
}

DropTempFile::~DropTempFile() {
  if (path_) remove_unless_keep_temp(*path_);
}

DropTempDir::~DropTempDir() {
  if (!path_ || keep_temp_files()) return;
  std::error_code ec;
  fs::remove_all(*path_, ec);
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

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

CoreError with_vrt_context(const std::string& text) { return CoreError::message("VRT: " + text); }
CoreError with_source_context(const std::string& text) { return CoreError::message("source: " + text); }
CoreError with_reading_context(const std::string& preferred) {
  return CoreError::message("Reading the source failed: " + preferred);
}
CoreError with_reprojection_context(const std::string& preferred) {
  return CoreError::message("Reprojection failed: " + preferred);
}

}  // namespace ostramere
