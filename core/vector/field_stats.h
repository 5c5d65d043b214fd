// A summary of one column of one table, for styling a layer by a field:
// the number of values, the distinct count, the 60 most frequent values
// and, for numeric columns, the minimum, maximum and percentiles 0 to 100.
// Computed in SQL each time; nothing is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/json/typed_write.h"

namespace ostramere {

class Gpkg;

inline constexpr std::size_t kFieldStatsValues = 60;

struct ValueCount {
  json::Json value;  // integer, finite real, text, or null (blob, non-finite)
  std::uint64_t count = 0;
};

struct FieldStats {
  std::string field;
  bool numeric = false;
  std::uint64_t count = 0;
  std::uint64_t distinct = 0;
  std::vector<ValueCount> values;
  std::optional<double> min;
  std::optional<double> max;
  std::vector<double> percentiles;  // 101 entries or none
};

// "Unknown table {}" (from the column list), "No field {} in {}" for a name
// that is not one of the table's attribute columns (exact case), then the
// queries under the GeoPackage's connection lock.
Result<FieldStats> field_stats(const Gpkg& gpkg, std::string_view table, std::string_view field);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::ValueCount> {
  using R = ostramere::ValueCount;
  static constexpr std::string_view name = "ValueCount";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::value>("value"), field<&R::count>("count")});
};

template <>
struct ostramere::json::RecordSpec<ostramere::FieldStats> {
  using R = ostramere::FieldStats;
  static constexpr std::string_view name = "FieldStats";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::field>("field"),
      field<&R::numeric>("numeric"),
      field<&R::count>("count"),
      field<&R::distinct>("distinct"),
      field<&R::values>("values"),
      field<&R::min>("min"),
      field<&R::max>("max"),
      field<&R::percentiles>("percentiles"),
  });
};
