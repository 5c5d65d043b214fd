// A coordinate system typed by the user (an EPSG code, a WKT, anything GDAL's
// user-input parser takes), resolved and described; and the small readings
// of a spatial reference that every description shares (code and units).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <ogr_srs_api.h>

#include "core/base/error.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct CrsInfo {
  std::string input;  // the text, trimmed
  std::optional<std::string> name;
  std::optional<std::string> code;  // "EPSG:28992"
  std::string units;                // "degree", or the linear unit's name
  bool geographic = false;
};

// Fails with "Type a CRS: an EPSG code such as EPSG:28992, or a WKT" for
// blank text (GDAL untouched) and "Not a coordinate system GDAL knows: {}"
// when GDAL refuses it; "A typed CRS cannot name a file: {}" (the
// parameter) for a text that would open one. Needs a successful GDAL set-up. The text never makes
// GDAL read a file or reach the network.
Result<CrsInfo> parse_crs_input(std::string_view text);

// The parameter of a coordinate-system text that would make PROJ open a file
// outside its own data ("+init", a grid given as a path, a WKT parameter file
// given as a path), or none. Grids by bare name ("@null", "ntv2_0.gsb") stay:
// PROJ looks for those in its own folders only.
std::optional<std::string> crs_text_names_file(std::string_view text);

// The root authority code when it reads as a 32-bit integer.
std::optional<int> srs_authority_number(OGRSpatialReferenceH srs);
// "EPSG:{}" with the authority code, whatever the authority, when it is an
// integer; none otherwise.
std::optional<std::string> srs_epsg_code(OGRSpatialReferenceH srs);
// "degree" for a geographic system, else the linear unit's name ("metre"
// when GDAL names none).
std::string srs_units(OGRSpatialReferenceH srs);
// OSRGetName, or none.
std::optional<std::string> srs_name(OGRSpatialReferenceH srs);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::CrsInfo> {
  using R = ostramere::CrsInfo;
  static constexpr std::string_view name = "CrsInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({field<&R::input>("input"), field<&R::name>("name"),
                                                              field<&R::code>("code"), field<&R::units>("units"),
                                                              field<&R::geographic>("geographic")});
};
