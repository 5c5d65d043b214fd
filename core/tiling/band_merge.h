// Joining the band files of a parallel build into one MBTiles file: each
// band gives exactly the tile rows it owns at every zoom it built, inside
// SQLite (no tile passes through the program); bounds, zooms and the rows
// GDAL named after the band files are combined or fixed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/band_plan.h"

namespace ostramere {

// The merge a band at a time, so a parallel build joins each band as soon
// as it and the bands above it are done, while the others still render.
// `add` takes the bands in band order; `finish` writes the combined rows.
class BandMerger {
 public:
  // Creates `output` (absolute; any file there is replaced).
  static Result<BandMerger> create(const std::filesystem::path& output, std::uint64_t top_row, std::uint8_t max_zoom,
                                   std::uint8_t levels);
  Status add(const std::filesystem::path& band_file, const Band& band);
  Status finish(const std::string& display_name);

  // One number of a band's "bounds" row with the text it was read from.
  struct BoundsPart {
    double value = 0;
    std::string text;
  };

 private:
  BandMerger(sqlite::Connection conn, std::uint64_t top_row, std::uint8_t max_zoom, std::uint8_t levels)
      : conn_(std::move(conn)), top_row_(top_row), max_zoom_(max_zoom), levels_(levels) {}
  sqlite::Connection conn_;
  std::uint64_t top_row_;
  std::uint8_t max_zoom_;
  std::uint8_t levels_;
  std::size_t added_ = 0;
  std::optional<std::array<BoundsPart, 4>> bounds_;
  unsigned min_zoom_ = 255;
  unsigned max_found_ = 0;
};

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
