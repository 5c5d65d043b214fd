// Joining the band files of a parallel build into one MBTiles file: each
// band gives exactly the tile rows it owns at every zoom it built, inside
// SQLite (no tile passes through the program); bounds, zooms and the rows
// GDAL named after the band files are combined or fixed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/tiling/band_plan.h"

namespace ostramere {

// `band_files` and `bands` in band order (top to bottom), `top_row` the
// warped raster's top edge in pixel rows of `max_zoom` from the top of the
// world; every band file holds `max_zoom` down to `max_zoom` − `levels`.
// Creates `output` (absolute; any file there is replaced). "name" and
// "description" rows that GDAL took from a band file's name ("band-…")
// become `display_name`. Band files are attached by their plain absolute
// paths and never created. Database errors.
Status merge_band_mbtiles(const std::vector<std::filesystem::path>& band_files, const std::vector<Band>& bands,
                          std::uint64_t top_row, std::uint8_t max_zoom, std::uint8_t levels,
                          const std::filesystem::path& output, const std::string& display_name);

}  // namespace ostramere
