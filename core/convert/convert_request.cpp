/*
 * Holds the conversion request's helpers: the raster driver names, the summed size of written
 * files, the mapping of a write fraction to a percent, and a sink that rescales another sink's
 * reports into a sub-range.
 */
#include "core/convert/convert_request.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace ostramere {

std::optional<std::string> raster_format(std::string_view name) {
  for (std::string_view known : {"GTiff", "COG", "PNG", "JPEG"}) {
    if (name == known) return std::string(known);
  }
  return std::nullopt;
}

std::uint64_t total_file_size(std::span<const std::string> paths) {
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) total += size;
  }
  return total;
}

// For example, 0.5 gives 48 and reports 50, 1.0 reports 98, and NaN or a negative fraction reports
// 2; the cap at 253 keeps 2 + 253 = 255 within a byte.
std::uint8_t write_progress_percent(double fraction) {
  double scaled = 96.0 * fraction;
  // The negated comparison also catches NaN, which fails every comparison.
  if (!(scaled > 0)) scaled = 0;
  return static_cast<std::uint8_t>(2 + static_cast<unsigned>(std::min(scaled, 253.0)));
}

PhaseSink scaled_progress(PhaseSink outer, std::string label, std::uint8_t start, std::uint8_t span) {
  // An empty outer sink gives an empty sink, so callers that test `if (sink)` skip reporting
  // altogether.
  if (!outer) return {};
  return [outer = std::move(outer), label = std::move(label), start, span](const std::string& phase,
                                                                          std::uint8_t percent) {
    // For example, start 33, span 33 and percent 50 report 33 + 33 × 50 / 100 = 49; the cast wraps
    // a sum above 255.
    auto value = static_cast<std::uint8_t>(start + static_cast<unsigned>(span) * percent / 100);
    outer(fmt::format("{}: {}", label, phase), value);
  };
}

}  // namespace ostramere
