// How a large build is cut into row bands of the warped raster for parallel
// workers: how many workers, how many zoom levels each band builds itself,
// and where bands start and end. Band edges fall on tile rows of the
// coarsest zoom a band builds, counted from the top of the Web Mercator
// world, so no tile of that zoom or a finer one straddles two bands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <gdal.h>

#include "core/tiling/convert_options.h"

namespace ostramere {

struct Band {
  std::uint64_t start = 0;       // first row owned
  std::uint64_t rows = 0;        // rows owned
  std::uint64_t read_start = 0;  // first row read (start less the overlap)
  std::uint64_t read_rows = 0;   // rows read (to the end plus the overlap)
  bool operator==(const Band&) const = default;
};

struct BandPlan {
  std::vector<Band> bands;   // top to bottom, at least two
  std::uint8_t levels = 0;   // zoom levels below the maximum each band builds
  std::size_t workers = 0;   // bands rendered at once (at most the band count)
};

// An unsigned decimal integer, the whole text (one optional leading "+");
// anything else, or a value past 64 bits, is none.
std::optional<std::uint64_t> env_u64(std::optional<std::string_view> value);
// The environment variable read with `env_u64`.
std::optional<std::uint64_t> env_u64_var(const char* name);

// Workers for a build: `threads` when given and not 0, else the processor
// rule; never above the thread budget or 64.
std::size_t worker_count(std::optional<std::uint32_t> threads);

// L: the most levels below the maximum zoom (at most max − min) for which the
// area is still at least as many tiles of zoom max − L tall as there are
// workers (at least 2); 1 when none qualifies, 0 when min = max.
std::uint8_t levels_per_band(double south, double north, const ConvertOptions& options);

// The warped raster's top edge in pixel rows below the top of the world:
// (half world − gt[3]) / gt[1] rounded half away from zero, NaN and negative
// values as 0, limited to 64 bits.
std::uint64_t top_row_in_world(double top, double pixel_width);

// The plan for a raster `height` rows tall with geotransform `gt` and
// `workers` workers; none when it should be tiled in one piece. One band a
// worker (OSTRAMERE_BANDS: that many, 2..64, rendered from a queue), as
// many as the whole tile rows of the coarsest zoom a band builds allow,
// shared out evenly; OSTRAMERE_MEM_MB limits the bands rendered at once to
// max(2, MB / 400); OSTRAMERE_OVERLAP sets the rows read beyond each edge
// (8, times 2^levels).
std::optional<BandPlan> plan_band_rows(std::uint64_t height, const std::array<double, 6>& gt, std::size_t workers,
                                       const ConvertOptions& options, std::uint8_t levels);

// `plan_band_rows` for an open warped dataset with `worker_count` workers.
std::optional<BandPlan> plan_bands(GDALDatasetH warped, const ConvertOptions& options, std::uint8_t levels);

void drop_empty_bands(std::vector<Band>& bands);
// Keeps the values r with lo < r < hi, in order.
void keep_between_bounds(std::vector<std::uint64_t>& rows, std::uint64_t lo, std::uint64_t hi);

}  // namespace ostramere
