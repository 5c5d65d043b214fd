// Where a conversion writes before its files take their final names: a
// private folder beside the output (same file system, so finished files are
// renamed into place), removed with everything left in it on every way out.
// Also the path checks every branch shares: the output's folder, and whether
// a target would overwrite the input or a file GDAL reads with it.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace ostramere {

// The folder a file path is written into: its parent, "." for a bare file
// name. Fails with "Output folder does not exist" when the path has no file
// name to write (a root, an empty path) or that folder is missing.
Result<std::filesystem::path> output_folder_of(const std::filesystem::path& output);

// True when `a` and `b` name the same file: equal after making them absolute
// and lexically normal with links resolved, or the same file on disk.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The input and, for a Shapefile, the sidecars GDAL reads with it.
std::vector<std::filesystem::path> input_files(const std::filesystem::path& input);

// The files GDAL reads beside a raster as part of it: its overviews, mask and
// auxiliary metadata ("x.tif.ovr", "x.tif.msk", "x.tif.aux.xml") and its
// world files ("x.tfw", "x.tifw", "x.wld"), each as GDAL spells it.
std::vector<std::filesystem::path> raster_sidecars(const std::filesystem::path& input);

// "Output must differ from the input file" when any target is one of the
// input's files or a sidecar GDAL would read with the input: an output of
// that name would change the input it was made from.
Status refuse_input_targets(const std::filesystem::path& input, std::span<const std::filesystem::path> targets);

class StagingFolder {
 public:
  // ".ostramere-convert-XXXXXX" in `beside` (made with mkdtemp).
  static Result<StagingFolder> create(const std::filesystem::path& beside);
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Moves a finished file over its final name (one rename; the old file stays
// whole until then). An I/O error when the rename fails.
Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes what an older output left beside `path` that GDAL would read with
// a new one: the world files of its extension, "wld" and its ".aux.xml".
void remove_stale_georeferencing(const std::filesystem::path& path);

// Deletes the old Shapefile sidecars of `shp` (shx, dbf, prj, cpg, qix).
void remove_shapefile_sidecars(const std::filesystem::path& shp);

}  // namespace ostramere
