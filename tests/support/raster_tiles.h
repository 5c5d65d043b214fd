// Reading PNG tiles back with GDAL, and the mean difference of two RGBA
// images where both are opaque.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace ostramere::testing {

struct RgbaImage {
  int width = 0, height = 0, bands = 0;
  std::vector<std::vector<unsigned char>> channels;  // one per band
};

// Throws std::runtime_error when GDAL cannot read the bytes or the file.
RgbaImage decode_image(const std::string& bytes);
RgbaImage read_image(const std::filesystem::path& file);

struct ImageComparison {
  double mean_difference = 0;  // over the colour channels of pixels opaque in both
  double alpha_agreement = 0;  // share of pixels whose opacity (alpha > 0) agrees
  std::size_t opaque_in_both = 0;
};
ImageComparison compare_rgba(const RgbaImage& a, const RgbaImage& b);

}  // namespace ostramere::testing
