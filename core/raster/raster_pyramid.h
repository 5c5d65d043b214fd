// The pyramid of a raster view: external overviews of its view VRT
// ("view.vrt.ovr"), built once and kept in the view folder for later opens
// of the same unchanged file. One build runs at a time in the process; a
// second request for the same view waits and then finds it ready, and a
// view of the same file takes the pyramid another view just built.
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/error.h"
#include "core/raster/raster_view.h"

namespace ostramere {

// How a build reports: GDAL's fraction (clamped to 0..1) while it builds,
// and the end once the view is ready.
struct PyramidProgress {
  std::function<void(double)> fraction;
  std::function<void()> finished;
};

// Builds the view's pyramid unless it is ready; answers the view's info
// afterwards. Fails with "Building the pyramid failed: {}" (GDAL's first
// message, or its error text); the view then stays not ready.
Result<RasterInfo> build_raster_pyramid(RasterView& view, const PyramidProgress& progress);

// The six overview creation options for the current thread: JPEG in YCbCr
// for a plain 3-band view whose source has no no-data value, else ZSTD.
// Set while the value lives, unset again when it ends.
class OverviewOptionsGuard {
 public:
  explicit OverviewOptionsGuard(bool jpeg);
  ~OverviewOptionsGuard();
  OverviewOptionsGuard(const OverviewOptionsGuard&) = delete;
  OverviewOptionsGuard& operator=(const OverviewOptionsGuard&) = delete;
};

}  // namespace ostramere
