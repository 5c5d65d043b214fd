// Band planning, the band merge on files made with SQLite, the worker's line
// protocol and the progress fold.
#include <gtest/gtest.h>

#include "core/sqlite/sqlite.h"
#include "core/tiling/band_job.h"
#include "core/tiling/band_merge.h"
#include "core/tiling/band_plan.h"
#include "core/tiling/parallel_tiling.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

// A raster whose top lies `u` rows below the top of the world at zoom 16.
std::array<double, 6> geotransform_at_row(std::uint64_t u) {
  // The zoom-0 resolution divided by 2^16 gives the Web Mercator metres of one zoom-16 pixel.
  const double r = 156543.03392804 / 65536;
  // The origin moves down u pixel heights from the world's top edge; the negative last term makes
  // rows run southward.
  return {0, r, 0, 20037508.342789244 - static_cast<double>(u) * r, 0, -r};
}

// The first band starts and reads at row 0, the last ends and reads through row y, and every band
// starts where the one before ended.
void expect_contiguous(const BandPlan& plan, std::uint64_t y) {
  ASSERT_GE(plan.bands.size(), 2u);
  EXPECT_EQ(plan.bands.front().start, 0u);
  EXPECT_EQ(plan.bands.front().read_start, 0u);
  EXPECT_EQ(plan.bands.back().start + plan.bands.back().rows, y);
  EXPECT_EQ(plan.bands.back().read_start + plan.bands.back().read_rows, y);
  for (std::size_t i = 1; i < plan.bands.size(); ++i) {
    EXPECT_EQ(plan.bands[i].start, plan.bands[i - 1].start + plan.bands[i - 1].rows);
  }
}

TEST(BandPlan, BandCountsFromTheEnvironment) {
  ConvertOptions o{.min_zoom = 10, .max_zoom = 16};
  const std::uint64_t y = 1 << 16;  // 128 tiles of zoom 15 tall
  struct Case {
    const char* bands;
    const char* mem;
    std::size_t workers;
    std::size_t expected;
    std::size_t at_once;
  };
  // An unparsable count ("abc") falls back to one band per worker. "500" is capped at 64 and "1"
  // raised to 2. Memory limits how many run at once: 4000 MB allows 10 of 16 workers.
  const Case cases[] = {
      {"1", nullptr, 7, 2, 2},          {"500", nullptr, 7, 64, 7},       {"abc", nullptr, 7, 7, 7},
      {nullptr, "1000", 7, 2, 2},       {nullptr, "4000", 7, 7, 7},       {"+12", nullptr, 7, 12, 7},
      {nullptr, "4000", 16, 10, 10},    {nullptr, nullptr, 2, 2, 2},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv bands("OSTRAMERE_BANDS", c.bands ? std::optional<std::string>(c.bands) : std::nullopt);
    testing::ScopedEnv mem("OSTRAMERE_MEM_MB", c.mem ? std::optional<std::string>(c.mem) : std::nullopt);
    auto plan = plan_band_rows(y, geotransform_at_row(0), c.workers, o, 1);
    ASSERT_TRUE(plan);
    // Unset variables show as "-" in the failure label.
    const std::string label = std::string(c.bands ? c.bands : "-") + "/" + (c.mem ? c.mem : "-");
    EXPECT_EQ(plan->bands.size(), c.expected) << label;
    EXPECT_EQ(plan->workers, c.at_once) << label;
    expect_contiguous(*plan, y);
  }
  // A raster 10.4 zoom-16 tiles tall, as an 8192-pixel UTM image at zoom
  // 17: the band count asked for is the count made while whole units last,
  // and the units are shared out evenly (no band more than one unit above
  // another).
  const std::uint64_t tall = 5321;
  // The raster spans world rows 700 to 6021. The multiples of 512 from 1024 to 5632 cut it at ten
  // places, which gives at most 11 bands.
  for (std::size_t wanted : {2u, 4u, 6u, 7u, 11u, 20u}) {
    testing::ScopedEnv bands("OSTRAMERE_BANDS", std::to_string(wanted));
    auto plan = plan_band_rows(tall, geotransform_at_row(700), 7, o, 1);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->bands.size(), std::min<std::size_t>(wanted, 11)) << wanted;
    expect_contiguous(*plan, tall);
    std::uint64_t fewest = tall, most = 0;
    // Only inner bands are checked, since the first and last end at the raster's edges rather than
    // on a cut.
    for (std::size_t i = 1; i + 1 < plan->bands.size(); ++i) {
      EXPECT_EQ((700 + plan->bands[i].start) % 512, 0u) << wanted;
      fewest = std::min(fewest, plan->bands[i].rows);
      most = std::max(most, plan->bands[i].rows);
    }
    if (plan->bands.size() > 2) {
      EXPECT_LE(most - fewest, 512u) << wanted;
    }
  }
  // Cut on rows of 512 counted from the top of the world; the first band
  // reads from row 0, the overlap is 8 rows at the band level times 2^levels.
  std::optional<BandPlan> plan;
  {
    testing::ScopedEnv bands("OSTRAMERE_BANDS", "2");
    // Trace: the cut falls at world row 1536 = 300 + 1236. Band 0 owns rows 0–1235 and reads 8
    // more, up to 1244. Band 1 owns 1236–2999 and reads from 1236 − 8 = 1228, which gives 1772
    // rows.
    plan = plan_band_rows(3000, geotransform_at_row(300), 2, ConvertOptions{.min_zoom = 16, .max_zoom = 16}, 0);
  }
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->levels, 0);
  EXPECT_EQ(plan->bands[0], (Band{0, 1236, 0, 1244}));
  EXPECT_EQ(plan->bands[1], (Band{1236, 1764, 1228, 1772}));
  EXPECT_FALSE(plan_band_rows(1023, geotransform_at_row(0), 8, o, 1));  // under two tiles tall
  // A single worker gets no plan.
  EXPECT_FALSE(plan_band_rows(y, geotransform_at_row(0), 1, o, 1));
  // The largest uint64. One more fails to parse, as the env_u64 checks at the end show.
  testing::ScopedEnv overlap("OSTRAMERE_OVERLAP", "18446744073709551615");
  plan = plan_band_rows(10000, geotransform_at_row(300), 2, ConvertOptions{.min_zoom = 10, .max_zoom = 16}, 3);
  ASSERT_TRUE(plan);  // a huge overlap reads the whole raster, never past it
  EXPECT_EQ(plan->bands[1].read_start, 0u);
  EXPECT_EQ(plan->bands[0].read_rows, 10000u);
  // A leading plus is accepted, while a minus sign or a value past uint64 gives nothing.
  EXPECT_EQ(env_u64("+7"), 7u);
  EXPECT_FALSE(env_u64("-7"));
  EXPECT_FALSE(env_u64("18446744073709551616"));
}

