/*
 * Tests convert_any and its raster and vector helpers. The Convert fixture runs each request the
 * way a job does: StagedOutputs gathers the writes, a failure is turned into an error through
 * as_targets, a success is committed, and phases are logged. write_raster makes EPSG:4326 GeoTIFFs
 * with 0.01 degree pixels holding a repeating ramp. The option-table tests compare joined argument
 * strings. The vector tests start from a two-layer GeoPackage and cover Shapefile folders, zip and
 * KMZ archives, and refusing outputs that overwrite the input. The last test checks small helpers:
 * folder names, progress scaling, output folders and file sizes.
 */
#include "core/convert/convert_any.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <zip.h>

#include "core/convert/output_paths.h"
#include "core/convert/raster_convert.h"
#include "core/convert/vector_convert.h"
#include "core/gdal/gdal.h"
#include "core/json/json_read.h"
#include "core/zip/zip_write.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/phase_log.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using Events = testing::PhaseEvents;

// Built positionally, as in {4, GDT_UInt16} or {1, GDT_Byte, true}, so the field order matters.
struct RasterSpec {
  int bands = 1;
  GDALDataType type = GDT_Byte;
  bool palette = false;
  int size = 32;
  double origin_x = 10;  // top-left corner in EPSG:4326
};

// A GeoTIFF whose pixels step from 0 up, so scaled output is not flat.
fs::path write_raster(const fs::path& path, const RasterSpec& spec) {
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  // Width and height both equal size, with no creation options.
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), spec.size, spec.size, spec.bands, spec.type, nullptr);
  // The top edge is at latitude 50 and pixels are 0.01 degrees, so the default 32 pixels span 0.32
  // degrees.
  double gt[6] = {spec.origin_x, 0.01, 0, 50, 0, -0.01};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 4326);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  // A single UInt16 buffer serves every band type, with GDALRasterIO converting it to the band's
  // type.
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(spec.size * spec.size));
  // The values run from 0 to 3999, e.g. pixel 100 holds 3700, so scaled output is not flat.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i * 37 % 4000);
  for (int b = 1; b <= spec.bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds, b);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, spec.size, spec.size, pixels.data(), spec.size, spec.size,
                           GDT_UInt16, 0, 0),
              CE_None);
    // A palette goes on band 1 only, with only entry 0 set.
    if (spec.palette && b == 1) {
      GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
      GDALColorEntry entry{200, 10, 10, 255};
      GDALSetColorEntry(table, 0, &entry);
      GDALSetRasterColorTable(band, table);
      // The band keeps its own copy of the table, so the local one is destroyed at once.
      GDALDestroyColorTable(table);
    }
  }
  GDALClose(ds);
  return path;
}

// Joins arguments with single spaces, so a whole argument list compares as one readable string.
std::string join(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

std::string run(const std::string& command) {
  std::string out;
  // Runs the command through the shell and returns its stdout, or an empty string if popen fails.
  // Callers wrap paths in single quotes.
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  return out;
}

class Convert : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }

  // As a job runs it: the outputs are committed when the conversion
  // succeeded, the staging folders go either way.
  Result<ConvertResult> convert(ConvertRequest request) {
    // Cleared so that each call's log holds only its own events.
    events.clear();
    StagedOutputs outputs;
    auto r = convert_any(gdal_setup_for_process(), request, outputs, testing::record_phases(events));
    // Errors go through the staged outputs so they can be stated in terms of the targets; staging
    // is dropped either way.
    if (!r) return std::unexpected(outputs.as_targets(r.error()));
    // Committing must succeed, otherwise the test aborts.
    OST_CHECK(outputs.commit());
    return r;
  }

  testing::TempDir tmp;
  Events events;
};

