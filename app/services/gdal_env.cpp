/*
 * Prepares GDAL's environment with the folder the running executable lies in as its resource
 * folder.
 */
#include "app/services/gdal_env.h"

#include "app/services/app_folders.h"

namespace ostramere {

GdalSetup app_gdal_setup() { return ensure_gdal_env(executable_dir()); }

}  // namespace ostramere