// 8192² pixels of 0.5 m imagery at 49.6° north tiled at zooms 12-17: a
// warped raster 5632 rows tall, eleven tile rows of zoom 16. The wanted
// count replaces the workers' count (one band a worker); whole tile rows are
// shared out evenly, so every count asked is the count made, up to one band
// a tile row.
TEST(BandPlan, WantedBandCountOnHalfMetreImagery) {
  // The zoom-0 resolution over 2^17, a zoom-17 pixel.
  const double r = 156543.03392804 / 131072;
  // 11430912 is 22326 × 512, so the top lies on a unit boundary and 5632 rows are exactly 11
  // units.
  const std::array<double, 6> gt{0, r, 0, 20037508.342789244 - 11430912 * r, 0, -r};
  const ConvertOptions o{.min_zoom = 12, .max_zoom = 17};
  struct Case {
    std::optional<std::string> wanted;
    std::size_t bands;
  };
  // Unset gives one band per worker (7), and 64 is held to the 11 whole units.
  for (const auto& c : {Case{std::nullopt, 7}, Case{"2", 2}, Case{"3", 3}, Case{"4", 4}, Case{"7", 7}, Case{"64", 11}}) {
    testing::ScopedEnv bands("OSTRAMERE_BANDS", c.wanted);
    auto plan = plan_band_rows(5632, gt, 7, o, 1);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->bands.size(), c.bands) << c.wanted.value_or("unset");
    expect_contiguous(*plan, 5632);
  }
}

TEST(BandPlan, WorkerCacheAndLevels) {
  // These three values fit 1024 MB divided by the worker count, rounded down and capped at 256.
  EXPECT_EQ(worker_cache_mb(2), 256u);
  EXPECT_EQ(worker_cache_mb(5), 204u);
  EXPECT_EQ(worker_cache_mb(8), 128u);
  {
    testing::ScopedEnv cache("OSTRAMERE_WORKER_CACHEMAX", "64");
    EXPECT_EQ(worker_cache_mb(2), 64u);
  }
  {
    // A negative override is ignored and the default applies.
    testing::ScopedEnv cache("OSTRAMERE_WORKER_CACHEMAX", "-64");
    EXPECT_EQ(worker_cache_mb(2), 256u);
  }
  // A single zoom leaves no levels to build per band.
  EXPECT_EQ(levels_per_band(48, 48, ConvertOptions{.min_zoom = 10, .max_zoom = 10}), 0);
  EXPECT_EQ(levels_per_band(48, 48, ConvertOptions{.min_zoom = 10, .max_zoom = 16}), 1);  // NaN-free point
  EXPECT_EQ(levels_per_band(-85, 85, ConvertOptions{.min_zoom = 0, .max_zoom = 22, .threads = 2}), 20);
  // A NaN input gives row 0 and an overflowing one gives the largest uint64, instead of an
  // out-of-range float-to-integer conversion.
  EXPECT_EQ(top_row_in_world(std::nan(""), 1), 0u);
  EXPECT_EQ(top_row_in_world(-1e300, 1e-300), std::numeric_limits<std::uint64_t>::max());
}

