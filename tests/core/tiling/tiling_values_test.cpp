// The arithmetic and texts of tiling: tile counts, sizes, request reading,
// option checks and the basemap progress span.
#include <gtest/gtest.h>

#include "core/base/text.h"
#include "core/gdal/gdal_util.h"
#include "core/tiling/convert_options.h"
#include "core/tiling/mbtiles_build.h"
#include "core/tiling/mbtiles_finalize.h"
#include "core/tiling/tile_estimate.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

// count_tiles adds up the tiles a box covers at each zoom from the first bound to the second, both
// included, so the world box gives 1 + 4 + 16 = 21 for zooms 0 to 2.
TEST(TileEstimate, CountsTilesOverTheCountedZooms) {
  const std::array<double, 4> world{-180, -85.05112878, 180, 85.05112878};
  EXPECT_EQ(count_tiles(world, 0, 2), 21u);
  const std::array<double, 4> point{11.5, 48.1, 11.5, 48.1};
  EXPECT_EQ(count_tiles(point, 0, 30), 23u);  // one a zoom, up to 22 only
  // Zooms past 22 add nothing, and a first zoom above the second is an empty range, so both of
  // these counts are 0.
  EXPECT_EQ(count_tiles(point, 23, 30), 0u);
  EXPECT_EQ(count_tiles(point, 5, 4), 0u);
  const std::array<double, 4> across{170, -10, -170, 10};  // west east of east
  EXPECT_EQ(count_tiles(across, 3, 3), 2u);                // one column, two rows
  // When a coordinate lies on or past the edge, its index is held to the last tile of the zoom,
  // which is 2^2 - 1 = 3 at zoom 2; NaN input falls to tile 0.
  EXPECT_EQ(lonlat_to_tile(-90, 180, 2), std::make_pair(3u, 3u));
  EXPECT_EQ(lonlat_to_tile(std::nan(""), std::nan(""), 4), std::make_pair(0u, 0u));

  // EstimateRequest reads either an object or a three-element array in the order bounds, min_zoom,
  // max_zoom, and bounds must hold exactly four numbers, so three fail with the length message.
  auto bad = json::from_value_text<EstimateRequest>(R"({"bounds":[1,2,3],"min_zoom":0,"max_zoom":2})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("an array of length 4"), std::string::npos) << bad.error();
  auto as_array = json::from_value_text<EstimateRequest>(R"([[-180,-85.05112878,180,85.05112878],0,2])");
  ASSERT_TRUE(as_array);
  EXPECT_EQ(count_tiles(as_array->bounds, as_array->min_zoom, as_array->max_zoom), 21u);
}

TEST(TileEstimate, TextsOfSizesCountsAndArguments) {
  // One byte short of 2^30 stays in megabytes and is cut down rather than rounded: 1073741823 /
  // 1048576 is 1023.99..., shown as 1023 MB. Gigabytes carry one decimal, so 5 * 2^30 gives 5.0
  // GB.
  EXPECT_EQ(format_size(1073741823), "1023 MB");
  EXPECT_EQ(format_size(5368709120), "5.0 GB");
  EXPECT_EQ(format_count(0), "0");
  EXPECT_EQ(format_count(999), "999");
  // format_count puts a comma between each group of three digits counted from the right.
  EXPECT_EQ(format_count(1234567), "1,234,567");
  const double n[] = {-20037508.342789244, 0};
  // numbers_to_args writes each number with six decimals, so 0 becomes 0.000000 and the longer
  // fraction is cut to six places.
  EXPECT_EQ(numbers_to_args(n), (std::vector<std::string>{"-20037508.342789", "0.000000"}));
}

// The format accepts a bare name or a map of one name to null. A non-null value, an empty or
// two-key map, a number, an unknown name or a repeated key each fail with the message listed
// beside it.
TEST(ConvertOptionsReading, FormsOfTheRequest) {
  const std::string base = R"("input_path":"/a.tif","output_path":"/b.mbtiles","min_zoom":1,"max_zoom":3)";
  struct Case {
    std::string json;
    std::optional<TileFormat> format;  // none: must fail
    std::string message;
  };
  // The array forms are positional and need eleven elements: ten fail, eleven pass, and a longer
  // fourteen-element form passes as well.
  const Case cases[] = {
      {"{" + base + R"(,"format":"png8"})", TileFormat::Png8, ""},
      {"{" + base + R"(,"format":{"png8":null}})", TileFormat::Png8, ""},
      {"{" + base + R"(,"format":{"png8":1}})", std::nullopt, "expected unit"},
      {"{" + base + R"(,"format":{}})", std::nullopt, "map with a single key"},
      {"{" + base + R"(,"format":{"png":null,"jpeg":null}})", std::nullopt, "map with a single key"},
      {"{" + base + R"(,"format":7})", std::nullopt, "expected string or map"},
      {"{" + base + R"(,"format":"tiff"})", std::nullopt, "unknown variant `tiff`"},
      {"{" + base + R"(,"format":"png","format":"png"})", std::nullopt, "duplicate field `format`"},
      {R"(["/a","/b","webp",null,1,3,null,null,null,null])", std::nullopt, "invalid length 10"},
      {R"(["/a","/b","webp",null,1,3,null,null,null,null,null])", TileFormat::Webp, ""},
      {R"(["/a","/b","jpeg",80,1,3,null,null,null,"n","d",0,null,["/x","/y"]])", TileFormat::Jpeg, ""},
      {"5", std::nullopt, "expected struct ConvertOptions"},
  };
  for (const auto& c : cases) {
    auto read = read_convert_options(c.json);
    if (c.format) {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(read->format, *c.format) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_NE(read.error().find(c.message), std::string::npos) << c.json << ": " << read.error();
    }
  }
  // Unknown keys are ignored, even ones holding nested values, and explicit nulls leave the
  // optional fields empty.
  auto full = read_convert_options(R"({"input_path":"/a","output_path":"/b","format":"png","min_zoom":0,"max_zoom":1,
    "quality":null,"threads":0,"cutline":null,"unknown":{"deep":[1]}})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_FALSE(full->quality);
  EXPECT_EQ(full->threads, 0u);
  EXPECT_FALSE(full->cutline);
}

