/*
 * Removes work files and folders when their guards end or are moved over, skipping removal while
 * OSTRAMERE_KEEP_TEMP is set; drop_temp_path removes regardless and reports the error.
 */
#include "core/base/temp_files.h"

#include <cstdlib>

namespace ostramere {

namespace fs = std::filesystem;

bool keep_temp_requested() { return std::getenv("OSTRAMERE_KEEP_TEMP") != nullptr; }

void remove_unless_keep_temp(const fs::path& path) {
  if (keep_temp_requested()) return;
  std::error_code ec;
  // The error_code overload keeps failures from throwing inside destructors and noexcept moves.
  fs::remove(path, ec);
}

std::error_code drop_temp_path(const fs::path& path) {
  std::error_code ec;
  // A path that was not there makes remove answer false with no error; that case is reported as
  // no_such_file_or_directory.
  if (!fs::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return ec;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
  if (this != &other) {
    // The file already held goes first; the self-check keeps a guard from removing the file it
    // would take.
    if (path_) remove_unless_keep_temp(*path_);
    path_ = std::exchange(other.path_, std::nullopt);
  }
  return *this;
}

TempFileGuard::~TempFileGuard() {
  if (path_) remove_unless_keep_temp(*path_);
}

void TempDirGuard::drop() {
  if (!path_ || keep_temp_requested()) return;
  std::error_code ec;
  fs::remove_all(*path_, ec);
}

TempDirGuard& TempDirGuard::operator=(TempDirGuard&& other) noexcept {
  if (this != &other) {
    drop();
    path_ = std::exchange(other.path_, std::nullopt);
  }
  return *this;
}

TempDirGuard::~TempDirGuard() { drop(); }

}  // namespace ostramere
