// Identify on a generated survey of 100,000 mixed features: our identify_at
// at zoom 12 beside the same R*Tree SELECT in the sqlite3 command line for
// the same boxes, on the same file, the two taking turns after a warm-up
// of each. Checks that every object ours found is among the rows sqlite3's
// box read returned for that point (ours then keeps those within the
// tolerance, at most ten). Prints medians, the ratio (ours / sqlite3) and
// the load.
//
//   bench_identify [points] [--rounds N]   (defaults 400, 5)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/gdal/gdal.h"
#include "core/gpkg/identify.h"
#include "core/gpkg/layer_info.h"
#include "core/survey/survey_registry.h"
#include "tests/support/mixed_survey.h"
#include "bench/support/bench_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sqlite_cli.h"

using namespace ostramere;

namespace {

constexpr testing::MixedSurveyArea kArea{10.0, 50.0, 10.4, 50.3};
constexpr double kZoom = 12;

// Sum of the command line's "Run Time: real" lines for the script, run twice
// in one session (the first pass warms the cache and is not counted).
double sqlite3_seconds(const std::filesystem::path& db, const std::vector<std::string>& statements) {
  std::string script = ".output /dev/null\n";
  for (const auto& s : statements) script += s + ";\n";
  script += ".timer on\n";
  for (const auto& s : statements) script += s + ";\n";
  return testing::sqlite3_script_seconds(db, script);
}

}  // namespace

int main(int argc, char** argv) {
  const int points = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : 400;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 5));
  if (!require_gdal(gdal_setup_for_process())) {
    std::fprintf(stderr, "GDAL is not available\n");
    return 1;
  }
  bench::begin();
  testing::TempDir dir;
  const auto path = dir / "survey.gpkg";
  testing::write_mixed_survey(path, 100000, kArea);
  auto gpkg = open_survey_gpkg(path, "survey", false);
  if (!gpkg) {
    std::fprintf(stderr, "open: %s\n", gpkg.error().text().c_str());
    return 1;
  }
  std::shared_ptr<const Gpkg> shared = *gpkg;
  const LayerInfo* layer = find_layer(shared->layers(), "features");
  IdentifyLookup lookup = [&](const IdentifyTable&) -> std::optional<IdentifyLayer> {
    return IdentifyLayer{shared, layer};
  };

  std::mt19937 rng(5);
  std::uniform_real_distribution<double> lon(kArea.west, kArea.east), lat(kArea.south, kArea.north);
  std::vector<std::pair<double, double>> at;
  for (int i = 0; i < points; ++i) at.emplace_back(lon(rng), lat(rng));
  const double d = identify_tolerance_degrees(kZoom);
  std::vector<std::string> statements;
  for (const auto& [x, y] : at) {
    // The statement identify runs, its parameters written in.
    statements.push_back("SELECT t.*, t.\"fid\" FROM \"features\" t JOIN \"rtree_features_geom\" r ON t.\"fid\" = r.id "
                         "WHERE r.minx <= " + std::to_string(x + d) + " AND r.maxx >= " + std::to_string(x - d) +
                         " AND r.miny <= " + std::to_string(y + d) + " AND r.maxy >= " + std::to_string(y - d) +
                         " LIMIT 250000");
  }

  const std::vector<IdentifyTable> tables = {{"survey", "features"}};
  std::size_t hits = 0;
  std::vector<std::vector<std::int64_t>> found(at.size());
  auto c = bench::take_turns(
      rounds,
      {[&] {
         return bench::measure([&] {
           hits = 0;
           for (std::size_t i = 0; i < at.size(); ++i) {
             auto h = identify_at(lookup, at[i].first, at[i].second, kZoom, tables, kIdentifyHitLimit);
             hits += h.size();
             found[i].clear();
             for (const auto& hit : h) found[i].push_back(hit.fid);
           }
         });
       },
       // sqlite3's own timer: its start-up and the reading of the script are not counted.
       [&] { return bench::Sample{sqlite3_seconds(path, statements), 0}; }});
  const auto ratio = bench::pair_up(c[0], c[1]);
  std::printf("identify at zoom %.0f, %d points (%zu hits in all), %d rounds\n", kZoom, points, hits, rounds);
  std::printf("%-10s %12s %12s %8s\n", "", "ours (s)", "sqlite3 (s)", "ratio");
  std::printf("%-10s %12.4f %12.4f %8.2f  (goal at most 1.5)\n", "identify", c[0].wall(), c[1].wall(), ratio.ratio());

  // sqlite3's rows for every point, the point's number first.
  std::string script;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    script += "SELECT '#" + std::to_string(i) + "';\n" + statements[i] + ";\n";
  }
  auto dump = bench::sqlite3_output(path, script);
  std::vector<std::set<std::int64_t>> rows(at.size());
  std::istringstream lines(dump);
  std::size_t point = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) {
      point = std::stoul(line.substr(1));
    } else if (auto bar = line.rfind('|'); bar != std::string::npos && point < rows.size()) {
      rows[point].insert(std::atoll(line.c_str() + bar + 1));
    }
  }
  std::size_t outside = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (auto fid : found[i]) outside += !rows[i].contains(fid);
  }
  bench::check(hits > 0 && outside == 0, std::to_string(hits) + " objects found, each among sqlite3's rows for its point");
  return bench::finish();
}
