#include "core/base/text.h"
#include "core/raster/raster_tile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <cpl_string.h>
#include <cpl_vsi.h>

#include "core/base/uuid.h"
#include "core/gdal/gdal_handles.h"
#include "core/gdal/gdal_steps.h"
#include "core/gdal/gdal_util.h"

namespace ostramere {

namespace {

constexpr int kTile = 256;

// Halves away from zero; NaN counts as 0. The range is capped first so a
// wild window never becomes an undefined integer conversion.
std::int64_t round_pixel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::round(std::clamp(v, -1e15, 1e15)));
}

std::string last_gdal_error() { return utf8_lossy(CPLGetLastErrorMsg()); }

// Where the clipped window lands in the tile and how large it is drawn.
struct Placement {
  std::int64_t c0, r0, c1, r1;  // window in warped-VRT pixels
  int dx0, dy0, dw, dh;         // block in tile pixels
};

std::optional<Placement> place_window(std::int64_t width, std::int64_t height, double origin_x, double origin_y,
                                      double resolution, const std::array<double, 4>& b) {
  const std::int64_t col0 = round_pixel((b[0] - origin_x) / resolution);
  const std::int64_t col1 = round_pixel((b[2] - origin_x) / resolution);
  const std::int64_t row0 = round_pixel((origin_y - b[3]) / resolution);
  const std::int64_t row1 = round_pixel((origin_y - b[1]) / resolution);
  Placement p{};
  p.c0 = std::max<std::int64_t>(col0, 0);
  p.c1 = std::min(col1, width);
  p.r0 = std::max<std::int64_t>(row0, 0);
  p.r1 = std::min(row1, height);
  if (p.c1 <= p.c0 || p.r1 <= p.r0) return std::nullopt;
  const double sx = col1 - col0 < 2 ? 1.0 : static_cast<double>(col1 - col0);
  const double sy = row1 - row0 < 2 ? 1.0 : static_cast<double>(row1 - row0);
  auto to_tile = [](double v) { return std::max<std::int64_t>(round_pixel(v * kTile), 0); };
  const std::int64_t dx0 = to_tile(static_cast<double>(p.c0 - col0) / sx);
  const std::int64_t dx1 = to_tile(static_cast<double>(p.c1 - col0) / sx);
  const std::int64_t dy0 = to_tile(static_cast<double>(p.r0 - row0) / sy);
  const std::int64_t dy1 = to_tile(static_cast<double>(p.r1 - row0) / sy);
  // A start beyond the tile draws nothing visible; keep it inside so the
  // arithmetic below stays small.
  p.dx0 = static_cast<int>(std::min<std::int64_t>(dx0, kTile));
  p.dy0 = static_cast<int>(std::min<std::int64_t>(dy0, kTile));
  p.dw = static_cast<int>(std::max<std::int64_t>(std::min<std::int64_t>(dx1, kTile) - p.dx0, 1));
  p.dh = static_cast<int>(std::max<std::int64_t>(std::min<std::int64_t>(dy1, kTile) - p.dy0, 1));
  return p;
}

Result<std::string> encode_png(const std::vector<std::uint8_t>& rgba) {
  GDALDriverH mem = GDALGetDriverByName("MEM");
  GDALDriverH png = GDALGetDriverByName("PNG");
  if (!mem || !png) return fail(last_gdal_error());
  DatasetPtr ds(GDALCreate(mem, "", kTile, kTile, 4, GDT_Byte, nullptr));
  if (!ds) return fail(last_gdal_error());
  for (int band = 1; band <= 4; ++band) {
    GDALRasterBandH h = GDALGetRasterBand(handle(ds), band);
    // The channels are interleaved: pixel stride 4, line stride 4 x 256.
    if (!h || GDALRasterIO(h, GF_Write, 0, 0, kTile, kTile, const_cast<std::uint8_t*>(rgba.data()) + (band - 1),
                           kTile, kTile, GDT_Byte, 4, 4 * kTile) != CE_None) {
      return fail(last_gdal_error());
    }
  }
  const std::string name = "/vsimem/ostramere-tile-" + new_uuid_v4() + ".png";
  VsimemFile guard(name);
  char* options[] = {const_cast<char*>("ZLEVEL=1"), nullptr};
  DatasetPtr out(GDALCreateCopy(png, name.c_str(), handle(ds), FALSE, options, nullptr, nullptr));
  if (!out) return fail("PNG encode: " + last_gdal_error());
  out.reset();
  vsi_l_offset length = 0;
  GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, TRUE);
  if (!bytes) return fail(last_gdal_error());
  std::string result(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  VSIFree(bytes);
  return result;
}

// The channels of the block read (one buffer per band, dw x dh each) drawn
// into a transparent tile at (dx0, dy0) and encoded; no tile when an alpha
// band says nothing of it is there.
Result<std::optional<std::string>> draw_tile(const std::vector<std::vector<std::uint8_t>>& bands,
                                             const Placement& p) {
  const std::size_t n = bands.size();
  const bool has_alpha = n == 2 || n >= 4;
  const auto& grey_or_red = bands[0];
  const auto& green = n >= 3 ? bands[1] : bands[0];
  const auto& blue = n >= 3 ? bands[2] : bands[0];
  const std::vector<std::uint8_t>* alpha = n == 2 ? &bands[1] : n >= 4 ? &bands[3] : nullptr;
  if (has_alpha && std::ranges::all_of(*alpha, [](std::uint8_t a) { return a == 0; })) {
    return std::optional<std::string>();
  }

  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kTile) * kTile * 4, 0);
  for (int row = 0; row < p.dh && p.dy0 + row < kTile; ++row) {
    for (int col = 0; col < p.dw && p.dx0 + col < kTile; ++col) {
      const std::size_t src = static_cast<std::size_t>(row) * p.dw + col;
      std::uint8_t* dst = &rgba[(static_cast<std::size_t>(p.dy0 + row) * kTile + (p.dx0 + col)) * 4];
      dst[0] = grey_or_red[src];
      dst[1] = green[src];
      dst[2] = blue[src];
      dst[3] = alpha ? (*alpha)[src] : 255;
    }
  }
  OST_TRY(std::string png, encode_png(rgba));
  return std::optional<std::string>(std::move(png));
}