// Writes an MBTiles-shaped file: the given metadata pairs, and one tile per zoom and row pair at
// column 0 with a one-byte payload.
void make_band_file(const fs::path& path, int zoom, const std::vector<std::pair<int, int>>& zoom_rows,
                    const std::vector<std::pair<std::string, std::string>>& metadata) {
  auto conn = sqlite::open_owned(path);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("CREATE TABLE metadata (name TEXT, value TEXT);"
                         "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"));
  for (const auto& [name, value] : metadata) {
    auto s = conn->prepare("INSERT INTO metadata VALUES (?1, ?2)");
    (void)s->bind_text(1, name);
    (void)s->bind_text(2, value);
    ASSERT_TRUE(s->step());
  }
  for (const auto& [z, row] : zoom_rows) {
    auto s = conn->prepare("INSERT INTO tiles VALUES (?1, 0, ?2, x'00')");
    (void)s->bind_int64(1, z);
    (void)s->bind_int64(2, row);
    ASSERT_TRUE(s->step());
  }
  (void)zoom;
}

// Both band files hold the same tiles, zoom 10 rows 1010–1023 and zoom 9 rows 505–511. The merge
// keeps only the rows the bands own, each once, with no copy from the overlap.
TEST(BandMerge, EachBandGivesTheRowsItOwns) {
  testing::TempDir tmp;
  std::vector<std::pair<int, int>> all;
  for (int r = 1010; r <= 1023; ++r) all.emplace_back(10, r);
  for (int r = 505; r <= 511; ++r) all.emplace_back(9, r);
  make_band_file(tmp / "band-000.mbtiles", 10, all,
                 {{"name", "band-000"}, {"description", "Band-000"}, {"format", "png"}, {"bounds", "10.50, 50.5, 11.25, 51.0"},
                  {"minzoom", "14"}, {"maxzoom", "16"}});
  make_band_file(tmp / "band-001.mbtiles", 10, all,
                 {{"name", "other"}, {"bounds", "10.50,50.0,11.25,50.5"}, {"minzoom", "12"}, {"maxzoom", "16"},
                  {"only_later", "x"}});
  // The output name contains a space, and the merged metadata name is given separately.
  const fs::path out = tmp / "Field map.mbtiles";
  ASSERT_TRUE(merge_band_mbtiles({tmp / "band-000.mbtiles", tmp / "band-001.mbtiles"},
                                 {Band{0, 212, 0, 0}, Band{212, 1000, 0, 0}}, 300, 10, 1, out, "Field map"));
  auto conn = sqlite::open_untrusted(out);
  auto rows = conn->prepare("SELECT zoom_level, group_concat(tile_row) FROM (SELECT * FROM tiles ORDER BY tile_row) GROUP BY zoom_level ORDER BY zoom_level");
  std::vector<std::string> got;
  while (*rows->step()) got.push_back(rows->column_text(0) + ":" + rows->column_text(1));
  EXPECT_EQ(got, (std::vector<std::string>{"9:509,510,511", "10:1018,1019,1020,1021,1022"}));
  auto meta = conn->prepare("SELECT name || '=' || value FROM metadata ORDER BY name");
  std::vector<std::string> m;
  while (*meta->step()) m.push_back(meta->column_text(0));
  // Bounds are joined across bands, minzoom takes the lower value 12, and name and description
  // take the given title. Format comes from band 0; only_later from band 1 does not appear.
  EXPECT_EQ(m, (std::vector<std::string>{"bounds=10.50,50.0,11.25,51.0", "description=Field map", "format=png",
                                         "maxzoom=16", "minzoom=12", "name=Field map"}));
  auto mode = conn->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  // The merged file is left in delete journal mode.
  EXPECT_EQ(mode->column_text(0), "delete");

  // With a band file missing the merge fails, and that path is not created.
  auto missing = merge_band_mbtiles({tmp / "band-000.mbtiles", tmp / "band-009.mbtiles"},
                                    {Band{0, 212, 0, 0}, Band{212, 1000, 0, 0}}, 300, 10, 1, out, "x");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(tmp / "band-009.mbtiles"));
}

