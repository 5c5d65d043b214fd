/*
 * Turns typed CRS text into a CrsInfo and reads code, name and units from a spatial reference.
 * parse_crs_input trims the text and refuses it when blank, when it holds a NUL, or when
 * crs_text_names_file flags it. It then lets GDAL parse the text under its user-input limitations
 * and describes the result with the srs_ helpers. GDAL errors raised during the call are collected
 * by an ErrorCapture.
 */
#include "core/gdal/crs_input.h"

#include <charconv>

#include <cpl_error.h>
#include <fmt/format.h>
#include <ogr_spatialref.h>

#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_util.h"
#include "core/base/text.h"

namespace ostramere {

std::optional<int> srs_authority_number(OGRSpatialReferenceH srs) {
  if (srs == nullptr) return std::nullopt;
  const char* code = OSRGetAuthorityCode(srs, nullptr);
  if (code == nullptr) return std::nullopt;
  std::string_view text(code);
  int value = 0;
  // The whole code must be digits within int range: "28992" gives 28992, while "28992a" or an
  // out-of-range number gives none.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> srs_epsg_code(OGRSpatialReferenceH srs) {
  auto number = srs_authority_number(srs);
  if (!number) return std::nullopt;
  return fmt::format("EPSG:{}", *number);
}

std::string srs_units(OGRSpatialReferenceH srs) {
  if (OSRIsGeographic(srs) == 1) return "degree";
  char* unit = nullptr;
  OSRGetLinearUnits(srs, &unit);
  // When GDAL gives no unit name, or an empty one, the result is "metre".
  if (unit == nullptr || *unit == '\0') return "metre";
  return utf8_lossy(unit);
}

std::optional<std::string> srs_name(OGRSpatialReferenceH srs) {
  const char* name = srs ? OSRGetName(srs) : nullptr;
  if (name == nullptr) return std::nullopt;
  return utf8_lossy(name);
}

namespace {

// A slash or backslash anywhere, or a leading '.' or '~', marks a path. "ntv2_0.gsb" counts as a
// bare name, but "./ntv2_0.gsb" does not.
bool names_path(std::string_view value) {
  return value.find('/') != std::string_view::npos || value.find('\\') != std::string_view::npos ||
         value.starts_with('.') || value.starts_with('~');
}

}  // namespace

std::optional<std::string> crs_text_names_file(std::string_view text) {
  const std::string lower = ascii_lower(text);
  // Any "init=" is refused, whatever its value and in any case.
  if (lower.find("init=") != std::string::npos) return "+init";
  // PROJ parameters whose value is a file: nadgrids, geoidgrids, grids,
  // xy_grids, z_grids, file, catalog.
  for (std::string_view key : {"grids=", "file=", "catalog="}) {
    // Every occurrence is checked. "grids=" also matches inside "nadgrids=" and the other grid
    // keys, and the value ends at whitespace, a quote or ']'.
    for (auto at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
      auto start = at + key.size();
      auto end = lower.find_first_of(" \t\r\n\"]", start);
      std::string_view value(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (names_path(value)) {
        // The search backs up to the parameter's start. In "+nadgrids=/tmp/a.gsb" it finds the
        // '+', and the text up to the '=' gives "+nadgrids".
        auto name_start = lower.find_last_of(" +\t\r\n\"[", at);
        name_start = name_start == std::string::npos ? 0 : name_start + 1;
        return "+" + std::string(text.substr(name_start, at + key.size() - 1 - name_start));
      }
    }
  }
  // WKT and PROJJSON carry grid files as quoted texts after these words.
  for (std::string_view key : {"parameterfile", "proj4_grids", "parameter_file"}) {
    for (auto at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
      auto open = lower.find('"', at + key.size() + 1);
      // At most two quoted texts follow each keyword. In PARAMETERFILE["Latitude file","/x/a.las"]
      // the first has no path and the second does, so "PARAMETERFILE" is returned in its typed
      // case.
      for (int quoted = 0; open != std::string::npos && quoted < 2; ++quoted) {
        auto close = lower.find('"', open + 1);
        if (close == std::string::npos) break;
        if (names_path(text.substr(open + 1, close - open - 1))) return std::string(text.substr(at, key.size()));
        open = lower.find('"', close + 1);
      }
    }
  }
  return std::nullopt;
}

Result<CrsInfo> parse_crs_input(std::string_view text) {
  std::string trimmed(trim_white(text));
  if (trimmed.empty()) return fail("Type a CRS: an EPSG code such as EPSG:28992, or a WKT");
  ErrorCapture capture;
  const std::string prefix = "Not a coordinate system GDAL knows: ";
  // An embedded NUL would cut the C string handed to GDAL, so such text is refused before GDAL
  // sees it.
  if (trimmed.find('\0') != std::string::npos) return fail(prefix + "NulError");
  if (auto parameter = crs_text_names_file(trimmed)) return fail("A typed CRS cannot name a file: " + *parameter);
  SrsPtr srs(OSRNewSpatialReference(nullptr));
  if (!srs) {
    return fail(prefix + gdal_null_pointer_error("OSRNewSpatialReference"));
  }
  // What the user types is a definition, never a file name or an address to
  // fetch: GDAL's parser would otherwise read either.
  auto* object = OGRSpatialReference::FromHandle(handle(srs));
  OGRErr err = object->SetFromUserInput(trimmed.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
  if (err != OGRERR_NONE) {
    return fail(prefix + fmt::format("OGR method '{}' returned error: '{}'", "OSRSetFromUserInput", err));
  }
  CrsInfo info;
  // A code is set only when the authority code is an integer. The authority name falls back to
  // "EPSG" when GDAL gives none.
  if (auto number = srs_authority_number(handle(srs))) {
    const char* authority = OSRGetAuthorityName(handle(srs), nullptr);
    info.code = fmt::format("{}:{}", authority ? utf8_lossy(authority) : std::string("EPSG"), *number);
  }
  info.geographic = OSRIsGeographic(handle(srs)) == 1;
  info.input = trimmed;
  info.name = srs_name(handle(srs));
  info.units = srs_units(handle(srs));
  return info;
}

}  // namespace ostramere
