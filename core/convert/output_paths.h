// The path checks every writer of outputs shares: the output's folder,
// whether a target would overwrite the input or a file GDAL reads with it,
// and the files an older output left beside it that a new one replaces.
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

// What an older output left beside `path` that GDAL would read with a new
// one: the world files of its extension, "wld" and its ".aux.xml" (those
// that exist).
std::vector<std::filesystem::path> stale_georeferencing(const std::filesystem::path& path);

// The Shapefile sidecars of `shp` that exist (shx, dbf, prj, cpg, qix).
std::vector<std::filesystem::path> shapefile_sidecars(const std::filesystem::path& shp);

}  // namespace ostramere
