/*
 * Exercises export_cog on a three-band 20 by 20 gradient GeoTIFF, checking the reply, the progress
 * phases and what is left in the output folder. ExportCog grants read on the input and write on an
 * out folder. Its export_with fills in both paths, and deflate compression unless the case gives
 * one, so each test states only what differs. Clip shapes are sent as GeoJSON cutlines and are
 * answered either with an error text or with the clipped size.
 */
#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/ipc/events.h"
#include "app/services/paths.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;

using Recorded = testing::RecordedProgress;

struct ExportCog : ::testing::Test {
  testing::TempDir tmp;
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  App app = testing::make_app(recorded);
  fs::path input;

  void SetUp() override {
    // West 10, south 40, east 12, north 42 in 0.1-degree pixels.
    input = testing::write_geotiff(tmp / "in.tif", {.width = 20,
                                                    .height = 20,
                                                    .bands = 3,
                                                    .geotransform = std::array<double, 6>{10, 0.1, 0, 42, 0, -0.1},
                                                    .gradient = true});
    allow_file(app->state, input, Grant::Read);
    allow_dir(app->state, tmp / "out");
    fs::create_directory(tmp / "out");
  }

  // options is taken by value and completed here; a compression already present, such as the
  // object form below, is kept.
  testing::CallResult export_with(Json options) {
    options["input_path"] = input.string();
    options["output_path"] = (tmp / "out" / "out.tif").string();
    if (!options.contains("compression")) options["compression"] = "deflate";
    return call(app, "export_cog", json::write(Json{{"jobId", "j1"}, {"options", options}}));
  }
};

TEST_F(ExportCog, WritesTheRasterAndReportsEachPhase) {
  // Compression may be given as an object keyed by the method, not only as a plain string.
  auto r = export_with({{"compression", Json{{"zstd", nullptr}}}});
  ASSERT_TRUE(r.ok) << r.body;
  auto j = Json::parse(r.body);
  EXPECT_EQ(j["output_path"], (tmp / "out" / "out.tif").string());
  EXPECT_EQ(j["width"], 20);
  EXPECT_EQ(j["height"], 20);
  // file_size must match the file actually on disk.
  EXPECT_EQ(j["file_size"], fs::file_size(tmp / "out" / "out.tif"));
  EXPECT_EQ(j["warnings"], Json::array());
  // Only the first and last events are pinned, with at least one more between them.
  ASSERT_GE(recorded->events.size(), 3u);
  EXPECT_EQ(recorded->events.front(), (std::pair<std::string, int>{"inspect", 0}));
  EXPECT_EQ(recorded->events.back(), (std::pair<std::string, int>{"done", 100}));
  // Nothing but the output is left beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp / "out")) names.push_back(e.path().filename().string());
  // No temporary or staging file remains next to out.tif.
  EXPECT_EQ(names, (std::vector<std::string>{"out.tif"}));
}

TEST_F(ExportCog, ClipShapes) {
  // With 0.1-degree pixels, the triangle from (11,41) to (13,43) overlaps the raster only over
  // 11..12 by 41..42, giving 10 by 10 pixels. A shape spanning 0..20 by 30..50 keeps all 20 by 20,
  // one that only touches x = 12 counts as outside, and null means no clip.
  struct Case {
    const char* shape;
    std::string answer;  // error text, or "WxH"
  } cases[] = {
      {R"({"type":"Feature","geometry":{"type":"Point","coordinates":[11,41]}})", "The clip shape has no polygon"},
      {R"({"type":"Polygon","coordinates":[]})", "The clip shape has no coordinates"},
      {R"({"type":"Polygon","coordinates":[[[13,40.5],[14,40.5],[14,41],[13,40.5]]]})",
       "The clip shape lies outside the raster"},
      {R"({"type":"Polygon","coordinates":[[[12,40.5],[14,40.5],[14,41],[12,40.5]]]})",
       "The clip shape lies outside the raster"},
      {R"({"type":"Polygon","coordinates":[[[0,30],[20,30],[20,50],[0,30]]]})", "20x20"},
      {R"({"type":"Polygon","coordinates":[[[11,41],[13,41],[13,43],[11,41]]]})", "10x10"},
      {"null", "20x20"},
  };
  for (const auto& c : cases) {
    // Events are cleared for each case, so every refusal is judged on its own events only.
    recorded->events.clear();
    auto r = export_with({{"cutline", Json::parse(c.shape)}});
    // Sizes read WxH while error texts start with The, which is how the two kinds of answer are
    // told apart.
    if (c.answer.find('x') == std::string::npos || c.answer.starts_with("The")) {
      ASSERT_FALSE(r.ok) << c.shape;
      EXPECT_EQ(r.body, c.answer) << c.shape;
      // A refused shape must not reach the done phase.
      EXPECT_NE(recorded->events.back().first, "done");
    } else {
      ASSERT_TRUE(r.ok) << c.shape << ": " << r.body;
      auto j = Json::parse(r.body);
      EXPECT_EQ(fmt::format("{}x{}", j["width"].get<int>(), j["height"].get<int>()), c.answer) << c.shape;
    }
  }
}

TEST_F(ExportCog, RefusedBeforeAnyWork) {
  // Writable too, so only the same-file rule stands between the link and the input.
  allow_file(app->state, input);
  // The link is a different path that resolves to the input, so the same-file check must follow
  // links.
  fs::create_symlink(input, tmp / "out" / "link.tif");
  struct Case {
    Json options;
    std::string error;
  } cases[] = {
      {{{"input_path", input.string()}, {"output_path", (tmp / "out" / "link.tif").string()}, {"compression", "lzw"}},
       "Output must differ from the input file"},
      {{{"input_path", input.string()}, {"output_path", (tmp / "out" / "no" / "x.tif").string()},
        {"compression", "lzw"}},
       "Output folder does not exist"},
      {{{"input_path", input.string()}, {"output_path", (tmp / "elsewhere.tif").string()}, {"compression", "lzw"}},
       (tmp / "elsewhere.tif").string() +
           " was not chosen through a dialog; Ostramere only opens and writes what you picked"},
  };
  const std::string before = testing::read_all(input);
  for (const auto& c : cases) {
    // Each case goes straight to call with full options, bypassing the defaults of export_with.
    auto r = call(app, "export_cog", json::write(Json{{"jobId", "j1"}, {"options", c.options}}));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.body, c.error);
  }
  // None of the refusals wrote to the input or reported progress.
  EXPECT_EQ(testing::read_all(input), before);
  EXPECT_TRUE(recorded->events.empty());
}

}  // namespace
}  // namespace ostramere
