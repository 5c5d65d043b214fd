/*
 * Reports whether the GDAL set up in this process can do the program's work. When the set-up
 * failed it calls no GDAL function: the version reads "not loaded", the location carries the
 * error, and every core driver is listed as missing. Otherwise it looks up each core and optional
 * driver by name and checks the bundle for proj.db. It also runs a small GEOS buffer and reads the
 * PROJ and GEOS versions from GDAL's build information. available needs both proj.db in the bundle
 * and every core driver.
 */
#include "core/gdal/gdal_probe.h"

#include <algorithm>
#include <system_error>

#include <gdal.h>
#include <ogr_api.h>

#include "core/gdal/gdal_util.h"

namespace ostramere {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  // Text that is all whitespace trims to empty.
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// A buffer around a point is the cheapest proof that GEOS answers.
bool geos_works() {
  char wkt[] = "POINT (0 0)";
  char* cursor = wkt;
  OGRGeometryH point = nullptr;
  // OGR_G_CreateFromWkt advances the cursor through the text, which is why a writable array and a
  // char* are used.
  if (OGR_G_CreateFromWkt(&cursor, nullptr, &point) != OGRERR_NONE || point == nullptr) {
    if (point) OGR_G_DestroyGeometry(point);
    return false;
  }
  // Four segments per quarter circle. A GDAL without working GEOS gives null or an empty result,
  // and either one yields false.
  OGRGeometryH buffer = OGR_G_Buffer(point, 1.0, 4);
  bool ok = buffer != nullptr && !OGR_G_IsEmpty(buffer);
  if (buffer) OGR_G_DestroyGeometry(buffer);
  OGR_G_DestroyGeometry(point);
  return ok;
}

}  // namespace

std::string build_info_value_in(std::string_view info, std::string_view key) {
  std::size_t start = 0;
  // Using <= lets the loop see an empty final line after a trailing newline. The break below ends
  // the loop there.
  while (start <= info.size()) {
    std::size_t end = info.find('\n', start);
    if (end == std::string_view::npos) end = info.size();
    std::string_view line = info.substr(start, end - start);
    // A "\r" is removed only when a newline follows it. On the last line, trim strips it from the
    // value anyway.
    if (!line.empty() && line.back() == '\r' && end < info.size()) line.remove_suffix(1);
    // The key must be followed at once by "=". Key "GEOS" therefore skips "GEOS_VERSION=3.12",
    // while "GEOS_VERSION= 3.12 " gives "3.12". A line "KEY=" gives an empty value.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return std::string(trim(line.substr(key.size() + 1)));
    }
    if (end == info.size()) break;
    start = end + 1;
  }
  return {};
}

std::string build_info_value(std::string_view key) {
  const char* info = GDALVersionInfo("BUILD_INFO");
  // A null build-information text gives an empty value.
  return info ? build_info_value_in(info, key) : std::string();
}

GdalStatus probe_gdal(const GdalSetup& setup) {
  GdalStatus status;
  status.bundled = setup.bundled;
  if (setup.error) {
    status.version = "not loaded";
    status.location = *setup.error;
    for (auto name : kCoreDrivers) status.missing_drivers.emplace_back(name);
    return status;
  }

  for (auto name : kCoreDrivers) {
    if (GDALGetDriverByName(std::string(name).c_str()) == nullptr) status.missing_drivers.emplace_back(name);
  }
  // This is checked before the optional drivers are added, so a missing optional driver never
  // affects availability.
  bool core_complete = status.missing_drivers.empty();
  for (auto name : kOptionalDrivers) {
    if (GDALGetDriverByName(std::string(name).c_str()) == nullptr) status.missing_drivers.emplace_back(name);
  }

  status.version = utf8_lossy(GDALVersionInfo("--version"));
  bool proj_db = false;
  if (setup.bundle) {
    std::error_code ec;
    proj_db = std::filesystem::is_regular_file(*setup.bundle / "proj.db", ec);
    // For example, "/opt/b (proj.db missing)" when the bundle has lost its database.
    status.location = utf8_lossy(setup.bundle->string()) + (proj_db ? "" : " (proj.db missing)");
  } else {
    status.location = "no GDAL bundle";
  }
  status.geos = geos_works();
  // Both flags are derived from the missing list, which includes the core drivers.
  status.mbtiles_driver = !contains(status.missing_drivers, "MBTiles");
  status.webp_driver = !contains(status.missing_drivers, "WEBP");
  // With no bundle, proj_db stays false, so the status is never available.
  status.available = proj_db && core_complete;
  status.proj_version = build_info_value("PROJ_RUNTIME_VERSION");
  // The runtime PROJ version is preferred. The build version is used only when GDAL reports no
  // runtime one.
  if (status.proj_version.empty()) status.proj_version = build_info_value("PROJ_BUILD_VERSION");
  status.geos_version = build_info_value("GEOS_VERSION");
  return status;
}

}  // namespace ostramere