TEST(ConvertOptionsReading, BasemapProgressFoldsIntoItsSpan) {
  std::vector<std::pair<std::string, int>> seen;
  // The last two numbers are the start and the width of the span. A phase at 70 maps to 20 + 0.7 *
  // 50 = 55 and one at 100 maps to 70, and both are reported under basemap followed by the name,
  // whatever the phase text was.
  BasemapProgress progress{[&](const std::string& t, std::uint8_t p) { seen.emplace_back(t, p); }, "Topo", 20, 50};
  PhaseSink sink = basemap_sink(progress);
  sink("tiles", 70);
  sink("done", 100);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"basemap Topo", 55}, {"basemap Topo", 70}}));
}

TEST(MbtilesOptions, ChecksBeforeAnythingIsRead) {
  testing::TempDir tmp;
  const fs::path input = testing::write_geotiff(tmp / "in.tif");
  fs::create_symlink(input, tmp / "link.mbtiles");
  ConvertOptions ok{.input_path = input.string(), .output_path = (tmp / "out.mbtiles").string(), .min_zoom = 3,
                    .max_zoom = 5};
  // The untouched options must pass, so each failure below comes from its single change.
  ASSERT_TRUE(validate_mbtiles_options(ok));
  struct Case {
    std::function<void(ConvertOptions&)> change;
    std::string message;
  };
  // The second case sets both zooms through the comma operator, and its message shows the order
  // check runs before the cap at 22, since 25 would break the cap too. Output identity is judged
  // by file, not by spelling: a symlink to the input and a path through "." are both refused.
  const Case cases[] = {
      {[](auto& o) { o.max_zoom = 23; }, "Maximum zoom is 22"},
      {[](auto& o) { o.min_zoom = 30, o.max_zoom = 25; }, "Minimum zoom must not exceed maximum zoom"},
      {[](auto& o) { o.quality = 0; }, "Quality must be between 1 and 100"},
      {[](auto& o) { o.quality = 101; }, "Quality must be between 1 and 100"},
      {[&](auto& o) { o.input_path = (tmp / "missing.tif").string(); },
       "Input file not found: " + (tmp / "missing.tif").string()},
      {[&](auto& o) { o.output_path = (tmp / "link.mbtiles").string(); }, "Output must differ from the input file"},
      {[&](auto& o) { o.output_path = (tmp / "." / "in.tif").string(); }, "Output must differ from the input file"},
      {[&](auto& o) { o.inputs = {{input.string(), (tmp / "gone.tif").string()}}; },
       "Input file not found: " + (tmp / "gone.tif").string()},
      {[&](auto& o) { o.output_path = (tmp / "no/out.mbtiles").string(); }, "Output folder does not exist"},
  };
  // Each case starts from a fresh copy of ok, so only its own change is tested.
  for (const auto& c : cases) {
    ConvertOptions o = ok;
    c.change(o);
    auto checked = validate_mbtiles_options(o);
    ASSERT_FALSE(checked) << c.message;
    EXPECT_EQ(checked.error().text(), c.message);
  }
  ConvertOptions quality = ok;
  quality.quality = 100;  // passes with png and adds no QUALITY, only the zlib level
  EXPECT_TRUE(validate_mbtiles_options(quality));
  EXPECT_EQ(mbtiles_creation_options(quality).back(), "ZLEVEL=1");
  EXPECT_EQ(mbtiles_creation_options(quality).size(), 12u);
  quality.format = TileFormat::Webp;
  quality.quality.reset();
  quality.name = "  Field map  ";
  quality.description = "  ";
  // For webp an empty quality becomes QUALITY=75, the name loses its outer spaces, and a blank
  // description adds no option at all.
  EXPECT_EQ(mbtiles_creation_options(quality),
            (std::vector<std::string>{"-of", "MBTiles", "-co", "TILE_FORMAT=WEBP", "-co", "ZOOM_LEVEL_STRATEGY=AUTO",
                                      "-co", "RESAMPLING=BILINEAR", "-co", "TYPE=baselayer", "-co", "QUALITY=75",
                                      "-co", "NAME=Field map"}));
}

