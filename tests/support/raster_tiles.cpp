/*
 * Reads rasters back through GDAL into one byte plane per band, and compares two RGBA images.
 * decode_image mounts the bytes as a GDAL in-memory file and passes its name to read_image.
 * compare_rgba then scores how often the alphas agree and the mean colour difference over pixels
 * that are fully opaque in both.
 */
#include "tests/support/raster_tiles.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <cpl_vsi.h>
#include <gdal.h>

#include "core/base/uuid.h"
#include "core/gdal/gdal_handles.h"

namespace ostramere::testing {

RgbaImage read_image(const std::filesystem::path& file) {
  DatasetPtr ds(GDALOpen(file.c_str(), GA_ReadOnly));
  if (!ds) throw std::runtime_error("GDAL cannot read " + file.string());
  RgbaImage img;
  img.width = GDALGetRasterXSize(handle(ds));
  img.height = GDALGetRasterYSize(handle(ds));
  img.bands = GDALGetRasterCount(handle(ds));
  for (int b = 1; b <= img.bands; ++b) {
    // Each band is read as GDT_Byte into a packed width × height buffer, so GDAL converts wider
    // sample types. Zero pixel and line spacing mean tightly packed rows.
    std::vector<unsigned char> data(static_cast<std::size_t>(img.width) * img.height);
    if (GDALRasterIO(GDALGetRasterBand(handle(ds), b), GF_Read, 0, 0, img.width, img.height, data.data(), img.width,
                     img.height, GDT_Byte, 0, 0) != CE_None) {
      throw std::runtime_error("GDAL cannot read band of " + file.string());
    }
    img.channels.push_back(std::move(data));
  }
  return img;
}

RgbaImage decode_image(const std::string& bytes) {
  // The UUID in the name keeps concurrent decodes from sharing one /vsimem file.
  const std::string name = "/vsimem/test-image-" + new_uuid_v4();
  // With FALSE, GDAL does not take ownership of the buffer, so `bytes` must stay alive until the
  // read ends. The handle is closed at once, but the file stays registered until VSIUnlink.
  VSILFILE* f = VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                     bytes.size(), FALSE);
  if (!f) throw std::runtime_error("VSIFileFromMemBuffer failed");
  VSIFCloseL(f);
  // The memory file is unlinked on both the success path and the throwing path.
  try {
    auto img = read_image(name);
    VSIUnlink(name.c_str());
    return img;
  } catch (...) {
    VSIUnlink(name.c_str());
    throw;
  }
}

ImageComparison compare_rgba(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.bands != 4 || b.bands != 4) {
    throw std::runtime_error("images differ in size or are not RGBA");
  }
  ImageComparison out;
  const std::size_t n = static_cast<std::size_t>(a.width) * a.height;
  std::size_t agree = 0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Agreement counts any alpha above zero as opaque, but colours are compared only where both
    // alphas are 255. Partly transparent pixels therefore count toward agreement only.
    const bool oa = a.channels[3][i] > 0, ob = b.channels[3][i] > 0;
    if (oa == ob) ++agree;
    if (a.channels[3][i] == 255 && b.channels[3][i] == 255) {
      ++out.opaque_in_both;
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.channels[c][i]) - int(b.channels[c][i]));
    }
  }
  out.alpha_agreement = static_cast<double>(agree) / static_cast<double>(n);
  // This is the mean per colour channel. For example, two pixels opaque in both with summed
  // differences of 12 give 12 / (3 × 2) = 2. When no pixel is opaque in both, the result is 0.
  out.mean_difference = out.opaque_in_both ? sum / (3.0 * static_cast<double>(out.opaque_in_both)) : 0;
  return out;
}

}  // namespace ostramere::testing
