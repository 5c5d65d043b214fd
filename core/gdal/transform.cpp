#include "core/gdal/transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace ostramere {

namespace {

// Owns a spatial reference handle.
struct SrsHandle {
  OGRSpatialReferenceH h = nullptr;
  SrsHandle() = default;
  explicit SrsHandle(OGRSpatialReferenceH handle) : h(handle) {}
  SrsHandle(SrsHandle&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
  SrsHandle& operator=(SrsHandle&&) = delete;
  ~SrsHandle() {
    if (h) OSRRelease(h);
  }
};

struct TransformHandle {
  OGRCoordinateTransformationH h = nullptr;
  TransformHandle() = default;
  explicit TransformHandle(OGRCoordinateTransformationH handle) : h(handle) {}
  TransformHandle(TransformHandle&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
  TransformHandle& operator=(TransformHandle&&) = delete;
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

namespace {

struct RasterTransforms {
  SrsHandle source;
  SrsHandle wgs84;
  TransformHandle forward;
  TransformHandle inverse;
};

std::optional<RasterTransforms> raster_transforms(GDALDatasetH dataset) {
  OGRSpatialReferenceH own = dataset ? GDALGetSpatialRef(dataset) : nullptr;
  if (own == nullptr) return std::nullopt;
  RasterTransforms t;
  t.source.h = OSRClone(own);
  if (t.source.h == nullptr) return std::nullopt;
  t.wgs84.h = OSRNewSpatialReference(nullptr);
  if (t.wgs84.h == nullptr || OSRImportFromEPSG(t.wgs84.h, 4326) != OGRERR_NONE) return std::nullopt;
  OSRSetAxisMappingStrategy(t.source.h, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(t.wgs84.h, OAMS_TRADITIONAL_GIS_ORDER);
  t.forward.h = OCTNewCoordinateTransformation(t.source.h, t.wgs84.h);
  if (t.forward.h == nullptr) return std::nullopt;
  t.inverse.h = OCTNewCoordinateTransformation(t.wgs84.h, t.source.h);
  return t;
}

// Transforms in place; points that fail become infinite (the others are
// kept: one point outside a projection's domain must not lose the rest).
void transform_points(OGRCoordinateTransformationH transform, std::vector<double>& x, std::vector<double>& y) {
  std::vector<double> z(x.size(), 0.0);
  std::vector<int> ok(x.size(), 0);
  if (x.empty() || x.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
  OCTTransformEx(transform, static_cast<int>(x.size()), x.data(), y.data(), z.data(), ok.data());
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!ok[i]) x[i] = y[i] = std::numeric_limits<double>::infinity();
  }
}

// Whether a WGS 84 position lies on the raster, through the inverse of the
// transform and of the geotransform.
bool position_on_raster(const RasterTransforms& t, const std::array<double, 6>& gt, int width, int height, double lon,
                        double lat) {
  if (t.inverse.h == nullptr) return false;
  std::vector<double> x{lon}, y{lat};
  transform_points(t.inverse.h, x, y);
  if (!std::isfinite(x[0]) || !std::isfinite(y[0])) return false;
  double det = gt[1] * gt[5] - gt[2] * gt[4];
  if (det == 0 || !std::isfinite(det)) return false;
  double dx = x[0] - gt[0], dy = y[0] - gt[3];
  double col = (gt[5] * dx - gt[2] * dy) / det;
  double row = (gt[1] * dy - gt[4] * dx) / det;
  return col >= 0 && col <= width && row >= 0 && row <= height;
}

// A pole lies inside the raster when it and a ring of points a hundred
// metres around it do: a geographic raster whose rows run past 90 degrees
// holds the point (0, 90) without holding the pole's other longitudes.
bool pole_inside(const RasterTransforms& t, const std::array<double, 6>& gt, int width, int height, double pole) {
  if (!position_on_raster(t, gt, width, height, 0.0, pole)) return false;
  const double ring = pole > 0 ? 89.999 : -89.999;
  for (double lon : {-180.0, -90.0, 0.0, 90.0}) {
    if (!position_on_raster(t, gt, width, height, lon, ring)) return false;
  }
  return true;
}

// PROJ answers longitudes within [-180, 180], so an edge a hair past the
// antimeridian comes back at the far end of the range. A raster is one
// piece: each longitude is taken within half a turn of the raster's centre.
double unwrap_longitude(double lon, double centre) { return lon + 360.0 * std::round((centre - lon) / 360.0); }

}  // namespace

BoundingBox within_the_globe(BoundingBox box) {
  auto& [west, south, east, north] = box;
  if (east - west >= 360.0) {
    west = -180.0;
    east = 180.0;
  } else {
    const double middle = (west + east) / 2;
    const double shift = middle > 180.0 ? -360.0 : middle < -180.0 ? 360.0 : 0.0;
    west = std::max(west + shift, -180.0);
    east = std::min(east + shift, 180.0);
  }
  south = std::clamp(south, -90.0, 90.0);
  north = std::clamp(north, -90.0, 90.0);
  return box;
}

std::optional<BoundingBox> raster_extent_wgs84(GDALDatasetH dataset, const std::array<double, 6>& gt, int width,
                                               int height) {
  auto t = raster_transforms(dataset);
  if (!t) return std::nullopt;
  // The whole edge, not the corners: a rotated, polar or world-wide raster
  // reaches its extremes between them (or wraps at the antimeridian there).
  constexpr int kSteps = 100;
  const double w = width, h = height;
  std::vector<double> x, y;
  x.reserve(4 * (kSteps + 1) + 1);
  y.reserve(4 * (kSteps + 1) + 1);
  for (int j = 0; j <= kSteps; ++j) {
    double f = static_cast<double>(j) / kSteps;
    for (auto [col, row] : {std::pair{f * w, 0.0}, std::pair{f * w, h}, std::pair{0.0, f * h}, std::pair{w, f * h}}) {
      x.push_back(gt[0] + col * gt[1] + row * gt[2]);
      y.push_back(gt[3] + col * gt[4] + row * gt[5]);
    }
  }
  // The centre last: the longitude the edge is unwrapped around.
  x.push_back(gt[0] + w / 2 * gt[1] + h / 2 * gt[2]);
  y.push_back(gt[3] + w / 2 * gt[4] + h / 2 * gt[5]);
  transform_points(t->forward.h, x, y);
  const double centre = std::isfinite(x.back()) ? x.back() : 0.0;
  x.pop_back();
  y.pop_back();

  // Points are kept when finite: a raster extent has no magnitude limit.
  std::optional<BoundingBox> out;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    const double lon = unwrap_longitude(x[i], centre);
    if (!out) {
      out = BoundingBox{lon, y[i], lon, y[i]};
      continue;
    }
    (*out)[0] = std::min((*out)[0], lon);
    (*out)[1] = std::min((*out)[1], y[i]);
    (*out)[2] = std::max((*out)[2], lon);
    (*out)[3] = std::max((*out)[3], y[i]);
  }
  if (!out) return out;
  // A pole inside the raster is its northern or southern limit, and then
  // every longitude is on it.
  for (double pole : {90.0, -90.0}) {
    if (!pole_inside(*t, gt, width, height, pole)) continue;
    if (pole > 0) (*out)[3] = 90.0;
    else (*out)[1] = -90.0;
    (*out)[0] = -180.0;
    (*out)[2] = 180.0;
  }
  return out;
}

std::optional<BoundingBox> raster_bounds_wgs84(GDALDatasetH dataset, const std::array<double, 6>& gt, int width,
                                               int height) {
  auto extent = raster_extent_wgs84(dataset, gt, width, height);
  if (!extent) return extent;
  return within_the_globe(*extent);
}

std::optional<CentrePixel> raster_centre_pixel(GDALDatasetH dataset, const std::array<double, 6>& gt, int width,
                                               int height) {
  auto t = raster_transforms(dataset);
  if (!t || width <= 0 || height <= 0) return std::nullopt;
  const double col = width / 2.0, row = height / 2.0;
  std::vector<double> x{gt[0] + col * gt[1] + row * gt[2], gt[0] + (col + 1) * gt[1] + row * gt[2]};
  std::vector<double> y{gt[3] + col * gt[4] + row * gt[5], gt[3] + (col + 1) * gt[4] + row * gt[5]};
  transform_points(t->forward.h, x, y);
  for (std::size_t i = 0; i < 2; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return std::nullopt;
  }
  // Haversine on the sphere of the Web Mercator scheme's constants.
  constexpr double kRadius = 6378137.0;
  constexpr double kRad = 0.017453292519943295;
  double p1 = y[0] * kRad, p2 = y[1] * kRad;
  double dp = p2 - p1, dl = (x[1] - x[0]) * kRad;
  double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  double metres = 2 * kRadius * std::asin(std::min(1.0, std::sqrt(a)));
  if (!(metres > 0) || !std::isfinite(metres)) return std::nullopt;
  return CentrePixel{metres, y[0]};
}

std::string wkt_name(std::string_view wkt) {
  auto first = wkt.find('"');
  if (first == std::string_view::npos) return wkt.empty() ? "Unknown" : std::string(wkt);
  auto second = wkt.find('"', first + 1);
  if (second == std::string_view::npos) return "Unknown";
  return std::string(wkt.substr(first + 1, second - first - 1));
}

}  // namespace ostramere
