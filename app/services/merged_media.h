// The media folder a merge wrote beside a merged GeoPackage, found for the
// roads that open such a file: as vector layers and as a survey.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/services/paths.h"
#include "core/gpkg/layer_info.h"

namespace ostramere {

// The media folder beside the checked GeoPackage `gpkg` when `layers` are a
// merge's and a merge made that folder, as the path door judged it (granted
// with the file when it lies really beside it); none otherwise, and none
// when the door refuses it (logged): its photos are then shown as missing.
std::optional<std::filesystem::path> merged_media_beside(const AppState& state, const CheckedPath& gpkg,
                                                         const std::vector<LayerInfo>& layers);

}  // namespace ostramere