TEST(MbtilesOptions, ReadBackOfMetadataTexts) {
  // parse_zoom_text takes a leading zero or a plus sign but refuses spaces, 256 and negative
  // values.
  EXPECT_EQ(parse_zoom_text("03"), 3);
  EXPECT_EQ(parse_zoom_text("+7"), 7);
  EXPECT_FALSE(parse_zoom_text(" 3"));
  EXPECT_FALSE(parse_zoom_text("256"));
  EXPECT_FALSE(parse_zoom_text("-1"));
  // parse_bounds_text skips parts that are not numbers and needs four that are, so 1,2,x,3,4 gives
  // 1,2,3,4 while three numbers fail.
  EXPECT_EQ(parse_bounds_text("1,2,x,3,4"), (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(parse_bounds_text("1,2,3"));
  // An empty format falls back to the given default, written in capitals.
  EXPECT_EQ(format_or_default(std::nullopt, TileFormat::Png8), "PNG8");
  // These cases show a floor of 8 and a ceiling of 4096. A smaller first value gives a wider
  // margin, 0.001 at zoom 22 giving 75, while an empty value or NaN gives the floor.
  EXPECT_EQ(clip_margin(std::nullopt, 16), 8u);
  EXPECT_EQ(clip_margin(0.01, 22), 8u);
  EXPECT_EQ(clip_margin(0.001, 22), 75u);
  EXPECT_EQ(clip_margin(1e-12, 22), 4096u);
  EXPECT_EQ(clip_margin(std::nan(""), 22), 8u);
}

}  // namespace
}  // namespace ostramere
