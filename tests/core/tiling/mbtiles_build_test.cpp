// Whole serial builds on rasters made at test time, held against GDAL's own
// MBTiles writer and overviews; the partial output, work files and failures.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "core/gdal/gdal.h"
#include "core/gdal/gdal_util.h"
#include "core/geom/web_mercator.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/mbtiles_build.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/process.h"
#include "tests/support/raster_fixtures.h"
#include "tests/support/raster_tiles.h"
#include "tests/support/scoped_env.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using Key = std::tuple<int, int, int>;

// Builds MBTiles serially from rasters written at test time and checks the result against a
// reference made by gdal_translate plus gdaladdo: tile keys, zoom-16 colours, metadata rows, the
// returned MbtilesResult and the progress events the fixture's sink records. Other tests check
// that a failed build leaves an existing output untouched with nothing beside it, that kept work
// files stay in one staging folder, that world-wide clip polygons and polar extents stay on the
// Mercator grid, and that failing lower zooms become a single warning. Every build goes through
// the MbtilesBuild fixture, which sets OSTRAMERE_SERIAL to 1, unsets OSTRAMERE_KEEP_TEMP and hands
// build_mbtiles the staged path from write_staged. The small helpers read rows straight from
// SQLite.
fs::path mercator_raster(const fs::path& path, int size = 2048) {
  return testing::write_geotiff(path, testing::mercator_zoom16_spec(size));
}

// Keys are the stored zoom_level, tile_column and tile_row, so the two files compared must use the
// same row order; a repeated key keeps the last blob read.
std::map<Key, std::string> tiles_of(const fs::path& file) {
  auto conn = sqlite::open_untrusted(file);
  EXPECT_TRUE(conn);
  auto stmt = conn->prepare("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles");
  std::map<Key, std::string> out;
  while (*stmt->step()) {
    out[{static_cast<int>(stmt->column_int64(0)), static_cast<int>(stmt->column_int64(1)),
         static_cast<int>(stmt->column_int64(2))}] = std::string(stmt->column_blob(3));
  }
  return out;
}

// A multimap keeps repeated metadata names, so a test can count them, as the minzoom check does.
std::multimap<std::string, std::string> metadata_of(const fs::path& file) {
  auto conn = sqlite::open_untrusted(file);
  auto stmt = conn->prepare("SELECT name, value FROM metadata");
  std::multimap<std::string, std::string> out;
  while (*stmt->step()) out.emplace(stmt->column_text(0), stmt->column_text(1));
  return out;
}

// Lists only the folder's own entries, not subfolders; tests use it to prove nothing extra was
// left beside the output.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Mean difference of the red, green and blue samples of two tiles (GDAL
// writes opaque tiles without alpha, ours carry it).
double mean_colour_difference(const std::string& a, const std::string& b) {
  const auto x = testing::decode_image(a);
  const auto y = testing::decode_image(b);
  EXPECT_EQ(x.width, y.width);
  // Only red, green and blue are compared, so both tiles need at least three bands.
  EXPECT_GE(std::min(x.bands, y.bands), 3);
  double sum = 0;
  std::size_t n = 0;
  for (int band = 0; band < 3; ++band) {
    // Stops at the shorter channel, and n counts every pair compared across all three bands; two
    // 256 × 256 tiles give n = 3 × 65536.
    for (std::size_t i = 0; i < x.channels[band].size() && i < y.channels[band].size(); ++i, ++n) {
      sum += std::abs(int(x.channels[band][i]) - int(y.channels[band][i]));
    }
  }
  // With nothing compared it returns 255, the largest possible difference, so the caller's "at
  // most 2" check fails rather than passing on empty tiles.
  return n ? sum / static_cast<double>(n) : 255;
}

