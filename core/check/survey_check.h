// The survey check: reads an open survey archive and reports what would hurt
// a merge or a hand-off (a changed GeoPackage, empty layers and required
// fields, times outside the session, broken or missing geometry, objects at
// 0°, 0°, outliers, repeated points, orphaned media rows, missing photos).
// It only reads and keeps nothing between calls.
#pragma once

#include <vector>

#include "core/archive/backup.h"
#include "core/base/error.h"
#include "core/check/finding.h"
#include "core/gpkg/layer_info.h"

namespace ostramere {

// A survey feature layer proper: source "survey", data type "features", not a
// media child table, and neither of the GPS tables. Exact, case-sensitive.
bool is_non_gps_survey_entry(const LayerInfo& layer);

// Sorts the values and answers the one at index n/2 (the upper middle for an
// even count); 0 for none.
double median_in_place(std::vector<double>& values);

// The whole check. A database fault ends it with that error and no report.
// Media paths are judged with resolve_existing_within below the unpacked
// folder: a path or link leading out counts as missing and is never followed.
Result<CheckReport> run_survey_check(const Backup& backup);

}  // namespace ostramere