TEST(BandWorkerLines, ThrottleAndReading) {
  std::vector<std::string> lines;
  BandJob job{.win_off = 5, .win_height = 9};
  BandReporter reporter(job, [&](const std::string& l) { lines.push_back(l); });
  // After 0.0, 0.003 and 0.0105 are dropped as rises of only 0.003 and 0.0045 over the last line
  // sent, while 0.006 and 0.0115 rise by 0.006 and 0.0055. Reaching 1.0 first sends an L line with
  // the window rows and the phase's time.
  for (double f : {0.0, 0.003, 0.006, 0.0105, 0.0115, 1.0}) reporter.report(0, f);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "P 0 0.0000\n");
  EXPECT_EQ(lines[1], "P 0 0.0060\n");
  EXPECT_EQ(lines[2], "P 0 0.0115\n");
  EXPECT_TRUE(lines[3].starts_with("L rows 5..+9 phase 0 took ")) << lines[3];
  EXPECT_EQ(lines[4], "P 0 1.0000\n");

  // Numbers pad to three digits, and wider ones are not cut.
  EXPECT_EQ(band_job_file_name(7), "band-007.json");
  EXPECT_EQ(band_job_file_name(1234), "band-1234.json");
  // One decimal either way: seconds from one second up, milliseconds below.
  EXPECT_EQ(format_duration(std::chrono::milliseconds(12345)), "12.3s");
  EXPECT_EQ(format_duration(std::chrono::microseconds(845200)), "845.2ms");

  // A plus sign on the phase and trailing fields are accepted.
  auto p = parse_band_line("P +1 0.25 extra");
  EXPECT_EQ(p.kind, BandLine::Kind::Progress);
  EXPECT_EQ(p.phase, 1);
  EXPECT_EQ(p.fraction, 0.25);
  // A missing fraction, phase 256, non-numbers, other letters and bare letters are all ignored.
  for (const char* ignored : {"P 1", "P 256 0.5", "P x 0.5", "P 0 y", "Q 0 0.5", "P", "E"}) {
    EXPECT_EQ(parse_band_line(ignored).kind, BandLine::Kind::Ignored) << ignored;
  }
  // The text of an E line is what follows the letter and space.
  EXPECT_EQ(parse_band_line("E boom").text, "boom");

  // The error names the missing field win_height.
  auto job_read = parse_band_job(R"({"overview_levels":[2],"extra":1,"output":"o","warped_vrt":"w","width":3,
    "win_off":0,"translate_args":[]})");
  ASSERT_FALSE(job_read);
  EXPECT_NE(job_read.error().find("missing field `win_height`"), std::string::npos);
  // Fields in declaration order match the JSON key order; the quotes in output are escaped.
  const BandJob full{"/w.vrt", "/o \"x\".mbtiles", 10, 2, 3, {"-of", "MBTiles"}, {2, 4}};
  EXPECT_EQ(band_job_json(full),
            R"({"warped_vrt":"/w.vrt","output":"/o \"x\".mbtiles","width":10,"win_off":2,"win_height":3,)"
            R"("translate_args":["-of","MBTiles"],"overview_levels":[2,4]})");
  // A trailing newline after the JSON still parses.
  auto back = parse_band_job(band_job_json(full) + "\n");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->output, full.output);
}

TEST(BandProgressFolding, RisesOnlyAndSwitchesToOverviews) {
  // With two bands the tiles phase runs from 5 to 70 and overviews from 70 to 85. Band 0 at half
  // gives 5 + 65 × 0.25 = 21.25, shown as 21. Both bands' averages are rounded down, as 37.5 → 37
  // and 77.5 → 77 show.
  BandProgressFold fold(2, 85);
  std::vector<std::pair<std::string, int>> seen;
  // Only calls that return a report are recorded.
  auto add = [&](std::uint64_t band, std::uint8_t phase, double f) {
    if (auto r = fold.add({band, phase, f})) seen.emplace_back(r->first, r->second);
  };
  add(0, 0, 0.5);  // tiles 5 + 16
  add(0, 0, 0.4);  // lower: no report
  add(0, 2, 1.0);  // no such phase
  add(0, 0, 1.0);
  add(1, 0, 1.0);  // 70
  add(1, 1, 1.0);  // overviews 70 + 7
  // Band 0's overviews finishing brings both bands to 1.0, which gives 85.
  add(0, 1, 1.0);  // 85
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"tiles", 21}, {"tiles", 37}, {"tiles", 70}, {"overviews", 77}, {"overviews", 85}}));
}

}  // namespace
}  // namespace ostramere
