// Raster mosaics: several rasters joined into one virtual raster for COG
// export and MBTiles building. Each input becomes an 8-bit colour view VRT
// (grey views are rewritten as three equal colour bands), the views are
// warped to Web Mercator unless they share one coordinate system, and
// gdalbuildvrt joins them as "mosaic.vrt" in a work folder beside the
// (staged) output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/temp_files.h"
#include "core/gdal/gdal.h"

namespace ostramere {

// The joined raster and its work folder "{output}.ostramere.{uuid}.mosaic";
// the folder goes when the value ends, unless OSTRAMERE_KEEP_TEMP is set.
// The VRTs name the inputs by their paths, so the inputs must stay in place
// while the mosaic is read.
struct MosaicVrt {
  std::string vrt_path;
  std::filesystem::path work_dir;
  // "{file}: {warning}" per view warning, in input order.
  std::vector<std::string> warnings;
  TempDirGuard guard;
};

// The display name of an input in messages: its last path component, or the
// whole path when it has none.
std::string mosaic_input_path(const std::filesystem::path& input);

// Builds the mosaic of `inputs` (callers pass two or more) beside `output`,
// the caller's staged output, whose folder is the caller's own.
// Fails with the errors of `require_gdal` and `inspect_raster_file` as they
// are, "{file}: GDAL could not place this raster on the globe", "{file}: {open
// error}", "{file}: reprojection failed: {}", "Mosaic failed: {}", or an I/O
// error for the work folder; the work folder is gone after a failure (unless
// OSTRAMERE_KEEP_TEMP is set).
Result<MosaicVrt> build_mosaic_vrt(const GdalSetup& setup, const std::vector<std::string>& inputs,
                                   const std::string& output);

// The grey-to-colour rewrite of a view VRT: band 1's block becomes three
// blocks Red, Green and Blue reading the same source, and a following alpha
// band 2 becomes band 4. Fails with "view VRT without a band" or "view VRT
// band not closed".
Result<std::string> grey_view_as_colour(const std::string& view);

}  // namespace ostramere
