// Where a merge of survey archives puts their photos and videos, and how a
// merged GeoPackage opened later finds them again: the folder "media" inside
// a folder named after the GeoPackage without its extension, one folder per
// archive named by the objects' `qv_source`, holding "photos" and "videos"
// under the names the objects' media rows give ("photos/tree-1.jpg").
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ostramere {

// `gpkg` with its extension removed, joined with "media".
std::filesystem::path merge_media_folder(const std::filesystem::path& gpkg);

// The file that marks a media folder as made by a merge; only such a folder
// is ever replaced by a merge or served beside a merged GeoPackage.
inline constexpr std::string_view kMergeMediaMarker = ".ostramere-merge";

// The provenance column naming an object's archive, and so its folder
// inside the media folder.
inline constexpr std::string_view kMergeSourceColumn = "qv_source";

// Whether `folder` is a media folder a merge made: a real folder (not a
// link) holding the marker as a regular file.
bool is_merge_media_folder(const std::filesystem::path& folder);

// The canonical media folder beside the merged GeoPackage `gpkg`, when a
// merge made it; none otherwise.
std::optional<std::filesystem::path> merged_media_folder_of(const std::filesystem::path& gpkg);

}  // namespace ostramere