// Each test gets a fresh temporary folder, serial mode, OSTRAMERE_KEEP_TEMP unset so work files
// are not kept, and an event list that the sink fills.
struct MbtilesBuild : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  testing::TempDir tmp;
  testing::ScopedEnv serial{"OSTRAMERE_SERIAL", "1"};
  testing::ScopedEnv keep{"OSTRAMERE_KEEP_TEMP", std::nullopt};
  std::vector<std::pair<std::string, int>> events;
  // Records every (phase, percent) pair in order; the progress checks read their order and each
  // phase's first and last percent from it.
  PhaseSink sink = [this](const std::string& phase, std::uint8_t p) { events.emplace_back(phase, p); };

  ConvertOptions options(const fs::path& in, const fs::path& out) {
    return ConvertOptions{.input_path = in.string(), .output_path = out.string(), .min_zoom = 13, .max_zoom = 16};
  }

  Result<MbtilesResult> build(const ConvertOptions& o, std::string_view version = "1") {
    // build_mbtiles writes into the path that write_staged hands it, not into output_path itself;
    // the tests then inspect output_path and its folder.
    return testing::write_staged(o.output_path, [&](const fs::path& staged) {
      return build_mbtiles(o, gdal_setup_for_process(), version, staged, sink);
    });
  }
};

TEST_F(MbtilesBuild, SerialBuildMatchesGdalsOwnMbtiles) {
  const fs::path in = mercator_raster(tmp / "in.tif");
  const fs::path out = tmp / "out.mbtiles";
  ConvertOptions o = options(in, out);
  // Spaces around the name must be trimmed: the "name" row is expected to be "Field map".
  o.name = "  Field map  ";
  auto result = build(o, "9.8.7");
  ASSERT_TRUE(result) << result.error().text();

  const fs::path reference = tmp / "gdal.mbtiles";
  testing::run_gdal_tool("gdal_translate", {"-q", "-of", "MBTILES", in.string(), reference.string()});
  // Overview factors 2, 4 and 8 below zoom 16 give GDAL's zooms 15, 14 and 13, matching min_zoom
  // 13.
  testing::run_gdal_tool("gdaladdo", {"-q", "-r", "bilinear", reference.string(), "2", "4", "8"});

  const auto ours = tiles_of(out);
  const auto theirs = tiles_of(reference);
  std::map<int, int> ours_at;
  for (const auto& [key, data] : ours) ++ours_at[std::get<0>(key)];
  EXPECT_EQ(ours_at[16], 64);
  // Every key GDAL wrote must exist in ours; ours may hold extra tiles.
  for (const auto& [key, data] : theirs) {
    EXPECT_TRUE(ours.contains(key)) << std::get<0>(key) << "/" << std::get<1>(key) << "/" << std::get<2>(key);
    // Colour is compared at zoom 16 only; lower zooms are checked for presence only.
    if (std::get<0>(key) != 16 || !ours.contains(key)) continue;
    // A mean of at most 2 out of 255 per red, green or blue sample.
    EXPECT_LE(mean_colour_difference(ours.at(key), data), 2.0);
  }

  const auto meta = metadata_of(out);
  EXPECT_EQ(meta.count("minzoom"), 1u);
  EXPECT_EQ(meta.find("minzoom")->second, "13");
  EXPECT_EQ(meta.find("maxzoom")->second, "16");
  EXPECT_EQ(meta.find("generator")->second, "Ostramere 9.8.7");
  EXPECT_EQ(meta.find("name")->second, "Field map");
  EXPECT_EQ(meta.find("description")->second, "out");  // named after the output, not the temporary file
  EXPECT_EQ(meta.find("ostramere:source")->second, "in.tif");
  EXPECT_EQ(result->tile_count, ours.size());
  EXPECT_EQ(result->min_zoom, 13);
  EXPECT_EQ(result->file_size, fs::file_size(out));
  // Only the input, our output and the reference remain, so no staging folder, journal or work
  // file was left.
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"in.tif", "out.mbtiles", "gdal.mbtiles"}));

  // Progress: 0 inspect, 3 tiles, tiles up to 70, overviews 70..85, coarse
  // levels 85..95, finalize 96, done 100, never falling.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), std::make_pair(std::string("inspect"), 0));
  EXPECT_EQ(events[1], std::make_pair(std::string("tiles"), 3));
  EXPECT_EQ(events.back(), std::make_pair(std::string("done"), 100));
  EXPECT_EQ(events[events.size() - 2], std::make_pair(std::string("finalize"), 96));
  // Maps each phase to its first and last percent: try_emplace sets both on first sight, and each
  // later event moves only the second.
  std::map<std::string, std::pair<int, int>> spans;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) {
      // Percent must never fall, even across a phase change.
      EXPECT_GE(events[i].second, events[i - 1].second) << events[i].first;
    }
    auto [it, fresh] = spans.try_emplace(events[i].first, events[i].second, events[i].second);
    it->second.second = events[i].second;
  }
  EXPECT_EQ(spans["tiles"], std::make_pair(3, 70));
  EXPECT_EQ(spans["overviews"].first, 70);
  EXPECT_LE(spans["overviews"].second, 85);
}

