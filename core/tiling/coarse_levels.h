// The zoom levels below the one an MBTiles build renders: GDAL's overviews
// inside an MBTiles file (each factor 2^k is the zoom k levels down), and
// coarse levels built from one seed level in a side file, so the finer
// levels are never read again.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/gdal/gdal_util.h"

namespace ostramere {

// The zlib level of PNG tiles, at creation and when overviews are added.
// Encoding dominates a build's time: level 1 deflates about twice as fast as
// GDAL's default 6 for tiles some 15 % larger (photographic tiles barely
// compress either way), and the files stay plain PNG.
inline constexpr int kPngTileZlevel = 1;

// 2, 4, ..., 2^levels (empty for 0).
std::vector<int> overview_factor_list(unsigned levels);

// GDAL's bilinear overviews of every band with `factors` inside the MBTiles
// file at `path` (new PNG tiles at kPngTileZlevel). Fails with GDAL's open error or "GDALBuildOverviews failed".
std::expected<void, std::string> build_overviews(const std::filesystem::path& path, const std::vector<int>& factors,
                                                 const ProgressSink& progress);

// Adds the `levels` zoom levels below `seed_zoom` to the MBTiles file at
// `output` (absolute) from its seed level alone, through side files
// "{output}.ostramere.{uuid}.coarse.mbtiles" (removed unless
// OSTRAMERE_KEEP_TEMP), and sets "minzoom" to seed − levels. Tiles the output
// already holds at those zooms stay. 0 levels: nothing happens.
// A seed level more than one coarsest tile across is cut into up to
// `workers` strips (`worker_count` when not given) built at once on threads
// of their own, with the same tiles as one build; `progress` gets their
// mean fraction, one call at a time.
std::expected<void, std::string> build_coarse_levels(const std::filesystem::path& output, std::uint8_t seed_zoom,
                                                     std::uint8_t levels, const ProgressSink& progress);
std::expected<void, std::string> build_coarse_levels(const std::filesystem::path& output, std::uint8_t seed_zoom,
                                                     std::uint8_t levels, const ProgressSink& progress,
                                                     std::size_t workers);

}  // namespace ostramere
