// Parallel builds end to end: the program's own band worker, bands in
// processes and in threads against a serial build, and workers that fail.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <tuple>

#include "core/gdal/gdal.h"
#include "core/geom/web_mercator.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/band_job.h"
#include "core/tiling/mbtiles_build.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"
#include "tests/support/raster_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_processors.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using Key = std::tuple<int, int, int>;

// Runs the program's --tile-band worker mode directly on job files, then whole builds whose bands
// run as separate processes (through wrapper shell scripts) or as threads, compared with a serial
// build by tile keys, metadata rows and an integrity check, and builds whose worker fails. The
// ParallelBuild fixture points TMPDIR at a folder that tests later require to be empty, claims
// eight processors so that bands run apart, and unsets the worker variables so the outer
// environment cannot steer the mode. It also records the progress events of the last build only.
// Scripts made by script() wrap ostramere-tile-band to log how many workers run at once, or simply
// that one started, and fake workers fail in set ways.
fs::path program() { return testing::build_dir() / "ostramere"; }

// Splits on '\n' and drops a last piece with no newline after it, so "a\nb" gives only "a"; every
// worker line counted here must end with a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

std::set<Key> keys_of(const fs::path& file) {
  auto conn = sqlite::open_untrusted(file);
  auto stmt = conn->prepare("SELECT zoom_level, tile_column, tile_row FROM tiles");
  std::set<Key> out;
  while (*stmt->step()) {
    out.insert({int(stmt->column_int64(0)), int(stmt->column_int64(1)), int(stmt->column_int64(2))});
  }
  return out;
}

