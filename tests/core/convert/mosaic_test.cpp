/*
 * Tests for build_mosaic_vrt and grey_view_as_colour. build_mosaic_vrt joins GeoTIFFs into one VRT
 * inside a work folder named after the output, and logs whether the inputs shared a coordinate
 * system or were warped. Each test writes gradient GeoTIFFs into a fixture temp folder and
 * inspects the VRTs left in the work folder. The tests also check that the folder is gone once the
 * result is destroyed, unless OSTRAMERE_KEEP_TEMP is set. logged captures the mosaic's last log
 * line, and colour_interps reads back band colour names.
 */
#include "core/convert/mosaic.h"

#include <cstdlib>

#include <gdal.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/base/log.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::GeoTiffSpec;

// Sets OSTRAMERE_KEEP_TEMP for one test.
struct KeepTemp {
  // Overwrites any existing value; the destructor unsets the variable rather than restoring what
  // was there before.
  explicit KeepTemp(const char* value) { setenv("OSTRAMERE_KEEP_TEMP", value, 1); }
  ~KeepTemp() { unsetenv("OSTRAMERE_KEEP_TEMP"); }
};

// Returns colour interpretation names in band order, with bands counted from 1. A file that will
// not open gives a one-element marker, so an EXPECT_EQ shows a readable mismatch instead of
// crashing on a null dataset.
std::vector<std::string> colour_interps(const std::string& path) {
  std::vector<std::string> out;
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (ds == nullptr) return {"<cannot open>"};
  for (int b = 1; b <= GDALGetRasterCount(ds); ++b) {
    out.emplace_back(GDALGetColorInterpretationName(GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, b))));
  }
  GDALClose(ds);
  return out;
}

// The last line the mosaic logged while `f` ran.
template <class F>
std::string logged(F&& f) {
  // Holds up to eight formatted lines, of which only the last is returned. The sink is appended to
  // the named logger and removed with pop_back after f, so it must still be the last sink when f
  // returns.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  auto logger = log::get("ostramere_core::mosaic");
  logger->sinks().push_back(sink);
  f();
  logger->sinks().pop_back();
  // Formatted lines keep their line ending, so it is stripped below before tests compare suffixes
  // such as "(shared CRS, no warp)".
  auto lines = sink->last_formatted();
  if (lines.empty()) return "";
  std::string last = lines.back();
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
  return last;
}

// SetUp fails the test when GDAL cannot be set up. tif forces gradient pixel data on every input.
// work_folders looks for the "out.tif.ostramere." prefix that the mosaic's work folder is expected
// to start with.
struct Mosaics : ::testing::Test {
  testing::TempDir tmp;
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }

  std::string tif(const std::string& name, GeoTiffSpec spec) {
    spec.gradient = true;
    return testing::write_geotiff(tmp / name, spec).string();
  }
  std::vector<fs::path> work_folders() { return testing::entries_named(tmp.path(), "out.tif.ostramere."); }
};

