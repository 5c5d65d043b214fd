/*
 * Turns a GeoPackage's stored coordinate-system definition into GDAL objects and a pair of
 * transformations to and from WGS 84, and moves batches of geometries with them. resolve_srs
 * parses the definition text through a narrow reader and falls back to an EPSG number. It then
 * compares the result with WGS 84, builds both transformations and fills the code, units and name
 * from the best source available. transform_geometries_to_wgs84 looks the layer's system up under
 * the CRS table's lock and sends every geometry's coordinates through one transformation call. It
 * writes results back only for geometries whose every coordinate came out usable.
 */
#include "core/gpkg/srs.h"

#include "core/gdal/crs_input.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include <cpl_conv.h>
#include <cpl_error.h>

#include "core/gdal/gdal.h"
#include "core/gpkg/layer_info.h"

namespace ostramere {

namespace {

// Lets a unique_ptr own an OSR handle, so every early return in resolve_srs releases both the
// parsed system and the WGS 84 one.
struct SrsDeleter {
  void operator()(OGRSpatialReferenceH srs) const {
    if (srs) OSRDestroySpatialReference(srs);
  }
};
using SrsPtr = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SrsDeleter>;

// Has the void(*)(void*) shape that ResolvedCrs stores as its deleter, so a transformation handle
// can live in its type-erased unique_ptr.
void destroy_transform(void* ct) {
  if (ct) OCTDestroyCoordinateTransformation(static_cast<OGRCoordinateTransformationH>(ct));
}

// GDAL's complaints about a definition it cannot read are expected here and
// must not reach the log; the guard silences them for one resolution.
struct QuietGdalErrors {
  // The handler is pushed on construction and popped on destruction, with the error state reset,
  // so an error recorded during resolution is not left behind for a later GDAL caller.
  QuietGdalErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietGdalErrors() {
    CPLPopErrorHandler();
    CPLErrorReset();
  }
};

// Strips ASCII white space only; a definition made only of blanks becomes empty and so falls
// through to the EPSG path.
std::string trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Only a WKT or a PROJ string is read from a definition: GDAL's general
// user-input reader would also open files or URLs that a stranger's
// GeoPackage could name.
SrsPtr parse_definition(const std::string& text) {
  // An empty definition, or one that crs_text_names_file flags, yields none; resolve_srs then
  // tries the EPSG number if that is allowed.
  if (text.empty() || crs_text_names_file(text)) return nullptr;
  // A leading '+' marks a PROJ string; any other text goes to OSRNewSpatialReference as WKT.
  if (text.starts_with("+")) {
    // PROJ strings may name init files and grids; a stranger's file names none.
    if (text.find("init=") != std::string::npos || text.find('/') != std::string::npos ||
        text.find('@') != std::string::npos) {
      return nullptr;
    }
    SrsPtr srs(OSRNewSpatialReference(nullptr));
    // On import failure the half-built object is released by the deleter when srs goes out of
    // scope.
    if (srs && OSRImportFromProj4(srs.get(), text.c_str()) == OGRERR_NONE) return srs;
    return nullptr;
  }
  // OSRNewSpatialReference answers null for text it cannot parse as WKT, and the caller treats
  // that like an unreadable definition.
  return SrsPtr(OSRNewSpatialReference(text.c_str()));
}

SrsPtr from_epsg(int code) {
  SrsPtr srs(OSRNewSpatialReference(nullptr));
  // Null for a code GDAL's EPSG database does not know.
  if (!srs || OSRImportFromEPSG(srs.get(), code) != OGRERR_NONE) return nullptr;
  return srs;
}

}  // namespace


// Example: "+proj=longlat +datum=WGS84 +no_defs +type=crs" becomes "+proj=longlat +datum=WGS84
// +no_defs", so texts that differ only in that token or in spacing compare equal.
std::optional<std::string> normalized_proj4(OGRSpatialReferenceH srs) {
  char* text = nullptr;
  if (OSRExportToProj4(srs, &text) != OGRERR_NONE || !text) {
    // CPLFree accepts null, so the text is released whether or not the export allocated it.
    CPLFree(text);
    return std::nullopt;
  }
  std::string proj(text);
  CPLFree(text);
  std::istringstream in(proj);
  std::string token, out;
  while (in >> token) {
    if (token == "+type=crs") continue;
    if (!out.empty()) out.push_back(' ');
    out += token;
  }
  return out;
}

bool same_text(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a && !b) return true;
  return a && b && *a == *b;
}