std::string row(const fs::path& file, const std::string& sql) {
  auto conn = sqlite::open_untrusted(file);
  auto stmt = conn->prepare(sql);
  return *stmt->step() ? stmt->column_text(0) : "<none>";
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Owner read, write and execute only, so the build can start the script as its worker.
fs::path script(const testing::TempDir& tmp, const std::string& name, const std::string& body) {
  const fs::path path = tmp.write(name, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(BandWorkerProcess, ReadsItsJobAndReportsInLines) {
  testing::TempDir tmp;
  auto missing = testing::run_program(program(), {"--tile-band", "/nonexistent/job.json"});
  EXPECT_EQ(missing.exit_code, 1);
  // A job file that cannot be read gives exit code 1 and exactly one line, an "E" line naming the
  // cause.
  ASSERT_EQ(lines_of(missing.out).size(), 1u) << missing.out;
  EXPECT_TRUE(missing.out.starts_with("E cannot read band spec: ")) << missing.out;

  // This job lacks only win_height, and the error must name that field.
  const fs::path bad = tmp.write("bad.json", R"({"warped_vrt":"w","output":"o","width":1,"win_off":0,"translate_args":[],"overview_levels":[]})");
  auto incomplete = testing::run_program(program(), {"--tile-band", bad.string()});
  EXPECT_EQ(incomplete.exit_code, 1);
  EXPECT_NE(incomplete.out.find("missing field `win_height`"), std::string::npos) << incomplete.out;

  const fs::path tif = testing::write_geotiff(tmp / "in.tif", testing::mercator_zoom16_spec(1024));
  const fs::path warped = tmp / "warped.vrt";
  // The pixel size of zoom 16 to ten decimals, so the warped VRT sits on the zoom-16 grid the band
  // job tiles.
  const std::string r = fmt::format("{:.10f}", mercator_resolution(16));
  testing::run_gdal_tool("gdalwarp", {"-q", "-of", "VRT", "-t_srs", "EPSG:3857", "-tr", r, r, "-r", "bilinear",
                                      "-dstalpha", tif.string(), warped.string()});
  const fs::path band = tmp / "band-000.mbtiles";
  // The keys are out of order and include an extra "note", which the worker must ignore; win_off 0
  // and win_height 512 take the top half of the 1024 rows.
  const fs::path job = tmp.write("band-000.json",
                                 R"({"overview_levels":[2],"note":"ignored","win_height":512,"win_off":0,)"
                                 R"("width":1024,"output":")" + band.string() + R"(","warped_vrt":")" +
                                     warped.string() + R"(","translate_args":["-of","MBTiles","-co","TILE_FORMAT=PNG",)"
                                 R"("-co","ZOOM_LEVEL_STRATEGY=AUTO"]})");
  auto run = testing::run_program(program(), {"--tile-band", job.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto lines = lines_of(run.out);
  int l_lines = 0;
  for (const auto& line : lines) {
    // Each output line is either a "P" progress line or an "L" line naming the band's rows 0..+512
    // and a phase.
    EXPECT_TRUE(line.starts_with("P ") || line.starts_with("L rows 0..+512 phase ")) << line;
    if (line.starts_with("L ")) ++l_lines;
  }
  // This band reports two "L" phase lines.
  EXPECT_EQ(l_lines, 2);
  // The last progress line reports completion: 1 and 1.0000.
  EXPECT_EQ(lines.back(), "P 1 1.0000");
  std::set<int> zooms;
  for (const auto& k : keys_of(band)) zooms.insert(std::get<0>(k));
  // Overview level 2 adds zoom 15 to the band's zoom 16.
  EXPECT_EQ(zooms, (std::set<int>{15, 16}));
}

struct ParallelBuild : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    fs::create_directory(tmp / "temp");
    fs::create_directory(tmp / "out");
    input = testing::write_geotiff(tmp / "in.tif", testing::mercator_zoom16_spec(2048));
  }
  testing::TempDir tmp;
  // Bands run apart only with a budget of two workers or more: plan as an
  // eight-processor machine does, also on a two-processor one.
  testing::ScopedProcessors processors{8};
  // Work files go under tmp/temp, so a test can check that the build left that folder empty.
  testing::ScopedEnv tmpdir{"TMPDIR", (tmp / "temp").string()};
  testing::ScopedEnv keep{"OSTRAMERE_KEEP_TEMP", std::nullopt};
  testing::ScopedEnv mode{"OSTRAMERE_WORKER_MODE", std::nullopt};
  testing::ScopedEnv exe{"OSTRAMERE_WORKER_EXE", std::nullopt};
  fs::path input;
  std::vector<std::pair<std::string, int>> events;

  Result<MbtilesResult> build(const fs::path& out, std::uint8_t min_zoom = 13, TileFormat format = TileFormat::Png) {
    // Cleared on each build, so the spans and the last event belong to this build alone.
    events.clear();
    ConvertOptions o{.input_path = input.string(), .output_path = out.string(), .format = format,
                     .min_zoom = min_zoom, .max_zoom = 16};
    return testing::write_staged(out, [&](const fs::path& staged) {
      return build_mbtiles(o, gdal_setup_for_process(), "1", staged,
                           [this](const std::string& phase, std::uint8_t p) { events.emplace_back(phase, p); });
    });
  }
};

TEST_F(ParallelBuild, BandsInProcessesAndThreadsMatchASerialBuild) {
  std::optional<Result<MbtilesResult>> serial_result;
  {
    // Serial mode lasts only for this block, so the later builds run in bands.
    testing::ScopedEnv serial("OSTRAMERE_SERIAL", "1");
    serial_result = build(tmp / "out/serial.mbtiles");
  }
  ASSERT_TRUE(*serial_result) << serial_result->error().text();
  const auto serial = keys_of(tmp / "out/serial.mbtiles");

  // Four bands, two at a time: each worker notes how many run as it starts.
  testing::ScopedEnv bands("OSTRAMERE_BANDS", "4");
  // starts.log gets one count per worker start; the running folder holds one file per live worker,
  // named by its process id.
  const fs::path starts = tmp / "starts.log";
  const fs::path running = tmp / "running";
  fs::create_directory(running);
  // The small worker the program starts by default (the band job test above
  // runs the program's own mode).
  const fs::path wrapper =
      script(tmp, "worker.sh",
             "touch '" + running.string() + "'/$$\nls '" + running.string() + "' | wc -l >> '" + starts.string() +
                 "'\n'" + (testing::build_dir() / "ostramere-tile-band").string() +
                 "' \"$@\"\nstatus=$?\nrm '" + running.string() + "'/$$\nexit $status");
  {
    testing::ScopedEnv worker("OSTRAMERE_WORKER_EXE", wrapper.string());
    testing::ScopedEnv memory("OSTRAMERE_MEM_MB", "800");
    auto result = build(tmp / "out/processes.mbtiles");
    ASSERT_TRUE(result) << result.error().text();
  }
  const auto counts = lines_of(testing::read_all(starts));
  // Four bands mean four worker starts.
  EXPECT_EQ(counts.size(), 4u);
  // A count includes the worker's own file, so 2 means at most two bands ran at once.
  for (const auto& c : counts) EXPECT_LE(std::stoi(c), 2) << "bands running at once";
  // Progress of the parallel path: tiles 5..70, overviews 70..85, the coarse
  // levels 85..95, finalize 96, done 100, never falling.
  std::map<std::string, std::pair<int, int>> spans;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) {
      EXPECT_GE(events[i].second, events[i - 1].second) << events[i].first;
    }
    auto [it, fresh] = spans.try_emplace(events[i].first, events[i].second, events[i].second);
    it->second.second = events[i].second;
  }
  // The last band's translate may end after another band's overviews began:
  // then "overviews" takes over from the tiles' last percent.
  EXPECT_EQ(spans["tiles"].first, 3);
  // Per the comment above, tiles ends at 69 or 70, depending on whether overviews took over before
  // the last band finished.
  EXPECT_GE(spans["tiles"].second, 69);
  EXPECT_LE(spans["tiles"].second, 70);
  EXPECT_EQ(spans["overviews"].second, 85);
  EXPECT_EQ(spans["overviews-merged"].first, 85);
  EXPECT_LE(spans["overviews-merged"].second, 95);
  // Finalize reports once, at exactly 96.
  EXPECT_EQ(spans["finalize"], std::make_pair(96, 96));
  EXPECT_EQ(events.back(), std::make_pair(std::string("done"), 100));
  {
    testing::ScopedEnv threads("OSTRAMERE_WORKER_MODE", "threads");
    auto result = build(tmp / "out/threads.mbtiles");
    ASSERT_TRUE(result) << result.error().text();
  }
  for (const char* name : {"processes", "threads"}) {
    const fs::path file = tmp / "out" / (std::string(name) + ".mbtiles");
    // Process and thread builds must produce exactly the serial build's tile keys.
    EXPECT_EQ(keys_of(file), serial) << name;
    EXPECT_EQ(row(file, "SELECT value FROM metadata WHERE name = 'minzoom'"), "13") << name;
    EXPECT_EQ(row(file, "SELECT value FROM metadata WHERE name = 'maxzoom'"), "16") << name;
    // The name and description rows equal the output's file stem, not the staging file's name.
    EXPECT_EQ(row(file, "SELECT value FROM metadata WHERE name = 'name'"), name);
    EXPECT_EQ(row(file, "SELECT value FROM metadata WHERE name = 'description'"), name);
    EXPECT_EQ(row(file, "PRAGMA integrity_check"), "ok");
  }
  // All work files of both parallel builds are gone from TMPDIR.
  EXPECT_TRUE(fs::is_empty(tmp / "temp"));
  EXPECT_EQ(names_in(tmp / "out"), (std::set<std::string>{"serial.mbtiles", "processes.mbtiles", "threads.mbtiles"}));
}

