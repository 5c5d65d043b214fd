// Raster views: how a raster file becomes a map layer. A GeoTIFF view (any
// georeferenced raster GDAL reads) keeps an 8-bit view VRT, and later its
// pyramid, in a view folder named by the source's fingerprint, and warps the
// view VRT to Web Mercator in memory at the raster's native zoom; tiles are
// rendered from that by a pool of readers. An MBTiles view serves the
// file's stored raster tiles.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gdal.h>

#include "core/base/error.h"
#include "core/base/guarded.h"
#include "core/base/lru.h"
#include "core/json/typed_write.h"
#include "core/raster/raster_inspect.h"
#include "core/raster/reader_pool.h"
#include "core/raster/view_folder.h"

namespace ostramere {

enum class RasterKind { GeoTiff, Mbtiles };

struct RasterInfo {
  std::string id;
  std::string path;  // as given
  RasterKind kind = RasterKind::GeoTiff;
  std::string name;
  std::uint64_t file_size = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t band_count = 0;
  std::string data_type;
  std::string crs_name;
  std::optional<double> resolution_m;
  std::array<double, 4> bounds{};  // west, south, east, north
  std::uint32_t min_zoom = 0;
  std::uint32_t max_zoom = 0;
  std::uint32_t native_zoom = 0;
  bool ready = false;
  std::optional<std::uint64_t> tile_count;
  std::optional<std::string> tile_format;
  std::vector<std::string> warnings;
};

struct TileKey {
  std::uint32_t z, x, y;
  bool operator==(const TileKey&) const = default;
};
struct TileKeyHash {
  std::size_t operator()(const TileKey& k) const {
    return (static_cast<std::size_t>(k.z) << 58) ^ (static_cast<std::size_t>(k.x) << 29) ^ k.y;
  }
};
using RasterTileCache = LruMap<TileKey, std::shared_ptr<const std::string>, TileKeyHash>;
inline constexpr std::size_t kRasterTileCacheSize = 1024;

// One open view, shared by the registry, tile requests and pyramid builds;
// it ends with its last holder. Everything but the readiness is fixed at
// creation.
struct RasterView {
  RasterView() = default;
  // Retires the readers, gives the view folder back (the last view of a
  // folder without a pyramid removes "view.vrt") and drops the in-memory
  // warped VRT.
  ~RasterView();
  RasterView(const RasterView&) = delete;
  RasterView& operator=(const RasterView&) = delete;

  std::optional<RasterInspection> inspection;  // GeoTIFF views only
  std::string id;
  std::string path;                 // as given
  std::filesystem::path source;     // the checked path the view works on
  std::filesystem::path view_dir;   // GeoTIFF views only
  std::filesystem::path view_vrt;   // GeoTIFF views only
  std::optional<std::string> warped_vrt;  // "/vsimem/..."; GeoTIFF views only
  Guarded<RasterInfo> info;
  std::array<double, 4> warp_extent{};      // xmin, ymin, xmax, ymax in metres
  double warp_resolution = 0;               // metres per pixel
  std::array<double, 4> mercator_bounds{};  // of the source, in metres
  ReaderPool readers;
  Guarded<RasterTileCache> tile_cache{RasterTileCache(kRasterTileCacheSize)};
  std::mutex build_lock;
  bool is_mbtiles = false;
  std::atomic<bool> ready{false};
  std::unique_ptr<ViewFolderUse> folder_use;  // GeoTIFF views only
};

RasterInfo raster_info_snapshot(const RasterView& view);

// Opens a view of `source` (a path already checked by the caller) inside
// `rasters_folder` (the "rasters" folder of the app cache folder); `path` is
// the path as the user gave it. Needs a successful GDAL set-up. A failed open
// leaves no "view.vrt" of its own behind.
Result<std::shared_ptr<RasterView>> open_raster_view(const std::string& path, const std::filesystem::path& source,
                                                     const std::filesystem::path& rasters_folder);

// GDAL's warp utility from one open dataset into a VRT at `destination`,
// with the arguments exactly as on gdalwarp's command line.
Result<DatasetPtr> warp_to_vrt(const std::string& destination, GDALDatasetH source,
                               const std::vector<std::string>& args);

// Factors 2, 4, 8, ... down to the first level whose longer side is at most
// 512 pixels; none when the raster's longer side is at most 1025.
std::vector<std::uint64_t> overview_factors(std::uint64_t width, std::uint64_t height);

// True when `count` is 0, or the view VRT opens and its band 1 has at least
// `count` overviews (GDAL finds "view.vrt.ovr" beside it).
bool pyramid_is_complete(const std::filesystem::path& view_vrt, std::size_t count);

// The pyramid file beside a view VRT.
std::filesystem::path pyramid_path(const std::filesystem::path& view_vrt);

}  // namespace ostramere

template <>
struct ostramere::json::EnumSpec<ostramere::RasterKind> {
  using E = ostramere::RasterKind;
  static constexpr std::array<std::pair<std::string_view, E>, 2> variants{
      {{"geotiff", E::GeoTiff}, {"mbtiles", E::Mbtiles}}};
};

template <>
struct ostramere::json::RecordSpec<ostramere::RasterInfo> {
  using R = ostramere::RasterInfo;
  static constexpr std::string_view name = "RasterInfo";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::id>("id"),
      field<&R::path>("path"),
      field<&R::kind>("kind"),
      field<&R::name>("name"),
      field<&R::file_size>("file_size"),
      field<&R::width>("width"),
      field<&R::height>("height"),
      field<&R::band_count>("band_count"),
      field<&R::data_type>("data_type"),
      field<&R::crs_name>("crs_name"),
      field<&R::resolution_m>("resolution_m"),
      field<&R::bounds>("bounds"),
      field<&R::min_zoom>("min_zoom"),
      field<&R::max_zoom>("max_zoom"),
      field<&R::native_zoom>("native_zoom"),
      field<&R::ready>("ready"),
      field<&R::tile_count>("tile_count"),
      field<&R::tile_format>("tile_format"),
      field<&R::warnings>("warnings"),
  });
};
