// The source view: band choice and stretch, its exact text against golden
// files, and GDAL reading what it describes.
#include <gtest/gtest.h>

#include <fstream>

#include "core/gdal/gdal.h"
#include "core/tiling/tile_view.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/project_dirs.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

// Checks how the source view is planned and written: plan_view_bands picks bands, colour
// interpretations and a scale from a RasterInspection and ConvertOptions, adding warnings to a
// caller's list, and write_view_vrt turns the source path, inspection and plan into VRT text. The
// inspection helper makes synthetic 300 × 200 inspections with a fixed CRS and geotransform, so
// the view texts can match golden files byte for byte. The last test writes real GeoTIFFs,
// inspects them and has gdalinfo read the view back.
RasterInspection inspection(std::uint64_t bands, std::string type, bool mask = false, std::string fourth = "Undefined") {
  RasterInspection in;
  in.width = 300;
  in.height = 200;
  in.band_count = bands;
  in.data_type = std::move(type);
  for (std::uint64_t i = 1; i <= bands; ++i) in.bands.push_back({i, in.data_type, i == 4 ? fourth : "Gray", {}, false});
  in.has_mask = mask;
  in.crs_wkt = "GEOGCS[\"WGS 84\"]";
  in.geo_transform = {10, 0.5, 0, 50, 0, -0.25};
  return in;
}

// Golden files are read from the source tree, so any intended change to the view text means
// updating them.
std::string golden(const std::string& name) {
  return testing::read_all(testing::source_dir() / "tests/core/tiling/golden" / name);
}

TEST(TileView, TextsMatchTheGoldenFiles) {
  struct Case {
    std::string file;
    RasterInspection in;
    std::string source;
    std::vector<std::string> warnings;
  };
  // The ampersand case puts &, quotes and < in the path, which the view must escape to stay valid
  // XML.
  const Case cases[] = {
      {"uint16_grey.vrt", inspection(1, "UInt16"), "/data/grey.tif", {}},
      {"rgb_mask.vrt", inspection(3, "Byte", true), "/data/rgb.tif", {}},
      {"sentinel8.vrt", inspection(8, "UInt16"), "/data/s2.tif",
       {"8 bands found; using bands 3, 2, 1 as RGB (Sentinel-2 convention)."}},
      {"ampersand.vrt", inspection(1, "Byte"), "/data/fields & \"roads\" <1>.tif", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    // Default options, so only the inspection decides the bands chosen.
    auto plan = plan_view_bands(c.in, ConvertOptions{}, warnings);
    ASSERT_TRUE(plan) << c.file;
    auto text = write_view_vrt(c.source, c.in, *plan);
    ASSERT_TRUE(text) << c.file;
    EXPECT_EQ(*text, golden(c.file)) << c.file;
    EXPECT_EQ(warnings, c.warnings) << c.file;
  }
}

TEST(TileView, BandPlansAndTheirWarnings) {
  std::vector<std::string> w;
  ConvertOptions bright;
  bright.brightness = 1.5;
  // Brightness 1.5 turns scaling on, and the ratio is written as "1.5"; 1.0 leaves it off.
  auto p = plan_view_bands(inspection(3, "Byte"), bright, w);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->scaled);
  EXPECT_EQ(view_scale_text(p->scale_ratio), "1.5");
  p = plan_view_bands(inspection(3, "Byte"), ConvertOptions{.brightness = 1.0}, w);
  EXPECT_FALSE(p->scaled);

  // Four Byte bands with an Alpha fourth keep all four and raise no warning; with UInt16 the
  // fourth is dropped, which adds the first warning below.
  p = plan_view_bands(inspection(4, "Byte", true, "Alpha"), {}, w);
  EXPECT_EQ(p->bands, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(w.empty());
  p = plan_view_bands(inspection(4, "UInt16", false, "Alpha"), {}, w);
  EXPECT_EQ(p->bands, (std::vector<std::uint64_t>{1, 2, 3}));
  // With two bands the second is ignored and the mask becomes the Alpha band.
  p = plan_view_bands(inspection(2, "Byte", true), {}, w);
  EXPECT_EQ(p->color_interps, (std::vector<std::string>{"Gray", "Alpha"}));
  p = plan_view_bands(inspection(1, "CInt16"), {}, w);
  EXPECT_FALSE(p->scaled);
  // A negative brightness gives a scale ratio of 0 and no warning.
  p = plan_view_bands(inspection(1, "Float32"), ConvertOptions{.brightness = -2.0}, w);
  EXPECT_EQ(p->scale_ratio, 0);
  // w is never cleared, so it holds the warnings from all the calls above, in call order.
  EXPECT_EQ(w, (std::vector<std::string>{"The fourth band was dropped; transparent areas become black.",
                                         "Band 2 was ignored (treated as a single-band grayscale raster).",
                                         "Unusual data type CInt16; assuming 0-255."}));

  // Equal minimum and maximum are rejected for UInt16, while Byte input accepts the same bounds.
  auto empty = plan_view_bands(inspection(1, "UInt16"), ConvertOptions{.min_value = 5.0, .max_value = 5.0}, w);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "Maximum value must be greater than minimum value");
  EXPECT_TRUE(plan_view_bands(inspection(1, "Byte"), ConvertOptions{.min_value = 5.0, .max_value = 5.0}, w));
  EXPECT_EQ(plan_view_bands(inspection(0, "Byte"), {}, w).error().text(), "The raster has no bands");
  RasterInspection no_gt = inspection(1, "Byte");
  // Five geotransform values are not enough; write_view_vrt reuses the plan from the Float32 call.
  no_gt.geo_transform.pop_back();
  EXPECT_EQ(write_view_vrt("/x.tif", no_gt, *p).error().text(),
            "The raster has no georeferencing (missing geotransform)");
}

TEST(TileView, GdalReadsTheViewOfRealRasters) {
  ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
  testing::TempDir tmp;
  struct Case {
    std::string name;
    testing::GeoTiffSpec spec;
    int bands;
  };
  // Eight UInt16 bands give three view bands.
  const Case cases[] = {
      {"grey & co.tif", {.width = 64, .height = 32, .data_type = "UInt16"}, 1},
      {"eight.tif", {.width = 32, .height = 32, .bands = 8, .data_type = "UInt16"}, 3},
  };
  for (const auto& c : cases) {
    const fs::path tif = testing::write_geotiff(tmp / c.name, c.spec);
    auto in = inspect_raster_file(tif.string());
    ASSERT_TRUE(in) << in.error().text();
    std::vector<std::string> w;
    auto plan = plan_view_bands(*in, {}, w);
    auto text = write_view_vrt(tif.string(), *in, *plan);
    ASSERT_TRUE(text);
    const fs::path vrt = tmp.write(c.name + ".vrt", *text);
    // -stats makes GDAL read pixels through the view, not only its header.
    auto info = testing::gdalinfo_json(vrt, {"-stats"});
    ASSERT_EQ(info["bands"].size(), static_cast<std::size_t>(c.bands)) << c.name;
    EXPECT_EQ(info["bands"][0]["type"], "Byte");
    // The view keeps the source's width and height.
    EXPECT_EQ(info["size"], nlohmann::json::array({c.spec.width, c.spec.height}));
  }
}

}  // namespace
}  // namespace ostramere