TEST_F(MbtilesBuild, FailuresLeaveTheOldOutputWholeAndNothingBeside) {
  // Without an EPSG code the raster has no usable extent, which fails before any tile is written.
  const fs::path in = testing::write_geotiff(tmp / "plain.tif", {.width = 64, .height = 64, .epsg = std::nullopt});
  // A prior output with known text proves the failed build did not replace it.
  const fs::path out = tmp.write("out.mbtiles", "old basemap");
  auto result = build(options(in, out));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "The raster has no usable extent");
  EXPECT_EQ(testing::read_all(out), "old basemap");
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"plain.tif", "out.mbtiles"}));

  // A width of 2000001 is one over the 2,000,000 limit named in the message, so the header is
  // rejected before any tiling starts.
  const fs::path huge = tmp.write("huge.vrt", R"(<VRTDataset rasterXSize="2000001" rasterYSize="1">
  <SRS>EPSG:3857</SRS><GeoTransform>0, 1, 0, 0, 0, -1</GeoTransform>
  <VRTRasterBand dataType="Byte" band="1"/></VRTDataset>)");
  result = build(options(huge, out));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "The raster claims 2000001 \u00d7 1 pixels; over 2,000,000 on a side is not a usable raster (a corrupt "
            "header, most likely)");
  EXPECT_EQ(testing::read_all(out), "old basemap");
}

TEST_F(MbtilesBuild, KeptWorkFilesAndAStaleJournal) {
  // Even an empty value keeps the work files, as the kept folder found below shows.
  testing::ScopedEnv keep_temp{"OSTRAMERE_KEEP_TEMP", ""};
  const fs::path in = mercator_raster(tmp / "in.tif", 512);
  const fs::path out = tmp / "out.mbtiles";
  tmp.write("out.mbtiles", "old");
  // SQLite treats a -journal or -wal file next to a database as its own, so the build must remove
  // these stale files or they could be applied to the new output.
  tmp.write("out.mbtiles-journal", "stale journal");
  tmp.write("out.mbtiles-wal", "stale wal");
  ConvertOptions o = options(in, out);
  // Only zoom 16 from a 512-pixel raster, which gives the 4 tiles counted at the end.
  o.min_zoom = 16;
  auto result = build(o);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_FALSE(fs::exists(tmp / "out.mbtiles-journal"));
  EXPECT_FALSE(fs::exists(tmp / "out.mbtiles-wal"));
  // The work files stay in the kept staging folder beside the output.
  const auto kept = testing::partial_leftovers(tmp.path());
  // Exactly one kept staging folder, and it is the only extra entry beside the input and output.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"in.tif", "out.mbtiles", kept[0].filename().string()}));
  int src = 0, warped = 0;
  for (const auto& name : names_in(kept[0])) {
    if (name.ends_with(".src.vrt")) ++src;
    if (name.ends_with(".warped.vrt")) ++warped;
  }
  // The build keeps one source VRT and one warped VRT.
  EXPECT_EQ(src, 1);
  EXPECT_EQ(warped, 1);
  EXPECT_EQ(tiles_of(out).size(), 4u);
}

