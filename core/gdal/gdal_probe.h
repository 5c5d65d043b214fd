// Whether the GDAL this process set up can do the program's work: version,
// where its data comes from, the drivers the program relies on, GEOS, and the
// PROJ and GEOS versions GDAL was built with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/gdal/gdal.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct GdalStatus {
  bool available = false;
  std::string version;
  std::string location;
  bool bundled = false;
  bool mbtiles_driver = false;
  bool webp_driver = false;
  std::vector<std::string> missing_drivers;
  bool geos = false;
  std::string proj_version;
  std::string geos_version;
};

// The drivers the program needs (all of them, for `available`), in report order.
inline constexpr std::string_view kCoreDrivers[] = {"GTiff", "MBTiles", "WEBP", "PNG", "JPEG", "VRT"};
// Drivers reported when missing but not needed.
inline constexpr std::string_view kOptionalDrivers[] = {"JP2OpenJPEG", "OpenFileGDB"};

// Never fails; calls no GDAL function when the set-up failed.
GdalStatus probe_gdal(const GdalSetup& setup);

// The value of the line "key=value" of GDAL's build information, trimmed;
// empty when there is no such line.
std::string build_info_value(std::string_view key);
// The same look-up in a given build-information text.
std::string build_info_value_in(std::string_view build_info, std::string_view key);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::GdalStatus> {
  using R = ostramere::GdalStatus;
  static constexpr std::string_view name = "GdalStatus";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::available>("available"),
      field<&R::version>("version"),
      field<&R::location>("location"),
      field<&R::bundled>("bundled"),
      field<&R::mbtiles_driver>("mbtiles_driver"),
      field<&R::webp_driver>("webp_driver"),
      field<&R::missing_drivers>("missing_drivers"),
      field<&R::geos>("geos"),
      field<&R::proj_version>("proj_version"),
      field<&R::geos_version>("geos_version"),
  });
};
