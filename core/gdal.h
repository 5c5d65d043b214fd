// GDAL, found and configured once per process. Every GDAL job first obtains
// the set-up's outcome and stops with "GDAL is not available: {}" when it
// failed; no GDAL function runs before the set-up succeeded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace ostramere {

struct GdalSetup {
  std::optional<std::filesystem::path> bundle;
  std::optional<std::string> error;
  bool bundled = false;
};

// The set-up without an application handle (band workers, core routines).
GdalSetup gdal_setup_for_process();

// Success when the set-up succeeded, else "GDAL is not available: {}".
Status require_gdal(const GdalSetup& setup);

}  // namespace ostramere
