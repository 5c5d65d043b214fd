/*
 * Tries kTimestampColumns in their listed order; the first name present among the columns wins, so
 * list order breaks ties.
 */
#include "core/survey/timestamps.h"

#include <algorithm>

namespace ostramere {

std::optional<std::string_view> pick_timestamp_column(const std::vector<std::string>& columns) {
  for (std::string_view name : kTimestampColumns) {
    if (std::find(columns.begin(), columns.end(), name) != columns.end()) return name;
  }
  return std::nullopt;
}

}  // namespace ostramere
