// Coordinate systems resolved with GDAL (OSR), the CRS table every open
// GeoPackage keeps, and moving a layer's geometries to WGS 84.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ogr_srs_api.h>

#include "core/base/guarded.h"
#include "core/base/error.h"
#include "core/geom/geometry.h"
#include "core/gdal/transform.h"

namespace ostramere {

struct LayerInfo;


// A coordinate system with its two transformations, both in the traditional
// GIS axis order (x is easting or longitude). Owns the transformations.
struct ResolvedCrs {
  std::string name;
  std::string units;
  std::unique_ptr<void, void (*)(void*)> to_wgs84{nullptr, nullptr};
  std::unique_ptr<void, void (*)(void*)> from_wgs84{nullptr, nullptr};
  std::optional<std::string> code;
  bool geographic = false;
  bool same_as_wgs84 = false;

  OGRCoordinateTransformationH to_wgs84_handle() const {
    return static_cast<OGRCoordinateTransformationH>(to_wgs84.get());
  }
  OGRCoordinateTransformationH from_wgs84_handle() const {
    return static_cast<OGRCoordinateTransformationH>(from_wgs84.get());
  }
};

// A definition (WKT or anything GDAL's parser accepts; may be empty), whether
// an EPSG number may stand in, that number, an optional name and an optional
// code text, to a resolved system; none when GDAL is not available or the
// system or a transformation cannot be made. Never logs, never errs.
std::optional<ResolvedCrs> resolve_srs(std::string_view definition, bool allow_code, std::int64_t code,
                                       std::optional<std::string_view> name,
                                       std::optional<std::string_view> code_text);

// The same resolution as raster jobs call it: a raster's WKT, or an EPSG
// code when has_code is set.
inline std::optional<ResolvedCrs> clip_in_raster_crs(std::string_view wkt, bool has_code, std::int32_t code,
                                                     std::optional<std::string_view> name,
                                                     std::optional<std::string_view> code_text) {
  return resolve_srs(wkt, has_code, code, name, code_text);
}

// PROJ.4 text of a system split at white space, "+type=crs" dropped, joined
// by single blanks; none when GDAL cannot export it.
std::optional<std::string> normalized_proj4(OGRSpatialReferenceH srs);

// Both absent, or both present and equal byte for byte.
bool same_text(const std::optional<std::string>& a, const std::optional<std::string>& b);


// The CRS table of one GeoPackage: srs_id to its resolved system, filled
// while the catalogue is built. A system's transforms are not safe to share
// between threads, so every use runs under the table's own lock, which no
// caller ever holds itself.
class CrsTable {
 public:
  void add(std::int64_t srs_id, ResolvedCrs crs) {
    entries_.with([&](auto& entries) { entries.insert_or_assign(srs_id, std::move(crs)); });
  }
  void fill(std::map<std::int64_t, ResolvedCrs> entries) {
    entries_.with([&](auto& current) { current = std::move(entries); });
  }
  bool contains(std::int64_t srs_id) const {
    return entries_.with([&](const auto& entries) { return entries.contains(srs_id); });
  }
  bool empty() const {
    return entries_.with([](const auto& entries) { return entries.empty(); });
  }

  // Runs f with the resolved system of srs_id (nullptr when there is none or
  // no srs_id) under the table's lock and answers what f answers. f must not
  // keep the pointer.
  template <class F>
  auto with_crs(std::optional<std::int64_t> srs_id, F&& f) const {
    return entries_.with([&](const std::map<std::int64_t, ResolvedCrs>& entries) {
      const ResolvedCrs* crs = nullptr;
      if (srs_id) {
        auto it = entries.find(*srs_id);
        if (it != entries.end()) crs = &it->second;
      }
      return f(crs);
    });
  }

 private:
  Guarded<std::map<std::int64_t, ResolvedCrs>> entries_;
};

// Moves a layer's geometries to WGS 84 in place, all coordinates in one GDAL
// call; one flag per geometry (false: left as it was). Layers flagged wgs84
// or without srs_id are untouched. Holds the table's lock for the batch.
Result<std::vector<bool>> transform_geometries_to_wgs84(const CrsTable& table, const LayerInfo& layer,
                                                        std::vector<geom::Geometry>& geometries);

}  // namespace ostramere
