// Build-time tool: writes the map's label glyphs as signed-distance-field
// ranges in the renderer's glyph protobuf format, one file per range of 256
// code points, so the page needs no font server.
//
//   ostramere-glyph-pbf <font.ttf> <fontstack name> <output folder> <last range start>
//
// Glyphs are rendered at 24 px with a 3 px buffer (the renderer's own
// size); the distance field reaches 8 px with the edge at 192.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <protozero/pbf_writer.hpp>

namespace fs = std::filesystem;

namespace {

constexpr int kSize = 24;
constexpr int kBuffer = 3;
constexpr double kRadius = 8.0;
// Shifts the edge so that inside pixels get the higher bytes: d = -2 px gives 255, and d = 6 px or
// more gives 0.
constexpr double kCutoff = 0.25;
// Marks a pixel with no source yet in the distance transform.
constexpr double kInf = 1e20;

// One dimension of the squared Euclidean distance transform (Felzenszwalb
// and Huttenlocher), in place over `grid` with the given offset and stride.
void edt_1d(std::vector<double>& grid, int offset, int stride, int length, std::vector<double>& f,
            std::vector<double>& z, std::vector<int>& v) {
  // v holds the vertices of the parabolas in the lower envelope, and z holds the boundaries
  // between neighbouring ones.
  v[0] = 0;
  z[0] = -kInf;
  z[1] = kInf;
  for (int q = 0; q < length; ++q) f[q] = grid[offset + q * stride];
  for (int q = 1, k = 0; q < length; ++q) {
    double s;
    do {
      const int r = v[k];
      // Where the parabola rooted at q crosses the one rooted at r.
      s = (f[q] - f[r] + q * q - r * r) / (q - r) / 2;
    } while (s <= z[k] && --k > -1);
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kInf;
  }
  for (int q = 0, k = 0; q < length; ++q) {
    while (z[k + 1] < q) ++k;
    const int r = v[k];
    grid[offset + q * stride] = f[r] + (q - r) * (q - r);
  }
}

void edt(std::vector<double>& grid, int width, int height) {
  const int n = std::max(width, height);
  // z needs one slot more than v, since z[k + 1] is written as the sentinel.
  std::vector<double> f(n), z(n + 1);
  std::vector<int> v(n);
  for (int x = 0; x < width; ++x) edt_1d(grid, x, width, height, f, z, v);
  // A column pass followed by a row pass yields the full 2-D squared distance.
  for (int y = 0; y < height; ++y) edt_1d(grid, y * width, 1, width, f, z, v);
}

// The distance field of a coverage bitmap, padded by the buffer on each side.
std::string sdf(const FT_Bitmap& bm) {
  const int w = static_cast<int>(bm.width) + 2 * kBuffer;
  const int h = static_cast<int>(bm.rows) + 2 * kBuffer;
  // outer holds squared distance to ink and inner squared distance to background; padding pixels
  // stay background.
  std::vector<double> outer(static_cast<std::size_t>(w) * h, kInf);
  std::vector<double> inner(static_cast<std::size_t>(w) * h, 0.0);
  for (unsigned y = 0; y < bm.rows; ++y) {
    for (unsigned x = 0; x < bm.width; ++x) {
      // Rows are |pitch| bytes apart, which can be more than the width.
      const double a = bm.buffer[y * static_cast<unsigned>(std::abs(bm.pitch)) + x] / 255.0;
      if (a == 0) continue;
      const std::size_t j = (y + kBuffer) * static_cast<std::size_t>(w) + x + kBuffer;
      if (a == 1) {
        outer[j] = 0;
        inner[j] = kInf;
      } else {
        // Partial coverage becomes a sub-pixel offset from half coverage: a = 0.25 gives d = 0.25,
        // so outer gets 0.0625 and inner 0.
        const double d = 0.5 - a;
        outer[j] = d > 0 ? d * d : 0;
        inner[j] = d < 0 ? d * d : 0;
      }
    }
  }
  edt(outer, w, h);
  edt(inner, w, h);
  std::string out(static_cast<std::size_t>(w) * h, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Positive outside the glyph, negative inside.
    const double d = std::sqrt(outer[i]) - std::sqrt(inner[i]);
    const double value = std::round(255 - 255 * (d / kRadius + kCutoff));
    out[i] = static_cast<char>(static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)));
  }
  return out;
}

std::string range_pbf(FT_Face face, const std::string& stack, unsigned start) {
  const unsigned end = start + 255;
  std::string data;
  protozero::pbf_writer glyphs(data);
  // Field 1 is the fontstack message holding the name (1), the range (2) and the glyphs (3); each
  // nested writer closes its message when it goes out of scope.
  protozero::pbf_writer fontstack(glyphs, 1);
  fontstack.add_string(1, stack);
  fontstack.add_string(2, std::to_string(start) + "-" + std::to_string(end));
  // FreeType metrics are 26.6 fixed point, so shifting by 6 gives whole pixels.
  const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  for (unsigned cp = start; cp <= end; ++cp) {
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    // Index 0 means the font has no glyph for cp, so nothing is written for it.
    if (index == 0) continue;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    protozero::pbf_writer glyph(fontstack, 3);
    glyph.add_uint32(1, cp);
    // Blank glyphs such as a space carry no bitmap but still record their metrics and advance.
    if (g->bitmap.width > 0 && g->bitmap.rows > 0) glyph.add_bytes(2, sdf(g->bitmap));
    glyph.add_uint32(3, g->bitmap.width);
    glyph.add_uint32(4, g->bitmap.rows);
    glyph.add_sint32(5, g->bitmap_left);
    glyph.add_sint32(6, g->bitmap_top - ascender);
    // The advance is in 1/64 px and is rounded to whole pixels.
    glyph.add_uint32(7, static_cast<std::uint32_t>(std::lround(g->advance.x / 64.0)));
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: ostramere-glyph-pbf <font.ttf> <fontstack> <output folder> <last range start>\n";
    // Exit code 2 is used for a usage error, 1 for a font or write failure.
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0) {
    std::cerr << "ostramere-glyph-pbf: cannot read the font " << argv[1] << "\n";
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, kSize);
  // Files go into a sub-folder named after the fontstack.
  const fs::path folder = fs::path(argv[3]) / argv[2];
  fs::create_directories(folder);
  const unsigned last = static_cast<unsigned>(std::stoul(argv[4]));
  // Writes one file per 256 code points until start passes last; last = 600 gives 0-255, 256-511
  // and 512-767.
  for (unsigned start = 0; start <= last; start += 256) {
    const fs::path out = folder / (std::to_string(start) + "-" + std::to_string(start + 255) + ".pbf");
    // Writing to a .part file and renaming it afterwards keeps a partly written file from
    // appearing under the final name.
    const fs::path part = out.string() + ".part";
    {
      std::ofstream file(part, std::ios::binary | std::ios::trunc);
      file << range_pbf(face, argv[2], start);
      if (!file) {
        std::cerr << "ostramere-glyph-pbf: cannot write " << part << "\n";
        return 1;
      }
    }
    // The inner block has already closed the stream, so the file is complete before the rename.
    fs::rename(part, out);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