// The grey origin lies 0.16 / 0.01 = 16 pixels east of the colour one. With the expected 32 by 16
// result, the two tiles sit side by side.
TEST_F(Mosaics, ColourAndGreyInOneSystemJoinWithoutWarp) {
  const std::string rgb = tif("rgb.tif", {.bands = 3, .geotransform = std::array<double, 6>{10, 0.01, 0, 50, 0, -0.01}});
  const std::string grey = tif("grey.tif", {.bands = 1, .geotransform = std::array<double, 6>{10.16, 0.01, 0, 50, 0, -0.01}});
  const std::string out = (tmp / "out.tif").string();
  // Kept in an optional so the lambda can assign it and the test can later reset it, destroying
  // the result and triggering cleanup of the work folder.
  std::optional<Result<MosaicVrt>> mosaic;
  std::string line = logged([&] { mosaic = build_mosaic_vrt(gdal_setup_for_process(), {rgb, grey}, out); });
  ASSERT_TRUE(*mosaic) << (*mosaic).error().text();
  const MosaicVrt& m = **mosaic;
  EXPECT_TRUE(m.work_dir.string().starts_with(out + ".ostramere."));
  EXPECT_TRUE(m.work_dir.string().ends_with(".mosaic"));
  EXPECT_EQ(m.vrt_path, (m.work_dir / "mosaic.vrt").string());
  EXPECT_TRUE(line.ends_with("(shared CRS, no warp)")) << line;
  // The mosaic gains an alpha band, and the single grey band's view (view-1.vrt) is presented as
  // three colour bands so it can join the RGB input.
  EXPECT_EQ(colour_interps(m.vrt_path), (std::vector<std::string>{"Red", "Green", "Blue", "Alpha"}));
  EXPECT_EQ(colour_interps((m.work_dir / "view-1.vrt").string()), (std::vector<std::string>{"Red", "Green", "Blue"}));
  EXPECT_FALSE(fs::exists(m.work_dir / "warped-0.vrt"));
  EXPECT_TRUE(m.warnings.empty());
  GDALDatasetH ds = GDALOpen(m.vrt_path.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(GDALGetRasterXSize(ds), 32);
  EXPECT_EQ(GDALGetRasterYSize(ds), 16);
  GDALClose(ds);
  // Destroying the result must remove its work folder when OSTRAMERE_KEEP_TEMP is not set.
  mosaic.reset();
  EXPECT_TRUE(work_folders().empty());
}

// The second input declares EPSG:3857 and 16-bit data, so the systems differ. Each input then gets
// its own warped-N.vrt, and the 16-bit input produces a scaling warning naming its file.
TEST_F(Mosaics, DifferentSystemsAreWarpedToWebMercator) {
  const std::string geographic = tif("a.tif", {.bands = 3, .geotransform = std::array<double, 6>{10, 0.01, 0, 50, 0, -0.01}});
  const std::string mercator =
      tif("b.tif", {.geotransform = std::array<double, 6>{1130000, 1000, 0, 6440000, 0, -1000},
                    .epsg = 3857,
                    .data_type = "UInt16"});
  std::optional<Result<MosaicVrt>> mosaic;
  std::string line = logged(
      [&] { mosaic = build_mosaic_vrt(gdal_setup_for_process(), {geographic, mercator}, (tmp / "out.tif").string()); });
  ASSERT_TRUE(*mosaic) << (*mosaic).error().text();
  const MosaicVrt& m = **mosaic;
  EXPECT_TRUE(line.ends_with("(warped to EPSG:3857)")) << line;
  EXPECT_TRUE(fs::exists(m.work_dir / "warped-0.vrt"));
  EXPECT_TRUE(fs::exists(m.work_dir / "warped-1.vrt"));
  EXPECT_EQ(colour_interps(m.vrt_path), (std::vector<std::string>{"Red", "Green", "Blue", "Alpha"}));
  EXPECT_EQ(m.warnings, (std::vector<std::string>{"b.tif: UInt16 values were scaled to 8-bit colour for the mosaic"}));
}

// An input with neither geotransform nor EPSG makes the whole build fail with an error naming that
// file, and no work folder is left behind.
TEST_F(Mosaics, AnInputOffTheGlobeStopsTheMosaicAndLeavesNoFolder) {
  const std::string good = tif("good.tif", {});
  const std::string nogeo = tif("nogeo.tif", {.geotransform = std::nullopt, .epsg = std::nullopt});
  auto mosaic = build_mosaic_vrt(gdal_setup_for_process(), {good, nogeo}, (tmp / "out.tif").string());
  ASSERT_FALSE(mosaic);
  EXPECT_EQ(mosaic.error().text(), "nogeo.tif: GDAL could not place this raster on the globe");
  EXPECT_TRUE(work_folders().empty());
}

// The result lives in an inner scope, so it is destroyed before the existence checks. With the
// variable set, the views and mosaic VRT must survive that destruction.
TEST_F(Mosaics, KeepTempLeavesTheWorkFolder) {
  KeepTemp keep("");
  const std::string a = tif("a.tif", {});
  const std::string b = tif("b.tif", {.geotransform = std::array<double, 6>{16, 1, 0, 0, 0, -1}});
  fs::path dir;
  {
    auto mosaic = build_mosaic_vrt(gdal_setup_for_process(), {a, b}, (tmp / "out.tif").string());
    ASSERT_TRUE(mosaic) << mosaic.error().text();
    dir = mosaic->work_dir;
  }
  EXPECT_TRUE(fs::exists(dir / "view-0.vrt"));
  EXPECT_TRUE(fs::exists(dir / "view-1.vrt"));
  EXPECT_TRUE(fs::exists(dir / "mosaic.vrt"));
}

// A single grey band is expanded into Red, Green and Blue bands that each keep the original
// source, and the following Alpha band is renumbered from 2 to 4. Text with no band, or a band
// that is never closed, is refused with the errors checked at the end.
TEST(GreyViews, RewriteTable) {
  const std::string head = "<VRTDataset>\n";
  const std::string band1 = "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n    <ColorInterp>Gray</ColorInterp>\n"
                            "    <SimpleSource>x</SimpleSource>\n  </VRTRasterBand>\n";
  const std::string band2 = "  <VRTRasterBand dataType=\"Byte\" band=\"2\">\n    <ColorInterp>Alpha</ColorInterp>\n"
                            "  </VRTRasterBand>\n";
  auto colour = grey_view_as_colour(head + band1 + band2 + "</VRTDataset>\n");
  ASSERT_TRUE(colour);
  std::string want = head;
  for (auto [n, c] : {std::pair{1, "Red"}, {2, "Green"}, {3, "Blue"}}) {
    want += "  <VRTRasterBand dataType=\"Byte\" band=\"" + std::to_string(n) + "\">\n    <ColorInterp>" + c +
            "</ColorInterp>\n    <SimpleSource>x</SimpleSource>\n  </VRTRasterBand>\n";
  }
  want += "  <VRTRasterBand dataType=\"Byte\" band=\"4\">\n    <ColorInterp>Alpha</ColorInterp>\n"
          "  </VRTRasterBand>\n</VRTDataset>\n";
  EXPECT_EQ(*colour, want);
  EXPECT_EQ(grey_view_as_colour(head).error().text(), "view VRT without a band");
  EXPECT_EQ(grey_view_as_colour(head + "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n").error().text(),
            "view VRT band not closed");
}

}  // namespace
}  // namespace ostramere
