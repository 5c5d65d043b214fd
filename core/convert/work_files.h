// Work files written beside an output (the pieces of an MBTiles build, a
// mosaic's folder, a COG's side files) and the shared wording of GDAL steps'
// failures. OSTRAMERE_KEEP_TEMP, set to any value (an empty one too), keeps
// work files for inspection; it never keeps a partial output.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/temp_files.h"

namespace ostramere {

// Whether OSTRAMERE_KEEP_TEMP is set (`keep_temp_requested`); removing and
// testing work files are core/base/temp_files' own.
bool keep_temp_files();

// A work file's guard: `remove_unless_keep_temp` when it ends.
class DropTempFile {
 public:
  DropTempFile() = default;
  explicit DropTempFile(std::filesystem::path path) : path_(std::move(path)) {}
  DropTempFile(DropTempFile&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}
  DropTempFile& operator=(DropTempFile&&) = delete;
  DropTempFile(const DropTempFile&) = delete;
  DropTempFile& operator=(const DropTempFile&) = delete;
  ~DropTempFile();

  const std::filesystem::path& path() const { return *path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

// A work folder's guard: removed with everything in it unless
// OSTRAMERE_KEEP_TEMP is set.
class DropTempDir {
 public:
  DropTempDir() = default;
  explicit DropTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  DropTempDir(DropTempDir&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}
  DropTempDir& operator=(DropTempDir&&) = delete;
  DropTempDir(const DropTempDir&) = delete;
  DropTempDir& operator=(const DropTempDir&) = delete;
  ~DropTempDir();

  const std::filesystem::path& path() const { return *path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

// Decimal texts of `leading`, then the four of `block` when given, then
// `trailing`.
std::vector<std::string> integer_args(std::initializer_list<std::uint64_t> leading,
                                      const std::optional<std::array<std::uint64_t, 4>>& block = std::nullopt,
                                      std::initializer_list<std::uint64_t> trailing = {});

// Failures of GDAL steps as the user reads them: "VRT: {}", "source: {}"
// with the step's own text; "Reading the source failed: {}" and
// "Reprojection failed: {}" with GDAL's first captured message when there is
// one (the caller passes it through `prefer_gdal_message`).
CoreError with_vrt_context(const std::string& text);
CoreError with_source_context(const std::string& text);
CoreError with_reading_context(const std::string& preferred);
CoreError with_reprojection_context(const std::string& preferred);

}  // namespace ostramere
