// How many photos and videos a survey GeoPackage holds: the rows of the
// "photos" and "videos" tables plus the items of every media field of the
// survey layers (child table rows, else the count column, else set values).
#pragma once

#include <cstdint>
#include <utility>

#include "core/base/error.h"

namespace ostramere {

class Gpkg;

struct MediaCounts {
  std::uint64_t photos = 0;
  std::uint64_t videos = 0;
  bool operator==(const MediaCounts&) const = default;
};

// Any failed statement, or a count that is not an integer, fails the whole
// count with its database error.
Result<MediaCounts> count_media(const Gpkg& gpkg);

}  // namespace ostramere