// Zooms 9 to 16 of a raster 2048 pixels tall at zoom 16, 16 pixels at zoom
// 9: every zoom the file names covers the raster (the tiles over the zoom-16
// ones), also below the size of one tile, and every tile is in the format
// asked, which the result and the "format" row name.
TEST_F(ParallelBuild, EveryZoomItNamesHoldsTilesInTheFormatAsked) {
  struct Case {
    const char* name;
    bool serial;
    TileFormat format;
    std::string format_row;
  };
  const Case cases[] = {
      {"serial-png", true, TileFormat::Png, "png"},
      {"serial-webp", true, TileFormat::Webp, "webp"},
      {"bands-png", false, TileFormat::Png, "png"},
      {"bands-webp", false, TileFormat::Webp, "webp"},
  };
  const fs::path starts = tmp / "starts.log";
  // The script appends a line and then execs the real worker, so starts.log exists only if a band
  // worker ran.
  const fs::path wrapper = script(tmp, "worker.sh", "echo started >> '" + starts.string() + "'\nexec '" +
                                                        (testing::build_dir() / "ostramere-tile-band").string() +
                                                        "' \"$@\"");
  testing::ScopedEnv worker("OSTRAMERE_WORKER_EXE", wrapper.string());
  for (const auto& c : cases) {
    // Serial mode applies only in serial cases and is reset when the iteration ends.
    std::optional<testing::ScopedEnv> serial;
    if (c.serial) serial.emplace("OSTRAMERE_SERIAL", "1");
    std::error_code ignored;
    // Clears the previous case's log; an absent file is not an error here.
    fs::remove(starts, ignored);
    const fs::path out = tmp / "out" / (std::string(c.name) + ".mbtiles");
    // Min zoom 9, where the raster is 16 pixels tall, smaller than one tile.
    auto result = build(out, 9, c.format);
    ASSERT_TRUE(result) << c.name << ": " << result.error().text();
    EXPECT_EQ(fs::exists(starts), !c.serial) << c.name;
    EXPECT_EQ(result->warnings, std::vector<std::string>{}) << c.name;
    EXPECT_EQ(result->min_zoom, 9) << c.name;
    EXPECT_EQ(result->format, c.format_row) << c.name;
    EXPECT_EQ(row(out, "SELECT value FROM metadata WHERE name = 'minzoom'"), "9") << c.name;
    EXPECT_EQ(row(out, "SELECT value FROM metadata WHERE name = 'format'"), c.format_row) << c.name;

    std::map<int, std::set<std::pair<int, int>>> levels;
    auto conn = sqlite::open_untrusted(out);
    auto stmt = conn->prepare("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles");
    while (*stmt->step()) {
      levels[int(stmt->column_int64(0))].insert({int(stmt->column_int64(1)), int(stmt->column_int64(2))});
      const std::string_view data = stmt->column_blob(3);
      // WebP is a RIFF file with "WEBP" at offset 8; PNG files start with byte 0x89 and "PNG".
      const bool webp = data.size() > 12 && data.substr(0, 4) == "RIFF" && data.substr(8, 4) == "WEBP";
      const bool png = data.starts_with("\x89PNG");
      EXPECT_TRUE(c.format == TileFormat::Webp ? webp : png) << c.name << " zoom " << stmt->column_int64(0);
    }
    // Zooms 9 through 16 give eight levels, with 9 the lowest.
    ASSERT_EQ(levels.size(), 8u) << c.name;
    EXPECT_EQ(levels.begin()->first, 9) << c.name;
    for (int z = 9; z < 16; ++z) {
      for (const auto& [x, y] : levels[16]) {
        // The parent of a zoom-16 tile at zoom z is its column and row shifted right by 16 − z;
        // column 34000 gives 265 at zoom 9. The shift holds whether rows count from the top or
        // from the bottom.
        EXPECT_TRUE(levels[z].contains({x >> (16 - z), y >> (16 - z)})) << c.name << " zoom " << z;
      }
    }
  }
}

