// Owning handles of GDAL objects, so every dataset and spatial reference a
// routine opens is closed on every path out of it.
#pragma once

#include <memory>

#include <type_traits>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace ostramere {

struct GdalDatasetCloser {
  void operator()(void* dataset) const {
    if (dataset) GDALClose(static_cast<GDALDatasetH>(dataset));
  }
};
// An open GDAL dataset; closed when the value ends.
using DatasetPtr = std::unique_ptr<void, GdalDatasetCloser>;
inline GDALDatasetH handle(const DatasetPtr& d) { return static_cast<GDALDatasetH>(d.get()); }

struct SrsReleaser {
  void operator()(void* srs) const {
    if (srs) OSRRelease(static_cast<OGRSpatialReferenceH>(srs));
  }
};
// A spatial reference of our own (created or cloned); released when it ends.
using SrsPtr = std::unique_ptr<void, SrsReleaser>;
inline OGRSpatialReferenceH handle(const SrsPtr& s) { return static_cast<OGRSpatialReferenceH>(s.get()); }

struct TransformDestroyer {
  void operator()(void* t) const {
    if (t) OCTDestroyCoordinateTransformation(static_cast<OGRCoordinateTransformationH>(t));
  }
};
using TransformPtr = std::unique_ptr<void, TransformDestroyer>;
inline OGRCoordinateTransformationH handle(const TransformPtr& t) {
  return static_cast<OGRCoordinateTransformationH>(t.get());
}

struct GeometryDestroyer {
  void operator()(OGRGeometryH g) const {
    if (g) OGR_G_DestroyGeometry(g);
  }
};
// A geometry of our own (created, cloned or the result of an operation).
using GeometryPtr = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GeometryDestroyer>;

}  // namespace ostramere