// The tiles are Web Mercator: a clip polygon reaching the poles is cut to
// the raster before the warp (left whole, it takes hundreds of megabytes
// even for a small raster), and the "bounds" row stops at the antimeridian
// and at Mercator's latitudes.
TEST_F(MbtilesBuild, WorldReachingShapesAndBoundsStayOnTheMercatorGrid) {
  // 20 × 20 pixels of 400 m from 1e6 east and 6e6 north is 8 km square, about 8.98 to 9.06 east
  // and 47.33 to 47.38 north.
  const fs::path in = testing::write_geotiff(
      tmp / "in.tif", {.width = 20, .height = 20, .geotransform = std::array<double, 6>{1e6, 400, 0, 6e6, 0, -400},
                       .epsg = 3857, .gradient = true});
  // Builds only zoom 8, clipped by the given GeoJSON polygon, and returns its tiles.
  auto clipped_by = [&](const std::string& name, const std::string& polygon) {
    ConvertOptions o = options(in, tmp / name);
    o.min_zoom = o.max_zoom = 8;
    o.cutline = json::RawJson{polygon};
    auto result = build(o);
    EXPECT_TRUE(result) << result.error().text();
    return tiles_of(tmp / name);
  };
  // This polygon, 8.9 to 9.1 east and 47.2 to 47.4 north, holds the whole raster, so it clips
  // nothing.
  const auto near = clipped_by(
      "near.mbtiles", R"({"type":"Polygon","coordinates":[[[8.9,47.2],[9.1,47.2],[9.1,47.4],[8.9,47.4],[8.9,47.2]]]})");
  const long before = testing::peak_resident_kib();
  const auto far = clipped_by(
      "far.mbtiles", R"({"type":"Polygon","coordinates":[[[-180,-90],[180,-90],[180,90],[-180,90],[-180,-90]]]})");
  // Peak resident memory may grow by less than 64 MiB (64 × 1024 KiB) while the whole-world
  // polygon is used.
  EXPECT_LT(testing::peak_resident_kib() - before, 64 * 1024);
  EXPECT_FALSE(near.empty());
  // Once the world polygon is cut to the raster it also clips nothing, so both builds give the
  // same tiles.
  EXPECT_EQ(far, near);

  // 172 to 188 east, 72 to 88 north.
  const fs::path polar = testing::write_geotiff(
      tmp / "polar.tif", {.width = 4, .height = 4, .geotransform = std::array<double, 6>{172, 4, 0, 88, 0, -4}});
  ConvertOptions polar_options = options(polar, tmp / "polar.mbtiles");
  polar_options.min_zoom = 0;
  polar_options.max_zoom = 2;
  auto result = build(polar_options);
  ASSERT_TRUE(result) << result.error().text();
  // East is held at 180 and north at Mercator's limit of 85.05112878; west 172 and south 72 pass
  // unchanged.
  EXPECT_EQ(metadata_of(tmp / "polar.mbtiles").find("bounds")->second, "172,72,180,85.05112878");
  EXPECT_EQ(result->bounds, (std::array<double, 4>{172, 72, 180, 85.05112878}));
}

TEST_F(MbtilesBuild, LowerZoomsThatFailAreAWarning) {
  // A file that is not MBTiles makes the lower zoom build fail.
  const fs::path broken = tmp.write("broken.partial", "not an MBTiles file");
  ErrorCapture capture;
  std::vector<std::string> warnings;
  ConvertOptions o{.min_zoom = 12, .max_zoom = 16};
  // The failure is not returned as an error; it goes into warnings, which must hold exactly one
  // entry.
  build_lower_zooms(broken, o, 2, capture, sink, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Lower zoom levels could not be built (")) << warnings[0];
  // The warning names max_zoom 16 as the lowest zoom the file will show.
  EXPECT_TRUE(warnings[0].ends_with("). The basemap will only show from zoom 16 up.")) << warnings[0];
  // The lower zoom step reports the overviews phase from 70 percent before it fails.
  EXPECT_EQ(events.front(), std::make_pair(std::string("overviews"), 70));
}

}  // namespace
}  // namespace ostramere
