// The GDAL set-up as the desktop's commands run it.
#pragma once

#include "core/gdal/gdal.h"

namespace ostramere {

// ensure_gdal_env with the program's own folder as the resource folder.
GdalSetup app_gdal_setup();

}  // namespace ostramere
