/*
 * Tests the cloud-optimized GeoTIFF export. Fixture tests write a gradient GeoTIFF into a temp
 * folder and run write_cog through a staged-output helper, recording every progress event. They
 * then check the returned sizes and bounds, the written file as GDAL reads it, and that no
 * "ostramere-" in-memory file or extra folder entry is left behind. Other tests call
 * cog_translate_options, cog_window and cog_warp_options directly with hand-built inputs. The last
 * test reads CogCompression and CogOptions from JSON text.
 */
#include "core/convert/cog_export.h"

#include <cmath>
#include <limits>

#include <cpl_string.h>
#include <fmt/format.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "core/json/json_read.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/process.h"
#include "tests/support/raster_tiles.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::GeoTiffSpec;

// Our in-memory files still registered in GDAL.
std::vector<std::string> our_vsimem_files() {
  std::vector<std::string> out;
  // VSIReadDir gives a null-terminated list or null for an empty folder; the loop guard handles
  // both, and CSLDestroy frees the list in either case.
  char** names = VSIReadDir("/vsimem/");
  for (char** n = names; n != nullptr && *n != nullptr; ++n) {
    // Only names with this prefix count, so in-memory files that GDAL or other code keep do not
    // fail the leak checks.
    if (std::string(*n).starts_with("ostramere-")) out.emplace_back(*n);
  }
  CSLDestroy(names);
  return out;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Sorted, so comparisons with an expected list do not depend on the order in which the directory
  // iterator happens to return entries.
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets its own temp folder, and an events log of (phase, percent) pairs that run's
// progress callback appends to.
struct CogExport : ::testing::Test {
  testing::TempDir tmp;
  std::vector<std::pair<std::string, int>> events;
  // ASSERT inside SetUp stops the test before its body when GDAL cannot be set up.
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }

  // 20 x 20 pixels of 0.1 degrees: west 10, south 40, east 12, north 42.
  fs::path raster(const std::string& name, GeoTiffSpec spec = {}) {
    // A width or height of 16 is replaced by 20 to match the 20 x 20 layout above; any other size
    // the caller asks for is kept.
    spec.width = spec.width == 16 ? 20 : spec.width;
    spec.height = spec.height == 16 ? 20 : spec.height;
    // Only this exact geotransform is replaced: origin (10, 42) with 0.1 degree pixels, so 20
    // columns span 10 to 12 and 20 rows span 42 down to 40.
    if (spec.geotransform == std::array<double, 6>{0, 1, 0, 0, 0, -1}) {
      spec.geotransform = std::array<double, 6>{10, 0.1, 0, 42, 0, -0.1};
    }
    spec.gradient = true;
    return testing::write_geotiff(tmp / name, spec);
  }

  Result<CogResult> run(const CogOptions& options) {
    // write_staged hands the lambda a staged path to write into, and the result is checked against
    // options.output_path. write_cog itself gets the staged path, never the final one.
    return testing::write_staged(options.output_path, [&](const fs::path& staged) {
      return write_cog(gdal_setup_for_process(), options, staged,
                       [this](const std::string& phase, std::uint8_t p) { events.emplace_back(phase, p); });
    });
  }
};