TEST_F(ParallelBuild, AFailedWorkerFailsTheBuildAndLeavesTheOldOutput) {
  // Two bands, so each case starts a worker that fails.
  testing::ScopedEnv bands("OSTRAMERE_BANDS", "2");
  const fs::path out = tmp.write("out/base.mbtiles", "old basemap");
  struct Case {
    std::string body;  // empty: a program that does not exist
    std::string message;
  };
  // The message carries the last "E" line ("second", not "first"), the exit code, the signal from
  // the worker killing itself with -9, or the system error when the program cannot start.
  const Case cases[] = {
      {"echo 'E first'\necho 'E second'\nexit 1", "Tile generation failed: second"},
      {"exit 3", "Tile generation failed: band worker exited with exit code: 3"},
      {"kill -9 $$", "Tile generation failed: band worker exited with signal: 9"},
      {"", "Tile generation failed: cannot start band worker: No such file or directory"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each script gets a fresh name, so an earlier case's script is never reused.
    const fs::path worker =
        c.body.empty() ? fs::path("/nonexistent/worker") : script(tmp, "fake" + std::to_string(n++) + ".sh", c.body);
    testing::ScopedEnv exe_env("OSTRAMERE_WORKER_EXE", worker.string());
    auto result = build(out);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().text(), c.message);
    EXPECT_EQ(testing::read_all(out), "old basemap");
    // A failed build leaves only the old file in the output folder.
    EXPECT_EQ(names_in(tmp / "out"), (std::set<std::string>{"base.mbtiles"})) << c.message;
  }
  // An "E" line from a worker that then exits 0 does not fail the build.
  const fs::path early = script(tmp, "early.sh", "echo 'E early'\nexec '" + program().string() + "' \"$@\"");
  testing::ScopedEnv exe_env("OSTRAMERE_WORKER_EXE", early.string());
  auto result = build(out);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(row(out, "PRAGMA integrity_check"), "ok");
  // Even after failing workers and this run, TMPDIR holds no work files.
  EXPECT_TRUE(fs::is_empty(tmp / "temp"));
}

}  // namespace
}  // namespace ostramere