TEST_F(Convert, RequestsThatFailBeforeAnyReport) {
  auto input = write_raster(tmp / "in.tif", {});
  fs::create_directory(tmp / "dir");
  fs::create_symlink(input, tmp / "link.tif");
  const std::string before = testing::read_all(input);
  struct Case {
    std::string output, format;
    std::optional<std::string> crs;
    std::string message;
  } cases[] = {
      {(tmp / "out.gpkg").string(), "gpkg", {}, "Unknown output format gpkg"},
      {(tmp / "link.tif").string(), "GTiff", {}, "Output must differ from the input file"},
      {(tmp / "dir/../in.tif").string(), "GTiff", {}, "Output must differ from the input file"},
      {(tmp / "out.tif").string(), "GTiff", "  ", "Type a CRS: an EPSG code such as EPSG:28992, or a WKT"},
      // The rest of the text is GDAL's own reason.
      {(tmp / "out.tif").string(), "GTiff", "EPSG:99999999", "Not a coordinate system GDAL knows: "},
  };
  for (const auto& c : cases) {
    auto r = convert({.input = input.string(), .output = c.output, .format = c.format, .target_crs = c.crs});
    ASSERT_FALSE(r) << c.output;
    EXPECT_TRUE(r.error().text().starts_with(c.message)) << r.error().text();
    // Messages ending in ": " are checked as prefixes only, since GDAL appends its own reason.
    if (!c.message.ends_with(": ")) {
      EXPECT_EQ(r.error().text(), c.message);
    }
    // Every case fails before any phase event is logged.
    EXPECT_TRUE(events.empty()) << c.message;
  }
  EXPECT_EQ(testing::read_all(input), before);
  EXPECT_FALSE(fs::exists(tmp / "out.tif"));

  auto missing = json::from_text<ConvertRequest>(R"({"input":"a","output":"b"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `format`"), std::string::npos) << missing.error();
  // A quality of 200 is read as given; it is clamped only when the options are built, as the
  // QUALITY=100 case below shows.
  auto minimal = json::from_text<ConvertRequest>(R"({"input":"a","output":"b","format":"PNG","quality":200})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->quality, 200);
}

