// Where a merge of survey archives puts their photos and videos, and how a
// merged GeoPackage opened later finds them again: the folder "media" inside
// a folder named after the GeoPackage without its extension, one folder per
// archive named by the objects' `qv_source`, holding "photos" and "videos"
// under the names the objects' media rows give ("photos/tree-1.jpg"). Also
// who surveyed a merged GeoPackage, which has no metadata of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gpkg/gpkg.h"

namespace ostramere {

// `gpkg` with its extension removed, joined with "media".
std::filesystem::path merge_media_folder(const std::filesystem::path& gpkg);

// The file that marks a media folder as made by a merge; only such a folder
// is ever replaced by a merge or served beside a merged GeoPackage.
inline constexpr std::string_view kMergeMediaMarker = ".ostramere-merge";

// The provenance columns naming an object's archive (and so its folder
// inside the media folder) and its surveyor.
inline constexpr std::string_view kMergeSourceColumn = "qv_source";
inline constexpr std::string_view kMergeSurveyorColumn = "qv_surveyor";

// Whether `folder` is a media folder a merge made: a real folder (not a
// link) holding the marker as a regular file. The caller judges the path.
bool is_merge_media_folder(const std::filesystem::path& folder);

// Whether a catalogue is a merge's: one of its layers carries the source
// column.
bool carries_merge_provenance(const std::vector<LayerInfo>& layers);

// The surveyors of a merged GeoPackage's survey layers (`kMergeSurveyorColumn`),
// each once, in the order the merge appended them, as a list is shown: the
// first six joined by ", ", then " and <n> more". None when no layer names
// one or they cannot be read (logged).
std::optional<std::string> merged_surveyors(const Gpkg& gpkg);

}  // namespace ostramere
