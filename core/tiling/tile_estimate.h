// How many tiles of the Web Mercator grid cover a box over a zoom range:
// the count the page shows before a build and the build's disk estimate.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/json/json_read.h"

namespace ostramere {

// The XYZ column and row of the tile holding a point; the latitude is
// clamped to the Mercator limit and both results to 0 .. 2^zoom − 1 (a
// point on the east or south edge of the world lies in the last tile).
std::pair<std::uint32_t, std::uint32_t> lonlat_to_tile(double latitude, double longitude, unsigned zoom);

// Tiles covering the box [west, south, east, north] from `min_zoom` to
// min(`max_zoom`, 22). A reversed axis counts one tile across per zoom.
std::uint64_t count_tiles(const std::array<double, 4>& box, unsigned min_zoom, unsigned max_zoom);

struct EstimateRequest {
  std::array<double, 4> bounds{};
  std::uint8_t min_zoom = 0;
  std::uint8_t max_zoom = 0;
};

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::EstimateRequest> {
  using R = ostramere::EstimateRequest;
  static constexpr std::string_view name = "EstimateRequest";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {req<&R::bounds>("bounds"), req<&R::min_zoom>("min_zoom"), req<&R::max_zoom>("max_zoom")});
};
