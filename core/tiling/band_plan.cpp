#include "core/tiling/band_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/base/thread_budget.h"
#include "core/geom/web_mercator.h"

namespace ostramere {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kMaxWorkers = 64;
constexpr std::uint64_t kMaxBands = 64;

// A double as an unsigned 64-bit integer, fraction dropped: NaN and negative
// values become 0, values past the range the largest value. A plain cast of
// those would be undefined.
std::uint64_t to_u64_saturating(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return kU64Max;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }

std::uint64_t saturating_shift(std::uint64_t value, unsigned bits) {
  if (bits >= 64) return value == 0 ? 0 : kU64Max;
  return value > (kU64Max >> bits) ? kU64Max : value << bits;
}

}  // namespace

std::optional<std::uint64_t> env_u64(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view t = *value;
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (kU64Max - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<std::uint64_t> env_u64_var(const char* name) {
  const char* value = std::getenv(name);
  return env_u64(value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::size_t worker_count(std::optional<std::uint32_t> threads) {
  const std::size_t budget = worker_budget();
  std::size_t t = 0;
  if (threads && *threads != 0) {
    t = *threads;
  } else {
    const std::size_t n = cpu_count();
    const std::size_t cap = n < 2 ? 1 : (n <= 8 ? n - 1 : n - 2);
    t = std::min(budget, cap);
  }
  return std::max<std::size_t>(1, std::min({budget, t, kMaxWorkers}));
}

std::uint8_t levels_per_band(double south, double north, const ConvertOptions& options) {
  if (options.max_zoom <= options.min_zoom) return 0;
  const double height = std::abs(mercator_y(north) - mercator_y(south)) / mercator_resolution(options.max_zoom);
  const std::uint64_t h = std::max<std::uint64_t>(1, to_u64_saturating(height));
  const std::uint64_t need = std::max<std::size_t>(2, worker_count(options.threads));
  for (unsigned l = options.max_zoom - options.min_zoom; l >= 1; --l) {
    if (l + 8 < 64 && (h >> (l + 8)) >= need) return static_cast<std::uint8_t>(l);
  }
  return 1;
}

std::uint64_t top_row_in_world(double top, double pixel_width) {
  return to_u64_saturating(std::round((kMercatorHalfWorld - top) / pixel_width));
}

void drop_empty_bands(std::vector<Band>& bands) {
  std::erase_if(bands, [](const Band& b) { return b.rows == 0; });
}

void keep_between_bounds(std::vector<std::uint64_t>& rows, std::uint64_t lo, std::uint64_t hi) {
  std::erase_if(rows, [&](std::uint64_t r) { return !(lo < r && r < hi); });
}

std::optional<BandPlan> plan_band_rows(std::uint64_t y, const std::array<double, 6>& gt, std::size_t workers,
                                       const ConvertOptions& options, std::uint8_t levels) {
  if (!(gt[1] > 0) || !(gt[5] < 0)) return std::nullopt;
  if (workers < 2) return std::nullopt;
  const std::uint64_t u = top_row_in_world(gt[3], gt[1]);
  const std::uint64_t end = saturating_add(u, y);
  const unsigned span = options.max_zoom > options.min_zoom ? options.max_zoom - options.min_zoom : 0;
  const unsigned c0 = std::min<unsigned>(span, levels);
  const unsigned c = std::max(1u, c0);
  if (c + 8 >= 63) return std::nullopt;
  const std::uint64_t w = std::uint64_t{256} << c;
  if ((y >> (c + 8)) < 2) return std::nullopt;

  // Bands are handed to `workers` at a time. By default one band a worker,
  // the whole units shared out evenly: with units of one size no other
  // count ends sooner, and every band more costs a worker start and the
  // source rows read twice at its edges. OSTRAMERE_BANDS asks for more
  // (a queue) or fewer.
  std::uint64_t running = workers;
  if (auto mem = env_u64_var("OSTRAMERE_MEM_MB")) running = std::min<std::uint64_t>(running, std::max<std::uint64_t>(2, *mem / 400));
  std::uint64_t wanted = std::min<std::uint64_t>(running, kMaxBands);
  if (auto asked = env_u64_var("OSTRAMERE_BANDS")) wanted = std::min<std::uint64_t>(std::max<std::uint64_t>(2, *asked), kMaxBands);

  // Cuttable rows: multiples of w strictly inside the raster. The units
  // between them (and the raster's edges) are shared out as evenly as whole
  // units allow, so the band count is the one wanted whenever there are
  // enough units.
  const std::uint64_t first = (u / w + (u % w != 0)) * w;
  if (first >= end) return std::nullopt;
  std::vector<std::uint64_t> cuts;
  for (std::uint64_t r = first; r < end; r = saturating_add(r, w)) {
    cuts.push_back(r);
    if (r > kU64Max - w) break;
  }
  keep_between_bounds(cuts, u, end);
  const std::uint64_t units = cuts.size() + 1;
  const std::uint64_t bands = std::min(wanted, units);
  std::vector<std::uint64_t> boundaries;
  for (std::uint64_t i = 1; i < bands; ++i) boundaries.push_back(cuts[i * units / bands - 1]);

  // A huge overlap is never more than the raster itself.
  const std::uint64_t base_overlap = std::min(env_u64_var("OSTRAMERE_OVERLAP").value_or(8), y);
  const std::uint64_t o = std::min(saturating_shift(base_overlap, c0), y);

  std::vector<Band> plan;
  std::uint64_t prev = u;
  boundaries.push_back(end);
  for (std::uint64_t g_row : boundaries) {
    const std::uint64_t read_from = std::max(u, prev > o ? prev - o : 0);
    const std::uint64_t read_to = std::min(end, saturating_add(g_row, o));
    plan.push_back({prev - u, g_row - prev, read_from - u, read_to - read_from});
    prev = g_row;
  }
  drop_empty_bands(plan);
  if (plan.size() < 2) return std::nullopt;
  const std::size_t at_once = static_cast<std::size_t>(std::min<std::uint64_t>(running, plan.size()));
  return BandPlan{std::move(plan), static_cast<std::uint8_t>(c0), at_once};
}

std::optional<BandPlan> plan_bands(GDALDatasetH warped, const ConvertOptions& options, std::uint8_t levels) {
  std::array<double, 6> gt{};
  if (GDALGetGeoTransform(warped, gt.data()) != CE_None) return std::nullopt;
  const auto height = static_cast<std::uint64_t>(std::max(0, GDALGetRasterYSize(warped)));
  return plan_band_rows(height, gt, worker_count(options.threads), options, levels);
}

}  // namespace ostramere