std::optional<ResolvedCrs> resolve_srs(std::string_view definition, bool allow_code, std::int64_t code,
                                       std::optional<std::string_view> name,
                                       std::optional<std::string_view> code_text) {
  // Without a working GDAL nothing can be resolved, and the answer is none rather than an error.
  if (!require_gdal(gdal_setup_for_process())) return std::nullopt;
  QuietGdalErrors quiet;

  SrsPtr srs = parse_definition(trim(definition));
  if (!srs) {
    // Codes of zero or below, and codes past int's range, are refused instead of being truncated
    // by the cast.
    if (!allow_code || code <= 0 || code > std::numeric_limits<int>::max()) return std::nullopt;
    srs = from_epsg(static_cast<int>(code));
    if (!srs) return std::nullopt;
  }
  // Traditional order puts easting or longitude first at both ends, so the transforms take (x, y)
  // pairs in the order geometries store them.
  OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  SrsPtr wgs84 = from_epsg(4326);
  if (!wgs84) return std::nullopt;
  OSRSetAxisMappingStrategy(wgs84.get(), OAMS_TRADITIONAL_GIS_ORDER);

  ResolvedCrs out;
  // A geographic system that OSRIsSame rejects can still match when its normalized PROJ text
  // equals WGS 84's; a projected system that OSRIsSame rejects always keeps same_as_wgs84 false.
  if (OSRIsSame(srs.get(), wgs84.get()) == 1) {
    out.same_as_wgs84 = true;
  } else if (OSRIsGeographic(srs.get()) == 1) {
    auto mine = normalized_proj4(srs.get());
    out.same_as_wgs84 = mine && same_text(mine, normalized_proj4(wgs84.get()));
  }

  // Both directions are required; failing either gives none, so a returned ResolvedCrs never holds
  // a null transform.
  out.to_wgs84 = {OCTNewCoordinateTransformation(srs.get(), wgs84.get()), destroy_transform};
  if (!out.to_wgs84) return std::nullopt;
  out.from_wgs84 = {OCTNewCoordinateTransformation(wgs84.get(), srs.get()), destroy_transform};
  if (!out.from_wgs84) return std::nullopt;

  // Code precedence: the authority GDAL reports, then the trimmed code text unless it starts with
  // ':' (so " :123 " is refused), then "EPSG:" with the number when allowed; otherwise code stays
  // empty.
  const char* auth_name = OSRGetAuthorityName(srs.get(), nullptr);
  const char* auth_code = OSRGetAuthorityCode(srs.get(), nullptr);
  if (auth_name && auth_code && (*auth_name || *auth_code)) {
    out.code = std::string(auth_name) + ":" + auth_code;
  } else if (code_text && !trim(*code_text).empty() && !trim(*code_text).starts_with(":")) {
    out.code = trim(*code_text);
  } else if (allow_code && code > 0) {
    out.code = "EPSG:" + std::to_string(code);
  }

  // When GDAL gives no unit name or an empty one, the fallback is "degree" for geographic systems
  // and "metre" for the rest.
  out.geographic = OSRIsGeographic(srs.get()) == 1;
  char* unit = nullptr;
  if (out.geographic) {
    OSRGetAngularUnits(srs.get(), &unit);
    out.units = unit && *unit ? unit : "degree";
  } else {
    OSRGetLinearUnits(srs.get(), &unit);
    out.units = unit && *unit ? unit : "metre";
  }

  // Name precedence: the caller's trimmed name, then GDAL's, then the code, then "Unknown".
  if (name && !trim(*name).empty()) {
    out.name = trim(*name);
  } else if (const char* gdal_name = OSRGetName(srs.get()); gdal_name && *gdal_name) {
    out.name = gdal_name;
  } else if (out.code) {
    out.name = *out.code;
  } else {
    out.name = "Unknown";
  }
  return out;
}


namespace {

// Every geometry's coordinates through the system's transform in one batch.
std::vector<bool> move_geometries(const ResolvedCrs& crs, std::vector<geom::Geometry>& geometries) {
  // starts records where each geometry's coordinates begin in xs, plus one final end, so geometry
  // gi owns [starts[gi], starts[gi+1]); a point followed by a three-vertex line gives {0, 1, 4}.
  if (geometries.empty()) return {};
  std::vector<double> xs, ys;
  std::vector<std::size_t> starts;
  starts.reserve(geometries.size() + 1);
  for (const auto& g : geometries) {
    starts.push_back(xs.size());
    geom::for_each_coord(g, [&](const geom::Coord& c) {
      xs.push_back(c.x);
      ys.push_back(c.y);
    });
  }
  starts.push_back(xs.size());
  // With no coordinates at all there is nothing to move, and every geometry counts as usable.
  if (xs.empty()) return std::vector<bool>(geometries.size(), true);

  // The copies are transformed so that a geometry rejected below keeps its original values.
  std::vector<double> tx = xs, ty = ys;
  bool ok = transform_coords(crs.to_wgs84_handle(), tx, ty);
  std::vector<bool> flags(geometries.size(), false);
  for (std::size_t gi = 0; gi < geometries.size(); ++gi) {
    // A failed batch call marks every geometry unusable; otherwise one coordinate that fails
    // coordinate_usable rejects its whole geometry, and a geometry with no coordinates stays
    // usable.
    bool usable = ok;
    for (std::size_t i = starts[gi]; usable && i < starts[gi + 1]; ++i) {
      usable = coordinate_usable(tx[i]) && coordinate_usable(ty[i]);
    }
    if (!usable) continue;  // the geometry keeps its own coordinates
    std::size_t i = starts[gi];
    // Walks the coordinates in the same order as the gathering pass, so i stays aligned with tx
    // and ty.
    geom::for_each_coord(geometries[gi], [&](geom::Coord& c) {
      c.x = tx[i];
      c.y = ty[i];
      ++i;
    });
    flags[gi] = true;
  }
  return flags;
}


}  // namespace

Result<std::vector<bool>> transform_geometries_to_wgs84(const CrsTable& table, const LayerInfo& layer,
                                                        std::vector<geom::Geometry>& geometries) {
  // Layers already in WGS 84, or without an srs_id, need no move and are reported usable
  // throughout.
  if (layer.wgs84 || !layer.srs_id) return std::vector<bool>(geometries.size(), true);
  return table.with_crs(layer.srs_id, [&](const ResolvedCrs* crs) -> Result<std::vector<bool>> {
    // An srs_id missing from the table fails the whole batch instead of flagging each geometry.
    if (!crs) return fail(layer.table + " is in a coordinate system Ostramere could not resolve");
    return move_geometries(*crs, geometries);
  });
}

}  // namespace ostramere
