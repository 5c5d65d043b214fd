// Work files that jobs leave beside their outputs (view and mosaic VRTs,
// MBTiles work rasters, coarse-level side files): guards that remove them on
// every way out of the step that made them, unless OSTRAMERE_KEEP_TEMP asks
// to keep them for a look, and the existence test those steps share.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace ostramere {

// True when OSTRAMERE_KEEP_TEMP is set, to any value (an empty one
// included). Read afresh on every call, so a change applies to the next
// guard that ends.
bool keep_temp_requested();

// Deletes the file unless OSTRAMERE_KEEP_TEMP is set; failures (a missing
// file included) are ignored.
void remove_unless_keep_temp(const std::filesystem::path& path);

// Deletes the file whatever OSTRAMERE_KEEP_TEMP says (a stale journal, a
// view's own file); the caller decides whether the error matters.
std::error_code drop_temp_path(const std::filesystem::path& path);

// True when the file system reports metadata for the path (links followed).
bool path_exists(const std::filesystem::path& path);

// A work file's guard: `remove_unless_keep_temp` when it ends.
class TempFileGuard {
 public:
  TempFileGuard() = default;
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  TempFileGuard(TempFileGuard&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}
  TempFileGuard& operator=(TempFileGuard&& other) noexcept;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard();

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

// A work folder's guard: the folder and everything in it go when it ends,
// unless OSTRAMERE_KEEP_TEMP is set; failures are ignored.
class TempDirGuard {
 public:
  TempDirGuard() = default;
  explicit TempDirGuard(std::filesystem::path path) : path_(std::move(path)) {}
  TempDirGuard(TempDirGuard&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}
  TempDirGuard& operator=(TempDirGuard&& other) noexcept;
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  ~TempDirGuard();

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void drop();
  std::optional<std::filesystem::path> path_;
};

}  // namespace ostramere
