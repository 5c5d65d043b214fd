// One MBTiles basemap from a raster (or a mosaic of several) in Web
// Mercator: checks, the source view, the warp, the tiles (one translate, or
// row bands in parallel), the coarser zooms and the metadata. The build
// writes its output at the staged path its caller gives and its work files
// (view and warp VRTs, the materialised source, the band folder, the mosaic,
// the coarse-level side files) beside it; the caller moves the output over
// its final name when whole, so a failed build leaves an existing output as
// it was.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/convert/convert_request.h"
#include "core/gdal/gdal.h"
#include "core/gdal/gdal_util.h"
#include "core/raster/raster_inspect.h"
#include "core/tiling/convert_options.h"
#include "core/tiling/mbtiles_finalize.h"

namespace ostramere {

// A pixel window of the source.
struct SourceWindow {
  std::uint64_t x_off = 0;
  std::uint64_t y_off = 0;
  std::uint64_t x_size = 0;
  std::uint64_t y_size = 0;
  bool operator==(const SourceWindow&) const = default;
};

// The request's own checks, before anything is read: zooms, quality, the
// output against every input (same file after normalisation or on disk),
// inputs present, the output's folder.
Status validate_mbtiles_options(const ConvertOptions& options);

// The GDAL translate options of an MBTiles output.
std::vector<std::string> mbtiles_creation_options(const ConvertOptions& options);

// Temporary bytes a build needs beside its output (tiles twice, plus the
// materialised source when OSTRAMERE_MATERIALISE is set); saturating.
std::uint64_t estimate_temp_bytes(const RasterInspection& inspection, const std::optional<SourceWindow>& window,
                                  const ConvertOptions& options, const std::array<double, 4>& working_bounds);

// The folder whose free space a build measures: the output's parent, else
// the current folder, else empty.
std::filesystem::path space_check_folder(const std::filesystem::path& output);

// The pixel window of the source holding the WGS 84 clip box [west, south,
// east, north], `margin` pixels wider on each side, within the raster.
// Fails for a missing geotransform, a rotated raster, a coordinate system
// that cannot be resolved, a box that cannot be placed or that misses the
// raster.
Result<SourceWindow> clip_window(const RasterInspection& inspection, const std::array<double, 4>& box,
                                 std::uint64_t margin);

// The clip margin in source pixels: 2 pixels of the maximum zoom in source
// pixels, 8 to 4096; 8 without a usable resolution.
std::uint64_t clip_margin(std::optional<double> resolution_m, unsigned max_zoom);

// The zooms below the maximum of a serial build: overviews inside `partial`
// (the build's staged output), then coarse levels from the lowest of
// them, and the "minzoom" row. A failure is the warning "Lower zoom levels
// could not be built ({}). The basemap will only show from zoom {} up.",
// GDAL's first captured message preferred.
void build_lower_zooms(const std::filesystem::path& partial, const ConvertOptions& options, unsigned levels,
                       const ErrorCapture& capture, const PhaseSink& sink, std::vector<std::string>& warnings);

// Runs a whole build into `staged`: a path named like the output (GDAL
// names the basemap after its file) in a folder of the caller's that holds
// nothing else of value, on the file system the output goes to (the disk
// check measures the output's folder). `version` goes into the "generator"
// row; `sink` gets every (phase, percent) report.
Result<MbtilesResult> build_mbtiles(const ConvertOptions& options, const GdalSetup& setup, std::string_view version,
                                    const std::filesystem::path& staged, const PhaseSink& sink);

}  // namespace ostramere