TEST_F(Convert, RasterOptionTable) {
  // Each source is written, then inspected; the inspections feed the option builders directly.
  const RasterInspection u16x4 = *inspect_raster_file(write_raster(tmp / "u16.tif", {4, GDT_UInt16}).string());
  const RasterInspection rgba = *inspect_raster_file(write_raster(tmp / "rgba.tif", {4, GDT_Byte}).string());
  const RasterInspection grey_alpha = *inspect_raster_file(write_raster(tmp / "ga.tif", {2, GDT_Byte}).string());
  const RasterInspection one = *inspect_raster_file(write_raster(tmp / "one.tif", {1, GDT_Byte}).string());
  const RasterInspection rgb = *inspect_raster_file(write_raster(tmp / "rgb.tif", {3, GDT_Byte}).string());
  // The JPEG case for u16x4 expects the alpha warning before the scaling warning.
  const std::string scaled_png = "UInt16 values were scaled to 8 bits for PNG";
  const std::string alpha = "JPEG has no transparency: the alpha band was dropped";
  const std::string fallback =
      "JPEG needs 8-bit data in 1, 3 or 4 bands; this raster is 2 \u00d7 Byte. Written with DEFLATE instead.";
  struct Case {
    const RasterInspection* source;
    std::string driver;
    ConvertRequest request;
    std::string args;
    std::vector<std::string> warnings;
  } cases[] = {
      {&u16x4, "PNG", {}, "-of PNG -co WORLDFILE=YES -ot Byte -scale", {scaled_png}},
      {&u16x4, "JPEG", {}, "-of JPEG -co WORLDFILE=YES -co QUALITY=85 -b 1 -b 2 -b 3 -ot Byte -scale",
       {alpha, "UInt16 values were scaled to 8 bits for JPEG"}},
      {&u16x4, "GTiff", {}, "-of GTiff -co TILED=YES -co BIGTIFF=IF_SAFER -co NUM_THREADS=3 -co COMPRESS=DEFLATE", {}},
      {&u16x4, "COG", {},
       "-of COG -co BLOCKSIZE=512 -co OVERVIEW_RESAMPLING=AVERAGE -co BIGTIFF=IF_SAFER -co NUM_THREADS=3 "
       "-co COMPRESS=DEFLATE",
       {}},
      {&rgba, "JPEG", {}, "-of JPEG -co WORLDFILE=YES -co QUALITY=85 -b 1 -b 2 -b 3", {alpha}},
      {&grey_alpha, "JPEG", {}, "-of JPEG -co WORLDFILE=YES -co QUALITY=85 -b 1", {}},
      {&one, "JPEG", {.quality = 0}, "-of JPEG -co WORLDFILE=YES -co QUALITY=1", {}},
      {&one, "JPEG", {.quality = 200}, "-of JPEG -co WORLDFILE=YES -co QUALITY=100", {}},
      {&rgb, "GTiff", {.compression = "none"}, "-of GTiff -co TILED=YES -co BIGTIFF=IF_SAFER -co NUM_THREADS=3", {}},
      {&rgb, "GTiff", {.compression = "jpeg"},
       "-of GTiff -co TILED=YES -co BIGTIFF=IF_SAFER -co NUM_THREADS=3 -co COMPRESS=JPEG -co QUALITY=85", {}},
      {&grey_alpha, "GTiff", {.compression = "jpeg"},
       "-of GTiff -co TILED=YES -co BIGTIFF=IF_SAFER -co NUM_THREADS=3 -co COMPRESS=DEFLATE", {fallback}},
  };
  for (const auto& c : cases) {
    // The thread text "3" becomes NUM_THREADS=3 only for GTiff and COG; PNG and JPEG get no thread
    // option.
    auto options = raster_translate_options(*c.source, c.request, c.driver, "3");
    EXPECT_EQ(join(options.args), c.args);
    EXPECT_EQ(options.warnings, c.warnings) << c.args;
  }

  const RasterInspection paletted = *inspect_raster_file(write_raster(tmp / "pal.tif", {1, GDT_Byte, true}).string());
  // Paletted data resamples with near and RGB with bilinear; an explicit resampling overrides
  // both.
  ConvertRequest to_mercator{.target_crs = "EPSG:3857"};
  // The warp resamples on the call's threads; the PNG and JPEG writers above get none.
  EXPECT_EQ(join(raster_warp_options(paletted, to_mercator, "3")),
            "-of VRT -t_srs EPSG:3857 -r near -overwrite -wo NUM_THREADS=3");
  EXPECT_EQ(join(raster_warp_options(rgb, to_mercator, "ALL_CPUS")),
            "-of VRT -t_srs EPSG:3857 -r bilinear -overwrite -wo NUM_THREADS=ALL_CPUS");
  to_mercator.resampling = "cubic";
  EXPECT_EQ(join(raster_warp_options(paletted, to_mercator, "3")),
            "-of VRT -t_srs EPSG:3857 -r cubic -overwrite -wo NUM_THREADS=3");
}

