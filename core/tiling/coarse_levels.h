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

// The tile format of a build's creation options `tile_args` (the "-co"
// values TILE_FORMAT, QUALITY, ZLEVEL and DITHER) as open options of an
// MBTiles file, so the levels GDAL adds are written like the tiles the build
// made: GDAL's driver goes by the "format" row otherwise, which names WebP
// tiles "png" and PNG8 tiles "png". PNG tiles get kPngTileZlevel unless the
// options name a level.
std::vector<std::string> tile_open_options(const std::vector<std::string>& tile_args);

// GDAL's bilinear overviews of every band with `factors` inside the MBTiles
// file at `path`, in the tile format of `tile_args` (see tile_open_options).
// Fails with GDAL's open error or "GDALBuildOverviews failed".
std::expected<void, std::string> build_overviews(const std::filesystem::path& path, const std::vector<int>& factors,
                                                 const std::vector<std::string>& tile_args,
                                                 const ProgressSink& progress);

// Adds the `levels` zoom levels below `seed_zoom` to the MBTiles file at
// `output` (absolute) from its seed level alone, in the tile format of
// `tile_args`, through side files "{output}.ostramere.{uuid}.coarse.mbtiles"
// (removed unless OSTRAMERE_KEEP_TEMP), and sets "minzoom" to seed − levels.
// Tiles the output already holds at those zooms stay. 0 levels: nothing
// happens.
// A seed level more than one coarsest tile across is cut into up to
// `workers` strips (`worker_count` when not given) built at once on threads
// of their own, with the same tiles as one build; `progress` gets their
// mean fraction, one call at a time.
std::expected<void, std::string> build_coarse_levels(const std::filesystem::path& output, std::uint8_t seed_zoom,
                                                     std::uint8_t levels, const std::vector<std::string>& tile_args,
                                                     const ProgressSink& progress);
std::expected<void, std::string> build_coarse_levels(const std::filesystem::path& output, std::uint8_t seed_zoom,
                                                     std::uint8_t levels, const std::vector<std::string>& tile_args,
                                                     const ProgressSink& progress, std::size_t workers);

// Makes every zoom from `min_zoom` to `max_zoom` of the MBTiles file at
// `output` hold tiles, and sets "minzoom" to `min_zoom`. GDAL adds no level
// to a file once a level is one tile across, so a raster smaller than a
// tile at the lower zooms would end there; each zoom without tiles is made
// from the nearest finer zoom that has them, warped onto its own tile grid
// (one tile, or the few the raster straddles) and written with `tile_args`
// through a side file "{output}.ostramere.{uuid}.level.mbtiles" (removed
// unless OSTRAMERE_KEEP_TEMP). Each level read is at most the size of the
// one above it.
std::expected<void, std::string> fill_missing_levels(const std::filesystem::path& output, std::uint8_t min_zoom,
                                                     std::uint8_t max_zoom, const std::vector<std::string>& tile_args);

}  // namespace ostramere