TEST_F(CogExport, AWholeRasterIsAValidCog) {
  const fs::path in = raster("in.tif", {.bands = 3});
  const fs::path out = tmp / "out.tif";
  auto result = run({.input_path = in.string(), .output_path = out.string()});
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->width, 20u);
  EXPECT_EQ(result->height, 20u);
  EXPECT_EQ(result->file_size, fs::file_size(out));
  // Bounds are ordered west, south, east, north.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(result->bounds[i], (std::array<double, 4>{10, 40, 12, 42})[i], 1e-9);
  Json j = json::to_value(*result);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The JSON keys must come out in exactly this order, not just as this set.
  EXPECT_EQ(keys, (std::vector<std::string>{"output_path", "file_size", "width", "height", "bounds", "warnings"}));

  auto info = testing::gdalinfo_json(out);
  EXPECT_EQ(info["metadata"]["IMAGE_STRUCTURE"]["COMPRESSION"], "DEFLATE");
  EXPECT_EQ(info["metadata"]["IMAGE_STRUCTURE"]["LAYOUT"], "COG");
  // Needs python3 with GDAL's osgeo_utils installed; the sample validator must both exit 0 and
  // print its success sentence.
  auto check = testing::run_program("/usr/bin/python3",
                                    {"-m", "osgeo_utils.samples.validate_cloud_optimized_geotiff", out.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("is a valid cloud optimized GeoTIFF"), std::string::npos) << check.out;

  ASSERT_GE(events.size(), 2u);
  // The first event is always inspect at 0, and tile writing starts at 2.
  EXPECT_EQ(events.front(), (std::pair<std::string, int>{"inspect", 0}));
  EXPECT_EQ(events[1], (std::pair<std::string, int>{"tiles", 2}));
  // Every later event must be "tiles" within 2 to 98, so this path reports no "done" event.
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "tiles");
    EXPECT_GE(events[i].second, 2);
    EXPECT_LE(events[i].second, 98);
  }
  EXPECT_TRUE(our_vsimem_files().empty());
  // Only the input and the output remain, so no staging file survives a successful run.
  EXPECT_EQ(folder_names(tmp.path()), (std::vector<std::string>{"in.tif", "out.tif"}));
}

