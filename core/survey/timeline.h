// The time-stamped objects of a survey in time order, for the time line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/gpkg/gpkg.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct TimelineEntry {
  std::string table;
  std::int64_t fid = 0;
  std::string t;  // the time column's text as stored
};

// Every feature of the survey layers (no media child tables, no
// "gps_points") that has a time, ordered by the time text byte by byte, then
// by fid. A row whose fid is no integer or whose time is no text is left
// out; so is, with a logged warning, a layer that cannot be read within its
// read budget.
Result<std::vector<TimelineEntry>> collect_timeline(const Gpkg& gpkg);


}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::TimelineEntry> {
  using R = ostramere::TimelineEntry;
  static constexpr std::string_view name = "TimelineEntry";
  static constexpr auto fields =
      std::to_array<FieldSpec<R>>({field<&R::table>("table"), field<&R::fid>("fid"), field<&R::t>("t")});
};
