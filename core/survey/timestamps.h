// The time column of a layer: shared by the timeline and the survey check so
// that both place an object at the same moment.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostramere {

// The names a time column may have, most telling first.
inline constexpr std::array<std::string_view, 5> kTimestampColumns = {"created_at", "captured_at", "recorded_at",
                                                                       "timestamp", "start_time"};

// The first of kTimestampColumns that is one of the columns, compared byte
// for byte (so "Created_At" is no match); none when the layer has none.
std::optional<std::string_view> pick_timestamp_column(const std::vector<std::string>& columns);

}  // namespace ostramere
