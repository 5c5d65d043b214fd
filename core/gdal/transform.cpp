#include "core/gdal/transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ostramere {

namespace {

// Owns a spatial reference handle.
struct SrsHandle {
  OGRSpatialReferenceH h = nullptr;
  ~SrsHandle() {
    if (h) OSRRelease(h);
  }
};

struct TransformHandle {
  OGRCoordinateTransformationH h = nullptr;
  ~TransformHandle() {
    if (h) OCTDestroyCoordinateTransformation(h);
  }
};

}  // namespace

bool coordinate_usable(double value) { return std::isfinite(value) && std::abs(value) < 1e10; }

std::optional<BoundingBox> transform_bounds(OGRCoordinateTransformationH transform, const BoundingBox& box) {
  constexpr int kSteps = 20;
  const auto [minx, miny, maxx, maxy] = box;
  std::vector<double> x, y;
  x.reserve(4 * (kSteps + 1));
  y.reserve(4 * (kSteps + 1));
  for (int j = 0; j <= kSteps; ++j) {
    double t = static_cast<double>(j) / kSteps;
    double xj = minx + t * (maxx - minx);
    double yj = miny + t * (maxy - miny);
    x.insert(x.end(), {xj, xj, minx, maxx});
    y.insert(y.end(), {miny, maxy, yj, yj});
  }
  if (!transform_coords(transform, x, y)) return std::nullopt;

  constexpr double inf = std::numeric_limits<double>::infinity();
  double lo_x = inf, lo_y = inf, hi_x = -inf, hi_y = -inf;
  bool any = false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!coordinate_usable(x[i]) || !coordinate_usable(y[i])) continue;
    any = true;
    lo_x = std::min(lo_x, x[i]);
    lo_y = std::min(lo_y, y[i]);
    hi_x = std::max(hi_x, x[i]);
    hi_y = std::max(hi_y, y[i]);
  }
  if (!any || hi_x < lo_x || hi_y < lo_y) return std::nullopt;
  return BoundingBox{lo_x, lo_y, hi_x, hi_y};
}

bool transform_coords(OGRCoordinateTransformationH transform, std::span<double> x, std::span<double> y) {
  if (x.size() != y.size() || transform == nullptr) return false;
  if (x.empty()) return true;
  if (x.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  std::vector<double> z(x.size(), 0.0);
  return OCTTransform(transform, static_cast<int>(x.size()), x.data(), y.data(), z.data()) != FALSE;
}

std::optional<BoundingBox> raster_bounds_wgs84(GDALDatasetH dataset, const std::array<double, 6>& gt, int width,
                                               int height) {
  OGRSpatialReferenceH own = dataset ? GDALGetSpatialRef(dataset) : nullptr;
  if (own == nullptr) return std::nullopt;
  SrsHandle source{OSRClone(own)};
  if (source.h == nullptr) return std::nullopt;
  SrsHandle wgs84{OSRNewSpatialReference(nullptr)};
  if (wgs84.h == nullptr || OSRImportFromEPSG(wgs84.h, 4326) != OGRERR_NONE) return std::nullopt;
  OSRSetAxisMappingStrategy(source.h, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(wgs84.h, OAMS_TRADITIONAL_GIS_ORDER);
  TransformHandle transform{OCTNewCoordinateTransformation(source.h, wgs84.h)};
  if (transform.h == nullptr) return std::nullopt;

  const double w = width, h = height;
  const std::array<std::array<double, 2>, 4> corners{{{0, 0}, {w, 0}, {0, h}, {w, h}}};
  std::array<double, 4> x{}, y{}, z{};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    auto [col, row] = corners[i];
    x[i] = gt[0] + col * gt[1] + row * gt[2];
    y[i] = gt[3] + col * gt[4] + row * gt[5];
  }
  if (!OCTTransform(transform.h, 4, x.data(), y.data(), z.data())) return std::nullopt;

  // Corners are kept when finite: a raster extent has no magnitude limit.
  std::optional<BoundingBox> out;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    if (!out) {
      out = BoundingBox{x[i], y[i], x[i], y[i]};
      continue;
    }
    (*out)[0] = std::min((*out)[0], x[i]);
    (*out)[1] = std::min((*out)[1], y[i]);
    (*out)[2] = std::max((*out)[2], x[i]);
    (*out)[3] = std::max((*out)[3], y[i]);
  }
  return out;
}

std::string wkt_name(std::string_view wkt) {
  auto first = wkt.find('"');
  if (first == std::string_view::npos) return wkt.empty() ? "Unknown" : std::string(wkt);
  auto second = wkt.find('"', first + 1);
  if (second == std::string_view::npos) return "Unknown";
  return std::string(wkt.substr(first + 1, second - first - 1));
}

}  // namespace ostramere
