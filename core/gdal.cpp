/*
 * Registers all GDAL drivers once per process through call_once and returns a default set-up,
 * whose error this code never sets.
 */
#include "core/gdal.h"

#include <mutex>

#include <gdal.h>
#include <ogr_api.h>

namespace ostramere {

GdalSetup gdal_setup_for_process() {
  static std::once_flag once;
  static GdalSetup setup;
  std::call_once(once, [] { GDALAllRegister(); });
  return setup;
}

Status require_gdal(const GdalSetup& setup) {
  if (setup.error) return fail("GDAL is not available: " + *setup.error);
  return {};
}

}  // namespace ostramere