TEST_F(CogExport, ATriangleCutsItsBoxAndMasksTheRest) {
  const fs::path in = raster("in.tif");
  const fs::path out = tmp / "out.tif";
  // In pixel terms x maps to (x - 10) / 0.1 and y to (42 - y) / 0.1, so the right angle (10.25,
  // 40.35) becomes column 2.5, row 16.5.
  const std::string triangle =
      R"({"type":"Polygon","coordinates":[[[10.25,40.35],[11.05,40.35],[10.25,41.55],[10.25,40.35]]]})";
  auto result = run({.input_path = in.string(), .output_path = out.string(), .cutline = json::RawJson{triangle}});
  ASSERT_TRUE(result) << result.error().text();
  // Columns floor(2.5) = 2 to ceil(10.5) = 11, rows floor(4.5) = 4 to ceil(16.5) = 17.
  EXPECT_EQ(result->width, 9u);
  EXPECT_EQ(result->height, 13u);
  // The reported bounds are the shape's own box, not the pixel-aligned window.
  EXPECT_EQ(result->bounds, (BoundingBox{10.25, 40.35, 11.05, 41.55}));
  GDALDatasetH ds = GDALOpen(out.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  double gt[6];
  GDALGetGeoTransform(ds, gt);
  // The origin is the window's corner: column 2 gives 10 + 0.2 = 10.2, and row 4 gives 42 - 0.4 =
  // 41.6.
  EXPECT_NEAR(gt[0], 10.2, 1e-9);
  EXPECT_NEAR(gt[3], 41.6, 1e-9);
  // One gradient band plus the alpha band that masks pixels outside the triangle.
  ASSERT_EQ(GDALGetRasterCount(ds), 2);
  GDALRasterBandH alpha = GDALGetRasterBand(ds, 2);
  auto alpha_at = [&](int x, int y) {
    // Starts at 7 so that a failed read cannot pass as 0 or 255.
    std::uint8_t v = 7;
    EXPECT_EQ(GDALRasterIO(alpha, GF_Read, x, y, 1, 1, &v, 1, 1, GDT_Byte, 0, 0), CE_None);
    return static_cast<int>(v);
  };
  // Output pixel (8, 0) is source column 10, row 4, centred at (11.05, 41.55), above and east of
  // the hypotenuse.
  EXPECT_EQ(alpha_at(8, 0), 0) << "north-east of the hypotenuse";
  // Output pixel (1, 11) is source column 3, row 15, centred at (10.35, 40.45), just inside the
  // right angle.
  EXPECT_EQ(alpha_at(1, 11), 255) << "inside, near the right angle";
  GDALClose(ds);
  EXPECT_TRUE(our_vsimem_files().empty());
}

// A polygon reaching the poles over a Web Mercator raster (which has no
// coordinates there) is as cheap as one hugging the raster, and keeps the
// same pixels. A raster across the antimeridian is written whole.
TEST_F(CogExport, WorldReachingShapesAndRastersAcrossTheAntimeridian) {
  // Origin (1e6, 6e6) with 400 m pixels, so the default 20 x 20 grid covers an 8 km square in
  // EPSG:3857.
  const fs::path mercator = raster("mercator.tif", {.geotransform = std::array<double, 6>{1e6, 400, 0, 6e6, 0, -400},
                                                    .epsg = 3857});
  const std::string hugging = R"({"type":"Polygon","coordinates":[[[8.9,47.2],[9.1,47.2],[9.1,47.4],[8.9,47.4],[8.9,47.2]]]})";
  const std::string world = R"({"type":"Polygon","coordinates":[[[-180,-90],[180,-90],[180,90],[-180,90],[-180,-90]]]})";
  auto near = run({.input_path = mercator.string(), .output_path = (tmp / "near.tif").string(),
                   .cutline = json::RawJson{hugging}});
  ASSERT_TRUE(near) << near.error().text();
  // Peak resident memory is read before the world-wide cut, so only its growth is measured.
  const long before = testing::peak_resident_kib();
  auto far = run({.input_path = mercator.string(), .output_path = (tmp / "world.tif").string(),
                  .cutline = json::RawJson{world}});
  ASSERT_TRUE(far) << far.error().text();
  // The world polygon may add at most 64 * 1024 KiB (64 MiB) to the peak.
  EXPECT_LT(testing::peak_resident_kib() - before, 64 * 1024);
  EXPECT_EQ(std::tie(far->width, far->height), std::tie(near->width, near->height));
  // Identical pixel channels prove that the world polygon keeps the same pixels as the small box.
  EXPECT_EQ(testing::read_image(tmp / "world.tif").channels, testing::read_image(tmp / "near.tif").channels);

  // 200 columns of 0.1 degrees from 170 reach 190, which is across 180.
  const fs::path across = raster("across.tif", {.width = 200, .height = 100,
                                                .geotransform = std::array<double, 6>{170, 0.1, 0, 10, 0, -0.1}});
  auto whole = run({.input_path = across.string(), .output_path = (tmp / "across-cog.tif").string()});
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(std::tie(whole->width, whole->height), std::make_tuple(std::uint64_t{200}, std::uint64_t{100}));
  // All 200 columns are written, yet the reported east bound stops at 180.
  EXPECT_EQ(whole->bounds, (BoundingBox{170, 0, 180, 10}));
  EXPECT_TRUE(our_vsimem_files().empty());
}

// A raster from 170 to 190 degrees east keeps both sides of the antimeridian
// under a shape that covers them, however the shape writes its longitudes:
// past 180, split at it, or a turn west of the raster.
TEST_F(CogExport, ShapesAcrossTheAntimeridianKeepBothSides) {
  // 400 x 200 pixels of 0.05 degrees: west 170, south 0, east 190, north 10.
  const fs::path across = raster("across.tif", {.width = 400, .height = 200,
                                                .geotransform = std::array<double, 6>{170, 0.05, 0, 10, 0, -0.05}});
  const auto box = [](double w, double s, double e, double n) {
    // Positional arguments let each value repeat, giving a closed five-point ring: w,s then e,s
    // then e,n then w,n and back to w,s.
    return fmt::format(R"([[[{0},{1}],[{2},{1}],[{2},{3}],[{0},{3}],[{0},{1}]]])", w, s, e, n);
  };
  struct Case {
    const char* what;
    std::string shape;
    // col0 and row0 locate the written window in the 400-wide source; at 20 pixels per degree, 179
    // to 181 gives column 180 and width 40.
    std::uint64_t col0, row0, width, height;  // the source pixels written
    BoundingBox bounds;
  } cases[] = {
      {"the world", R"({"type":"Polygon","coordinates":)" + box(-180, -90, 180, 90) + "}", 0, 0, 400, 200,
       {170, 0, 180, 10}},
      {"a square past 180", R"({"type":"Polygon","coordinates":)" + box(179, 4, 181, 6) + "}", 180, 80, 40, 40,
       {179, 4, 180, 6}},
      {"a square split at 180",
       R"({"type":"MultiPolygon","coordinates":[)" + box(179, 4, 180, 6) + "," + box(-180, 4, -179, 6) + "]}", 180,
       80, 40, 40, {179, 4, 180, 6}},
      {"a square a turn west", R"({"type":"Polygon","coordinates":)" + box(-179.5, 4, -179, 6) + "}", 210, 80, 10,
       40, {-179.5, 4, -179, 6}},
  };
  // The source is read once, and every case compares its output against it.
  const testing::RgbaImage source = testing::read_image(across);
  // A counter gives each case its own output file name.
  int n = 0;
  for (const auto& c : cases) {
    const fs::path out = tmp / fmt::format("out-{}.tif", n++);
    auto result = run({.input_path = across.string(), .output_path = out.string(), .cutline = json::RawJson{c.shape}});
    ASSERT_TRUE(result) << c.what << ": " << result.error().text();
    EXPECT_EQ(std::tie(result->width, result->height), std::tie(c.width, c.height)) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(result->bounds[i], c.bounds[i], 1e-9) << c.what << " " << i;
    // Every pixel written is the source's, and kept (alpha 255).
    const testing::RgbaImage written = testing::read_image(out);
    // Two bands: the gradient band and the alpha band added by the cut.
    ASSERT_EQ(std::tie(written.width, written.height, written.bands),
              std::make_tuple(int(c.width), int(c.height), 2)) << c.what;
    std::size_t differing = 0;
    for (std::uint64_t y = 0; y < c.height; ++y) {
      for (std::uint64_t x = 0; x < c.width; ++x) {
        const std::size_t at = y * c.width + x;
        // Maps output pixel (x, y) back to the source, e.g. the "a turn west" case at x 0 reads
        // source column 210, which is longitude 180.5 = -179.5.
        const std::size_t from = (c.row0 + y) * 400 + c.col0 + x;
        // A pixel counts as wrong if its value differs from the source's or if its alpha is not
        // fully opaque.
        if (written.channels[0][at] != source.channels[0][from] || written.channels[1][at] != 255) ++differing;
      }
    }
    EXPECT_EQ(differing, 0u) << c.what;
  }
  EXPECT_TRUE(our_vsimem_files().empty());
}

TEST_F(CogExport, JpegOnlyWhereTheDataTakesIt) {
  struct Case {
    std::string data_type;
    std::uint64_t bands;
    CogCompression compression;
    std::optional<std::uint8_t> quality;
    std::string compress;
    std::optional<std::string> quality_arg;
    std::vector<std::string> warnings;
  } cases[] = {
      {"UInt16", 1, CogCompression::Jpeg, 90, "COMPRESS=DEFLATE", std::nullopt,
       {"JPEG needs 8-bit data; this raster is UInt16. Written with DEFLATE instead."}},
      {"Byte", 2, CogCompression::Jpeg, std::nullopt, "COMPRESS=DEFLATE", std::nullopt,
       {"JPEG takes 1, 3 or 4 bands; this raster has 2. Written with DEFLATE instead."}},
      {"Byte", 3, CogCompression::Jpeg, std::nullopt, "COMPRESS=JPEG", "QUALITY=85", {}},
      {"Byte", 3, CogCompression::Jpeg, 0, "COMPRESS=JPEG", "QUALITY=1", {}},
      {"Byte", 1, CogCompression::Jpeg, 200, "COMPRESS=JPEG", "QUALITY=100", {}},
      {"Byte", 4, CogCompression::Jpeg, 1, "COMPRESS=JPEG", "QUALITY=1", {}},
      {"Byte", 4, CogCompression::Jpeg, 100, "COMPRESS=JPEG", "QUALITY=100", {}},
      {"Float32", 1, CogCompression::Zstd, 50, "COMPRESS=ZSTD", std::nullopt, {}},
      {"Byte", 2, CogCompression::Lzw, 50, "COMPRESS=LZW", std::nullopt, {}},
  };
  // Only the data type and band count are set, and the choice of compression depends on nothing
  // else.
  for (const auto& c : cases) {
    RasterInspection r;
    r.data_type = c.data_type;
    r.band_count = c.bands;
    // Quality is clamped to 1 to 100 and defaults to 85 for JPEG; other compressions ignore it.
    // The thread text "3" becomes NUM_THREADS=3.
    auto creation = cog_translate_options(r, c.compression, c.quality, "3");
    // The fixed arguments come first and in this order; the compression, and the JPEG quality if
    // any, are appended last.
    std::vector<std::string> want{"-of", "COG", "-co", "BIGTIFF=IF_SAFER", "-co", "NUM_THREADS=3", "-co",
                                  "OVERVIEW_RESAMPLING=AVERAGE", "-co", "BLOCKSIZE=512", "-co", c.compress};
    if (c.quality_arg) {
      want.emplace_back("-co");
      want.push_back(*c.quality_arg);
    }
    EXPECT_EQ(creation.args, want) << c.data_type << " " << c.bands;
    EXPECT_EQ(creation.warnings, c.warnings);
  }
}

TEST_F(CogExport, WindowArithmetic) {
  const std::vector<double> gt{10, 0.1, 0, 42, 0, -0.1};
  // A box larger than the raster is clamped to the whole 20 x 20 grid starting at (0, 0).
  auto whole = cog_window(gt, 20, 20, {9, 39, 13, 43});
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::tie(whole->col0, whole->row0, whole->width, whole->height),
            std::make_tuple(std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{20}, std::uint64_t{20}));
  // The box starts at 12.5, east of the raster's edge at 12, so no pixel overlaps it.
  EXPECT_EQ(cog_window(gt, 20, 20, {12.5, 40, 13, 41}).error().text(), "The clip shape lies outside the raster");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A zero pixel width divides by zero: infinities and NaN must not reach
  // the integer conversion.
  for (const std::vector<double>& bad : {std::vector<double>{10, 0, 0, 42, 0, -0.1},
                                         std::vector<double>{10, 0.1, 0, 42, 0, 0},
                                         std::vector<double>{nan, 0.1, 0, 42, 0, -0.1}}) {
    auto w = cog_window(bad, 20, 20, {10, 40, 10, 42});
    EXPECT_FALSE(w);
  }
  // Infinite longitudes clamp to all 20 columns; latitudes 40 to 41 keep rows 10 to 20.
  auto wide = cog_window(gt, 20, 20, {-inf, 40, inf, 41});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 20u);
  // The window's extent goes to -te with ten decimals and its pixel size to -tr with twelve; the
  // cutline path, -dstalpha and the warp thread count follow.
  EXPECT_EQ(cog_warp_options(*wide, std::string("/vsimem/c.geojson"), "3"),
            (std::vector<std::string>{"-of", "VRT", "-te", "10.0000000000", "40.0000000000", "12.0000000000",
                                      "41.0000000000", "-tr", "0.100000000000", "0.100000000000", "-r", "near",
                                      "-overwrite", "-cutline", "/vsimem/c.geojson", "-dstalpha", "-wo",
                                      "NUM_THREADS=3"}));
}

