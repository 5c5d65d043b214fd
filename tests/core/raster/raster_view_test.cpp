/*
 * Tests open_raster_view and the code around it. The pyramid overview factors are checked, along
 * with when a view is ready without a pyramid, and the warped VRT written into a folder named by a
 * file fingerprint. Two cleanup rules are checked: the folder is removed when the last view is
 * released, and a failed open leaves nothing behind. The fixture places view folders under
 * tmp/rasters.
 */
#include "core/raster/raster_view.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/raster_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

// The folder name computed apart from the code under test: SHA-256 of the
// resolved path, the size and the modification time, little-endian.
std::string expected_folder_name(const fs::path& file) {
  // Follows symlinks and relative parts, so the name depends on the file's resolved location.
  std::string data = fs::canonical(file).string();
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  // The size and then the modification time are appended as 8 bytes each, least significant byte
  // first.
  for (std::uint64_t v : {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtime)}) {
    for (int i = 0; i < 8; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  unsigned char digest[32];
  unsigned int length = 0;
  // SHA-256 fills all 32 bytes of the digest, which become a 64-character lowercase hex name.
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned char c : digest) hex += fmt::format("{:02x}", c);
  return hex;
}

class RasterViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  // Every view in these tests keeps its folders under tmp/rasters.
  Result<std::shared_ptr<RasterView>> open(const fs::path& file) {
    return open_raster_view(file.string(), file, tmp / "rasters");
  }
  testing::TempDir tmp;
};

// Each factor halves the side until it is at most 512. For 4104 the sides are 2052, 1026, 513 and
// 256.5, so the factors are 2, 4, 8 and 16. For 4096, 512 is reached at 8. Sides up to 1025, and
// 0, get no factors.
TEST(OverviewFactors, StopAtTheFirstLevelOfAtMost512Pixels) {
  const std::pair<std::uint64_t, std::vector<std::uint64_t>> cases[] = {
      {1025, {}}, {1026, {2, 4}}, {4096, {2, 4, 8}}, {4104, {2, 4, 8, 16}}, {0, {}},
  };
  for (const auto& [side, want] : cases) {
    // The side is tried as both width and height, so the longer side decides.
    EXPECT_EQ(overview_factors(side, 10), want) << side;
    EXPECT_EQ(overview_factors(10, side), want) << side;
  }
}

TEST_F(RasterViewTest, ReadyWithoutPyramidUpTo4096PixelsOrWithOverviewsOfItsOwn) {
  // 4096 pixels is the largest side that needs no pyramid; 4097 needs one.
  testing::write_geotiff(tmp / "edge.tif", testing::zoom16_spec(4096, 50));
  testing::write_geotiff(tmp / "over.tif", testing::zoom16_spec(4097, 50));
  testing::write_geotiff(tmp / "own.tif", testing::zoom16_spec(4097, 50));
  // gdaladdo gives own.tif overviews of its own, which makes it ready despite its 4097 pixels.
  testing::run_gdal_tool("gdaladdo", {(tmp / "own.tif").string(), "2", "4"});
  const std::pair<const char*, bool> cases[] = {{"edge.tif", true}, {"over.tif", false}, {"own.tif", true}};
  for (const auto& [file, ready] : cases) {
    auto view = open(tmp / file);
    ASSERT_TRUE(view) << view.error().text();
    // The atomic flag on the view and the snapshot must agree.
    EXPECT_EQ((*view)->ready.load(), ready) << file;
    EXPECT_EQ(raster_info_snapshot(**view).ready, ready) << file;
  }
}

TEST_F(RasterViewTest, WarpsAtTheNativeZoomIntoTheFingerprintFolder) {
  const fs::path file = testing::write_geotiff(tmp / "native.tif", testing::zoom16_spec(300, 200));
  auto opened = open(file);
  ASSERT_TRUE(opened) << opened.error().text();
  const auto& view = **opened;
  const RasterInfo info = raster_info_snapshot(view);
  EXPECT_EQ(info.native_zoom, 16u);
  EXPECT_EQ(info.max_zoom, 16u);
  EXPECT_EQ(info.kind, RasterKind::GeoTiff);
  EXPECT_EQ(info.name, "native");
  EXPECT_EQ(view.view_dir, tmp / "rasters" / expected_folder_name(file));
  EXPECT_TRUE(fs::is_regular_file(view.view_dir / "view.vrt"));

  // The warped VRT carries the "-tr" and "-te" arguments as written.
  DatasetPtr warped(GDALOpen(view.warped_vrt->c_str(), GA_ReadOnly));
  ASSERT_TRUE(warped);
  double gt[6];
  ASSERT_EQ(GDALGetGeoTransform(handle(warped), gt), CE_None);
  // The file holds the resolution as written in the warp arguments, 2.3886571339. warp_resolution
  // keeps the full quotient of the zoom-0 pixel size over 2^16.
  EXPECT_DOUBLE_EQ(gt[1], 2.3886571339);
  EXPECT_DOUBLE_EQ(gt[5], -2.3886571339);
  EXPECT_DOUBLE_EQ(view.warp_resolution, 156543.03392804 / 65536);
  // The VRT origin must match the west and north values of the warp extent.
  EXPECT_NEAR(gt[0], view.warp_extent[0], 1e-6);
  EXPECT_NEAR(gt[3], view.warp_extent[3], 1e-6);
  EXPECT_EQ(GDALGetRasterCount(handle(warped)), 2);  // grey and the warp's alpha
  // The dataset is closed before the view is released and the folder is expected to be gone.
  warped.reset();

  // The folder goes with the last view, since there is no pyramid.
  const fs::path folder = view.view_dir;
  // Dropping the last shared_ptr to a view without a pyramid removes its folder.
  opened->reset();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RasterViewTest, AFailedOpenLeavesNoViewBehind) {
  auto spec = testing::zoom16_spec(20, 20);
  // Without an EPSG code the raster cannot be warped, so opening must fail.
  spec.epsg.reset();
  const fs::path file = testing::write_geotiff(tmp / "nowhere.tif", spec);
  auto view = open(file);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().text(),
            "GDAL could not place this raster on the globe. It may lack a CRS; assign one in QGIS first.");
  std::error_code ec;
  // The error_code overload keeps exists from throwing. The rasters folder may be missing or
  // empty, but must hold nothing.
  EXPECT_TRUE(!fs::exists(tmp / "rasters", ec) || fs::is_empty(tmp / "rasters"));
}

}  // namespace
}  // namespace ostramere