TEST_F(Convert, JpegOfSixteenBitRgbaHasThreeByteBandsAndReportsInOrder) {
  auto input = write_raster(tmp / "u16.tif", {4, GDT_UInt16});
  auto r = convert({.input = input.string(), .output = (tmp / "out.jpg").string(), .format = "JPEG"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"JPEG has no transparency: the alpha band was dropped",
                                                   "UInt16 values were scaled to 8 bits for JPEG"}));
  // raster holds the output's (width, height).
  EXPECT_EQ(r->raster, std::make_pair(std::uint64_t{32}, std::uint64_t{32}));
  EXPECT_TRUE(r->layers.empty());
  ASSERT_GE(r->files.size(), 2u);
  // The picture comes first and its .wld world file second.
  EXPECT_EQ(r->files[0], (tmp / "out.jpg").string());
  EXPECT_EQ(r->files[1], (tmp / "out.wld").string());
  EXPECT_EQ(r->file_size, total_file_size(r->files));
  auto info = run("gdalinfo '" + (tmp / "out.jpg").string() + "'");
  std::size_t byte_bands = 0;
  // Counts the bands gdalinfo lists as Byte: three, since alpha was dropped and UInt16 was scaled.
  for (auto at = info.find("Type=Byte"); at != std::string::npos; at = info.find("Type=Byte", at + 1)) ++byte_bands;
  EXPECT_EQ(byte_bands, 3u) << info;

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), std::make_pair(std::string("inspect"), 0));
  EXPECT_EQ(events[1], std::make_pair(std::string("write"), 2));
  EXPECT_EQ(events.back(), std::make_pair(std::string("done"), 100));
  // Between the first and the last event, every one is "write" at no more than 98 and never lower
  // than the one before it.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "write");
    EXPECT_LE(events[i].second, 98);
    EXPECT_GE(events[i].second, events[i - 1].second);
  }
  EXPECT_TRUE(testing::partial_leftovers(tmp.path()).empty());
}

TEST_F(Convert, ReprojectedRasterHasTheWarpedSize) {
  auto input = write_raster(tmp / "pal.tif", {1, GDT_Byte, true});
  auto r = convert({.input = input.string(), .output = (tmp / "out.tif").string(), .format = "GTiff",
                    .target_crs = "EPSG:3857"});
  ASSERT_TRUE(r) << r.error().text();
  // Warping to EPSG:3857 changes the grid, so the size differs from the 32 x 32 source.
  EXPECT_NE(r->raster, std::make_pair(std::uint64_t{32}, std::uint64_t{32}));
  EXPECT_NE(run("gdalinfo '" + (tmp / "out.tif").string() + "'").find("Pseudo-Mercator"), std::string::npos);
}