TEST_F(CogExport, AnOutputThatIsTheInputIsRefused) {
  const fs::path in = raster("in.tif");
  const std::string before = testing::read_all(in);
  // Both candidate outputs, the symlink and the path through sub/.., resolve to in.tif.
  fs::create_symlink(in, tmp / "link.tif");
  fs::create_directory(tmp / "sub");
  for (const fs::path& out : {tmp / "link.tif", tmp / "sub" / ".." / "in.tif"}) {
    auto result = run({.input_path = in.string(), .output_path = out.string()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Output must differ from the input file");
  }
  const fs::path other = raster("other.tif");
  // In a mosaic any listed input counts, here the link to in.tif, even though input_path is a
  // different file.
  auto mosaic = run({.input_path = other.string(),
                     .inputs = std::vector<std::string>{other.string(), (tmp / "link.tif").string()},
                     .output_path = in.string()});
  ASSERT_FALSE(mosaic);
  EXPECT_EQ(mosaic.error().text(), "Output must differ from the input file");
  EXPECT_EQ(testing::read_all(in), before);
  // No progress event at all: the refusal comes before inspection starts.
  EXPECT_TRUE(events.empty());
}

TEST_F(CogExport, AFailedTranslateLeavesTheOldOutputWhole) {
  const fs::path source = raster("source.tif");
  const fs::path vrt = tmp / "in.vrt";
  // The VRT references source.tif, which is deleted next, so opening the VRT works but reading its
  // pixels fails during the write.
  testing::run_gdal_tool("gdal_translate", {"-q", "-of", "VRT", source.string(), vrt.string()});
  fs::remove(source);
  // An existing output whose bytes must survive the failed run.
  const fs::path out = tmp.write("out.tif", "the old output");
  auto result = run({.input_path = vrt.string(), .output_path = out.string()});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("Writing the GeoTIFF failed: ")) << result.error().text();
  EXPECT_EQ(testing::read_all(out), "the old output");
  EXPECT_EQ(folder_names(tmp.path()), (std::vector<std::string>{"in.vrt", "out.tif"}));
  EXPECT_TRUE(our_vsimem_files().empty());
  // A failed run must not report completion.
  EXPECT_NE(events.back(), (std::pair<std::string, int>{"done", 100}));
}

TEST_F(CogExport, AMosaicWarnsFirst) {
  const fs::path a = raster("a.tif", {.bands = 3});
  // b starts at longitude 12, where a ends, so the mosaic is 40 columns wide. Its UInt16 data is
  // scaled for the JPEG output.
  const fs::path b = raster("b.tif", {.geotransform = std::array<double, 6>{12, 0.1, 0, 42, 0, -0.1},
                                      .data_type = "UInt16"});
  const fs::path out = tmp / "out.tif";
  auto result = run({.input_path = a.string(),
                     .inputs = std::vector<std::string>{a.string(), b.string()},
                     .output_path = out.string(),
                     .compression = CogCompression::Jpeg});
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->width, 40u);
  EXPECT_EQ(result->height, 20u);
  EXPECT_EQ(result->warnings,
            (std::vector<std::string>{"b.tif: UInt16 values were scaled to 8-bit colour for the mosaic"}));
  // No staging entries named after the output remain beside it.
  EXPECT_EQ(testing::entries_named(tmp.path(), "out.tif.ostramere.").size(), 0u);
  EXPECT_TRUE(our_vsimem_files().empty());
}

