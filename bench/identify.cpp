// Identify on a generated survey of 100,000 mixed features: our identify_at
// at zoom 12 beside the same R*Tree SELECT in the sqlite3 command line for
// the same boxes, on the same file. Both sides run every point once to warm
// up, then again timed. Prints both times and the ratio (ours / sqlite3).
//
//   bench_identify [points]   (default 400)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/gdal/gdal.h"
#include "core/gpkg/identify.h"
#include "core/gpkg/layer_info.h"
#include "core/survey/survey_registry.h"
#include "tests/support/mixed_survey.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sqlite_cli.h"

using namespace ostramere;

namespace {

constexpr testing::MixedSurveyArea kArea{10.0, 50.0, 10.4, 50.3};
constexpr double kZoom = 12;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
  const int points = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  if (!require_gdal(gdal_setup_for_process())) {
    std::fprintf(stderr, "GDAL is not available\n");
    return 1;
  }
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
  for (const auto& [x, y] : at) hits += identify_at(lookup, x, y, kZoom, tables, kIdentifyHitLimit).size();
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [x, y] : at) identify_at(lookup, x, y, kZoom, tables, kIdentifyHitLimit);
  const double ours = seconds_since(start);
  const double theirs = sqlite3_seconds(path, statements);
  std::printf("identify at zoom %.0f, %d points (%zu hits in all)\n", kZoom, points, hits);
  std::printf("%-10s %12s %12s %8s\n", "", "ours (s)", "sqlite3 (s)", "ratio");
  std::printf("%-10s %12.4f %12.4f %8.2f  (goal at most 1.5)\n", "identify", ours, theirs,
              theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