TEST_F(Convert, FailedOrRewrittenRasterKeepsWhatWasThere) {
  // GDAL's JPEG driver takes 1, 3 or 4 bands: a 5-band source is refused.
  auto five = write_raster(tmp / "five.tif", {5, GDT_Byte});
  // An existing output that the failed conversion must leave as it was.
  auto old = tmp.write("out.jpg", "an older picture");
  auto r = convert({.input = five.string(), .output = old.string(), .format = "JPEG"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("Writing failed: ")) << r.error().text();
  EXPECT_EQ(testing::read_all(old), "an older picture");
  EXPECT_TRUE(testing::partial_leftovers(tmp.path()).empty());

  // A left-over world file of an older output must not place the new one.
  tmp.write("new.pgw", "1\n0\n0\n-1\n-5000\n5000\n");
  auto source = write_raster(tmp / "src.tif", {3, GDT_Byte});
  auto png = convert({.input = source.string(), .output = (tmp / "new.png").string(), .format = "PNG"});
  ASSERT_TRUE(png) << png.error().text();
  // The stale .pgw is gone, and the PNG opens with the source's origin (10, 50).
  EXPECT_FALSE(fs::exists(tmp / "new.pgw"));
  GDALDatasetH ds = GDALOpen((tmp / "new.png").c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  double gt[6];
  ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
  GDALClose(ds);
  EXPECT_NEAR(gt[0], 10, 1e-9);
  EXPECT_NEAR(gt[3], 50, 1e-9);
}

class ConvertVector : public Convert {
 protected:
  void SetUp() override {
    Convert::SetUp();
    // Two layers, "Roads 2024" and "Wells".
    source = testing::write_gpkg(tmp / "src.gpkg", {{"Roads 2024"}, {"Wells"}});
  }
  fs::path source;
};

TEST_F(ConvertVector, ShapefilesInANewFolder) {
  auto r = convert({.input = source.string(), .output = (tmp / "out").string(), .format = "ESRI Shapefile"});
  ASSERT_TRUE(r) << r.error().text();
  const std::string out = (tmp / "out").string();
  EXPECT_EQ(r->output, out);
  ASSERT_EQ(r->layers.size(), 2u);
  EXPECT_EQ(r->layers[0].name, "Roads 2024");
  EXPECT_EQ(r->layers[0].feature_count, 2);
  // File names are lowercased, with the space turned into an underscore.
  EXPECT_EQ(r->layers[0].file, out + "/roads_2024.shp");
  EXPECT_EQ(r->layers[1].file, out + "/wells.shp");
  for (const auto& f : r->files) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_EQ(r->files.front(), out + "/roads_2024.shp");
  EXPECT_EQ(r->raster, std::nullopt);
  EXPECT_NE(run("ogrinfo -so '" + out + "/roads_2024.shp' roads_2024").find("Feature Count: 2"), std::string::npos);
  EXPECT_TRUE(testing::partial_leftovers(tmp / "out").empty());
  // The exact sequence: one write step per layer between the start at 2 and the last write at 94.
  Events expected{{"inspect", 0}, {"write", 2}, {"write", 47}, {"write", 94}, {"done", 100}};
  EXPECT_EQ(events, expected);
}

TEST_F(ConvertVector, ZippedShapefileAndKmz) {
  auto r = convert(
      {.input = source.string(), .output = (tmp / "out.zip").string(), .format = "ESRI Shapefile", .zip = true});
  ASSERT_TRUE(r) << r.error().text();
  const std::string zip_path = (tmp / "out.zip").string();
  // Zipped output is a single file that every layer points to.
  EXPECT_EQ(r->files, std::vector<std::string>{zip_path});
  for (const auto& layer : r->layers) EXPECT_EQ(layer.file, zip_path);
  EXPECT_EQ(r->file_size, fs::file_size(zip_path));
  EXPECT_NE(run("unzip -t '" + zip_path + "'").find("No errors detected"), std::string::npos);

  int error = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(archive, index, 0, &st);
    names.push_back(st.name);
    zip_uint8_t os = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &os, &attributes);
    // Each entry's Unix mode is a regular file with 0644 permissions, and each is deflated.
    EXPECT_EQ(attributes >> 16, S_IFREG | 0644u) << st.name;
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    struct tm* local = localtime(&st.mtime);
    // Year 80 is 1980, and the time is its first day at midnight local time; with no extra fields
    // this makes the archive bytes independent of when it was written.
    EXPECT_EQ(local->tm_year, 80);
    EXPECT_EQ(local->tm_yday, 0);
    EXPECT_EQ(local->tm_hour, 0);
    zip_uint16_t extra_count = static_cast<zip_uint16_t>(zip_file_extra_fields_count(archive, index, ZIP_FL_LOCAL | ZIP_FL_CENTRAL));
    EXPECT_EQ(extra_count, 0) << st.name;
  }
  zip_close(archive);
  ASSERT_GE(names.size(), 6u);
  // Entries keep layer order, with each layer's .shp followed by its .shx.
  EXPECT_EQ(names[0], "roads_2024.shp");
  EXPECT_EQ(names[1], "roads_2024.shx");
  EXPECT_TRUE(std::find(names.begin(), names.end(), "wells.dbf") != names.end());

  auto kmz = convert({.input = source.string(), .output = (tmp / "out.kml").string(), .format = "KMZ"});
  ASSERT_TRUE(kmz) << kmz.error().text();
  // A .kml output name is changed to .kmz, and no .kml file is left.
  EXPECT_EQ(kmz->output, (tmp / "out.kmz").string());
  EXPECT_FALSE(fs::exists(tmp / "out.kml"));
  // The archive holds doc.kml and nothing else.
  EXPECT_EQ(run("unzip -Z1 '" + (tmp / "out.kmz").string() + "'"), "doc.kml\n");
  auto listing = run("ogrinfo -ro -q '/vsizip/" + (tmp / "out.kmz").string() + "/doc.kml'");
  // GDAL's KML writer makes layer names valid XML names.
  EXPECT_NE(listing.find("Roads_2024"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Wells"), std::string::npos) << listing;
  EXPECT_TRUE(testing::partial_leftovers(tmp.path()).empty());
}

TEST_F(ConvertVector, ShapefileSourceSurvivesAnOlderGeoPackageBesideIt) {
  auto shp = testing::write_shapefile(tmp / "roads.shp", false);
  std::vector<std::pair<std::string, std::string>> before;
  for (const char* ext : {"shp", "shx", "dbf", "prj"}) {
    auto p = tmp / (std::string("roads.") + ext);
    before.emplace_back(p.string(), testing::read_all(p));
  }
  tmp.write("roads.gpkg", "an older GeoPackage");
  auto r = convert({.input = shp.string(), .output = (tmp / "roads.gpkg").string(), .format = "GPKG"});
  ASSERT_TRUE(r) << r.error().text();
  // Writing the GeoPackage over the older one leaves every input Shapefile file unchanged.
  for (const auto& [path, bytes] : before) EXPECT_EQ(testing::read_all(path), bytes) << path;
  EXPECT_NE(run("ogrinfo -so '" + (tmp / "roads.gpkg").string() + "' roads").find("Feature Count: 3"),
            std::string::npos);

  // A Shapefile target that is the input (or one of its files) is refused.
  auto same = convert({.input = shp.string(), .output = tmp.path().string(), .format = "ESRI Shapefile"});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().text(), "Output must differ from the input file");
  for (const auto& [path, bytes] : before) EXPECT_EQ(testing::read_all(path), bytes) << path;
}

TEST(ConvertParts, FolderNamesProgressScalingAndOutputFolders) {
  // Names are lowercased, a repeat gets _2, spaces become underscores, and a name with no usable
  // characters becomes "layer".
  EXPECT_EQ(folder_mode_names({"Roads", "roads", "Roads 2024", "###"}),
            (std::vector<std::string>{"roads", "roads_2", "roads_2024", "layer"}));

  Events seen;
  // Maps a child's percent into 50 to 75 and prefixes the phase: 94 becomes 50 + 23.5, shown as
  // 73, and 100 becomes 75.
  PhaseSink handoff = scaled_progress(testing::record_phases(seen), "Survey A", 50, 25);
  handoff("write", 94);
  handoff("done", 100);
  EXPECT_EQ(seen, (Events{{"Survey A: write", 73}, {"Survey A: done", 75}}));
  // An empty sink yields an empty sink.
  EXPECT_FALSE(scaled_progress({}, "x", 0, 10));

  // Write progress maps 0 to 1 onto 2 to 98: 0.5 gives 2 + 48 = 50.
  EXPECT_EQ(write_progress_percent(0), 2);
  EXPECT_EQ(write_progress_percent(1), 98);
  EXPECT_EQ(write_progress_percent(0.5), 50);

  // A bare file name resolves to the current folder.
  EXPECT_EQ(*output_folder_of("out.tif"), fs::path("."));
  EXPECT_EQ(output_folder_of("/").error().text(), "Output folder does not exist");
  EXPECT_EQ(output_folder_of("").error().text(), "Output folder does not exist");
  EXPECT_EQ(output_folder_of("/no/such/folder/out.tif").error().text(), "Output folder does not exist");
  EXPECT_EQ(*output_folder_of("/tmp/out.tif"), fs::path("/tmp"));

  const std::string missing = "/no/such/file";
  const std::string files[] = {missing};
  // A file that cannot be found adds 0 to the total instead of failing.
  EXPECT_EQ(total_file_size(files), 0u);
}

}  // namespace
}  // namespace ostramere
