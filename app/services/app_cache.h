// The folders that keep what is derived from the user's files between runs:
// the application cache folder (raster views, vector cache GeoPackages, each
// under a source fingerprint) and the vector tile cache folder in the data
// folder.
#pragma once

#include <filesystem>
#include <optional>

#include "app/services/state.h"
#include "core/base/error.h"

namespace ostramere {

// $XDG_CACHE_HOME/<app id> (else ~/.cache/<app id>); not created here.
// "no cache folder: {}" when neither names an absolute folder.
Result<std::filesystem::path> app_cache_folder();

// "<data folder>/.cache/tiles"; none when no data folder can be resolved.
// Not created here.
std::optional<std::filesystem::path> tile_cache_folder(const AppState& state);

}  // namespace ostramere
