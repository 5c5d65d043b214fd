// A generated survey for the benchmarks: a "features" layer of mixed points,
// lines and polygons with text, integer and real columns over a small
// region, and optionally an attribute layer "big" of many rows to sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace ostramere::testing {

struct MixedSurveyArea {
  double west = 10.0, south = 50.0, east = 10.4, north = 50.3;
};

// `features` mixed features (12 of 20 points, 5 lines of 21 vertices, 3
// polygons of 24 sides), the same for the same arguments; `big_rows` rows
// of (name TEXT, n INTEGER) in "big" when above 0. With `thumb_bytes` above
// 0 the features also have a photo field as the phone writes it ("photo",
// "photo_count", "photo_thumb"), and every fourth one a photo whose
// thumbnail is that many bytes of base64.
void write_mixed_survey(const std::filesystem::path& path, std::int64_t features, const MixedSurveyArea& area = {},
                        std::int64_t big_rows = 0, std::size_t thumb_bytes = 0);

}  // namespace ostramere::testing