TEST(CogOptionsReading, CompressionAsStringOrMap) {
  struct Case {
    std::string text;
    std::optional<CogCompression> value;
    std::string error;
  } cases[] = {
      {R"("zstd")", CogCompression::Zstd, ""},
      {R"({"zstd":null})", CogCompression::Zstd, ""},
      {R"("jpeg")", CogCompression::Jpeg, ""},
      {R"("ZSTD")", std::nullopt, "unknown variant `ZSTD`, expected one of `jpeg`, `deflate`, `zstd`, `lzw`"},
      {"5", std::nullopt, "invalid type: integer `5`, expected string or map"},
      {R"({"zstd":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    auto v = json::from_value_text<CogCompression>(c.text);
    if (c.value) {
      ASSERT_TRUE(v) << c.text << ": " << v.error();
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v) << c.text;
      EXPECT_EQ(v.error(), c.error);
    }
  }
  // compression is required even when the paths are present.
  auto missing = json::from_value_text<CogOptions>(R"({"input_path":"a","output_path":"b"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `compression`");
  // CogOptions also reads from a positional array, here with the fifth element as compression and
  // the sixth as quality.
  auto array = json::from_value_text<CogOptions>(R"(["a",null,"b",null,"lzw",7])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->compression, CogCompression::Lzw);
  EXPECT_EQ(array->quality, 7);
}

}  // namespace
}  // namespace ostramere