// How many warped-VRT pixels the coarsest level GDAL holds for it (the
// levels it derives from the view VRT's pyramid) puts in one of its own.
double coarsest_level_factor(GDALDatasetH warped) {
  GDALRasterBandH band = GDALGetRasterBand(warped, 1);
  const int count = band ? GDALGetOverviewCount(band) : 0;
  GDALRasterBandH coarsest = count > 0 ? GDALGetOverview(band, count - 1) : nullptr;
  if (coarsest == nullptr || GDALGetRasterBandXSize(coarsest) <= 0) return 1.0;
  return static_cast<double>(GDALGetRasterXSize(warped)) / GDALGetRasterBandXSize(coarsest);
}

// The tile warped from the view VRT at its own 256 x 256 pixels, the same
// warp as the warped VRT's: GDAL reads the source at the pyramid level
// nearest the tile, or the source itself, which for a view without a
// pyramid is at most 4096 pixels a side.
Result<std::optional<std::string>> warp_tile(const std::string& view_vrt, const std::array<double, 4>& bounds) {
  ErrorCapture capture;
  CPLErrorReset();
  DatasetPtr source(GDALOpenEx(view_vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!source) return fail("tile read: " + prefer_gdal_message(capture, last_gdal_error()));
  std::vector<std::string> args{"-of", "MEM", "-t_srs", "EPSG:3857", "-te"};
  for (auto& n : numbers_to_args(bounds)) args.push_back(std::move(n));
  for (const char* a : {"-ts", "256", "256", "-r", "bilinear", "-dstalpha"}) args.emplace_back(a);
  auto tile = warp_step("", handle(source), args);
  if (!tile) return fail("tile read: " + prefer_gdal_message(capture, tile.error()));
  const int n = GDALGetRasterCount(handle(*tile));
  if (n <= 0) return fail("warped VRT has no bands");
  const Placement whole{0, 0, kTile, kTile, 0, 0, kTile, kTile};
  std::vector<std::vector<std::uint8_t>> bands(static_cast<std::size_t>(n),
                                               std::vector<std::uint8_t>(static_cast<std::size_t>(kTile) * kTile));
  for (int i = 1; i <= n; ++i) {
    GDALRasterBandH band = GDALGetRasterBand(handle(*tile), i);
    if (!band || GDALRasterIO(band, GF_Read, 0, 0, kTile, kTile, bands[static_cast<std::size_t>(i - 1)].data(), kTile,
                              kTile, GDT_Byte, 0, 0) != CE_None) {
      return fail("tile read: " + prefer_gdal_message(capture, last_gdal_error()));
    }
  }
  return draw_tile(bands, whole);
}

}  // namespace

Result<std::optional<std::string>> render_raster_tile(GDALDatasetH warped, double origin_x, double origin_y,
                                                      double resolution, const std::array<double, 4>& bounds,
                                                      const std::string& view_vrt) {
  const std::int64_t width = GDALGetRasterXSize(warped);
  const std::int64_t height = GDALGetRasterYSize(warped);
  auto place = place_window(width, height, origin_x, origin_y, resolution, bounds);
  if (!place) return std::optional<std::string>();
  const int n = GDALGetRasterCount(warped);
  if (n <= 0) return fail("warped VRT has no bands");
  // Read through the warped VRT, a tile coarser than its coarsest level by
  // more than one zoom would cover thousands of its pixels for each of the
  // tile's own (at zoom 0, gigabytes for a raster of a few hundred pixels).
  const double tile_factor = std::max(bounds[2] - bounds[0], bounds[3] - bounds[1]) / resolution / kTile;
  if (tile_factor > 2 * coarsest_level_factor(warped)) return warp_tile(view_vrt, bounds);

  ErrorCapture capture;
  const auto& p = *place;
  const std::size_t block = static_cast<std::size_t>(p.dw) * static_cast<std::size_t>(p.dh);
  std::vector<std::vector<std::uint8_t>> bands(static_cast<std::size_t>(n), std::vector<std::uint8_t>(block));
  for (int i = 1; i <= n; ++i) {
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = (i == n && n != 3) ? GRIORA_Average : GRIORA_Bilinear;
    GDALRasterBandH band = GDALGetRasterBand(warped, i);
    CPLErrorReset();
    if (!band || GDALRasterIOEx(band, GF_Read, static_cast<int>(p.c0), static_cast<int>(p.r0),
                                static_cast<int>(p.c1 - p.c0), static_cast<int>(p.r1 - p.r0),
                                bands[static_cast<std::size_t>(i - 1)].data(), p.dw, p.dh, GDT_Byte, 0, 0,
                                &extra) != CE_None) {
      return fail("tile read: " + prefer_gdal_message(capture, last_gdal_error()));
    }
  }
  return draw_tile(bands, p);
}

}  // namespace ostramere
