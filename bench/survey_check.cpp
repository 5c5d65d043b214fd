// The survey check and the duplicate search on generated archives, each
// beside a baseline doing the same reading with plain tools, the two sides
// taking turns after a warm-up of each:
//  - run_survey_check on 10 layers of n/10 objects (half of them in Web
//    Mercator) beside the same per-layer SELECT in the sqlite3 command line
//    (checked: ours read as many rows as sqlite3 returns);
//  - find_duplicate_pairs on one 5,000-object layer beside one SELECT of fid
//    and position and the same haversine pair loop in plain C++ (checked:
//    both find the same number of pairs).
// Prints medians, their ratio (ours / baseline) and the load.
//
//   bench_survey_check [objects] [--rounds N]   (defaults 100000, 5)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/archive/backup.h"
#include "core/check/duplicates.h"
#include "core/check/survey_check.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"
#include "bench/support/bench_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sqlite_cli.h"

using namespace ostramere;
using testing::Value;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wraps one GeoPackage as survey.gpkg in name.ketlo with fixed session metadata and opens it under
// open-name; any failure ends the process, so callers always get an opened backup.
std::unique_ptr<Backup> pack_and_open(const testing::TempDir& dir, const std::filesystem::path& gpkg,
                                      const std::string& name) {
  testing::ArchiveSpec spec;
  spec.survey.reset();
  spec.metadata_text = R"({"data_format_version":"1.0","session":{"start_time":"2024-05-01T08:00:00Z",)"
                       R"("end_time":"2024-05-01T18:00:00Z"}})";
  spec.files = {{"survey.gpkg", testing::read_file(gpkg)}};
  write_archive(dir / (name + ".ketlo"), spec);
  auto opened = open_backup_archive((dir / (name + ".ketlo")).string(), dir / ("open-" + name));
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().text().c_str());
    std::exit(1);
  }
  return std::move(*opened);
}

double sqlite3_seconds(const std::filesystem::path& db, const std::string& sql) {
  // The prefix turns the timer on and sends result rows to /dev/null, so printing the rows costs
  // no time.
  return testing::sqlite3_script_seconds(db, ".timer on\n.output /dev/null\n" + sql);
}

// One SELECT of the positions, then every pair by haversine.
double baseline_pairs_seconds(const std::filesystem::path& db, std::size_t& pairs) {
  // The timed span covers opening the connection, reading the rows and the pair loop.
  auto start = std::chrono::steady_clock::now();
  sqlite3* conn = nullptr;
  sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // x and y are stored copies of each point's coordinates, so no geometry decoding is needed; fid
  // is selected but unused. LIMIT 5000 matches the feature count built below.
  sqlite3_prepare_v2(conn, "SELECT fid, x, y FROM plain ORDER BY fid LIMIT 5000", -1, &stmt, nullptr);
  std::vector<std::pair<double, double>> xy;
  while (sqlite3_step(stmt) == SQLITE_ROW) xy.emplace_back(sqlite3_column_double(stmt, 1), sqlite3_column_double(stmt, 2));
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  constexpr double k = std::numbers::pi / 180;
  pairs = 0;
  for (std::size_t i = 0; i < xy.size(); ++i) {
    for (std::size_t j = i + 1; j < xy.size(); ++j) {
      // Latitude difference in s1, longitude in s2, both halved for haversine.
      double s1 = std::sin((xy[j].second - xy[i].second) * k / 2), s2 = std::sin((xy[j].first - xy[i].first) * k / 2);
      double a = s1 * s1 + std::cos(xy[i].second * k) * std::cos(xy[j].second * k) * s2 * s2;
      // 2R·asin(√a) with 2R folded into one constant; the threshold 5 matches the 5 passed to
      // find_duplicate_pairs. 5000 points give 12,497,500 pair tests.
      if (12742000 * std::asin(std::sqrt(a)) <= 5) ++pairs;
    }
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument not starting with '-' is the object count; otherwise 100000.
  const std::int64_t objects = argc > 1 && argv[1][0] != '-' ? std::atoll(argv[1]) : 100000;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 5));
  bench::begin();
  testing::TempDir dir;
  const auto check_path = dir / "check.gpkg";
  std::string per_layer_sql;
  {
    testing::GpkgBuilder b(check_path);
    // The 3857 SRS is registered before any table refers to it.
    b.add_epsg(3857);
    for (int l = 0; l < 10; ++l) {
      testing::TableSpec spec;
      spec.name = "layer" + std::to_string(l);
      spec.geometry_type = "POINT";
      // Odd layers are projected and even ones geographic, so half of the layers are in each.
      spec.srs_id = l % 2 ? 3857 : 4326;
      spec.columns = {{"name", "TEXT"}, {"created_at", "TEXT"}};
      b.add_table(spec);
      const bool projected = l % 2;
      // Each layer gets objects/10 rows, and the remainder is dropped: 100005 objects give 10000
      // per layer.
      b.add_features(spec.name, objects / 10, [projected](std::int64_t i) {
        double lon = 10 + double(i % 1000) * 1e-4, lat = 50 + double(i / 1000) * 1e-4;
        auto p = projected ? testing::point(lon * 111319.49, lat * 111319.49 * 1.5) : testing::point(lon, lat);
        return std::pair{std::optional(p), std::vector<Value>{Value("tree " + std::to_string(i)),
                                                              Value(std::string("2024-05-01T10:00:00Z"))}};
      });
      // The baseline reads the same columns in the same order that each layer is checked.
      per_layer_sql += "SELECT \"fid\", \"name\", \"created_at\", \"geom\" FROM \"" + spec.name + "\" ORDER BY \"fid\";\n";
    }
  }
  auto backup = pack_and_open(dir, check_path, "check");
  std::optional<Result<CheckReport>> report;
  // take_turns runs one uncounted warm-up of each side, so report is always set before the check
  // below. The baseline's processor time is left at 0 because it runs in a child process.
  auto check = bench::take_turns(rounds, {[&] { return bench::measure([&] { report = run_survey_check(*backup); }); },
                                          [&] { return bench::Sample{sqlite3_seconds(backup->gpkg_path, per_layer_sql), 0}; }});
  if (!*report) {
    std::fprintf(stderr, "check: %s\n", (*report).error().text().c_str());
    return 1;
  }
  std::printf("%-18s %10s %12s %8s   (medians of %d rounds)\n", "case", "ours (s)", "baseline (s)", "ratio", rounds);
  std::printf("%-18s %10.3f %12.3f %8.2f   (%llu rows, %u findings)\n", "check_survey", check[0].wall(),
              check[1].wall(), bench::pair_up(check[0], check[1]).ratio(),
              static_cast<unsigned long long>((*report)->rows_checked),
              static_cast<unsigned>((*report)->findings.size()));
  std::string counts;
  // One count line per layer; their sum is the row total the check must have read.
  for (int l = 0; l < 10; ++l) counts += "SELECT count(*) FROM \"layer" + std::to_string(l) + "\";\n";
  std::uint64_t rows = 0;
  std::istringstream lines(bench::sqlite3_output(backup->gpkg_path, counts));
  for (std::string line; std::getline(lines, line);) rows += std::stoull(line);
  bench::check((*report)->rows_checked == rows, "ours checked every one of the " + std::to_string(rows) + " rows");

  const auto dup_path = dir / "dup.gpkg";
  {
    testing::GpkgBuilder b(dup_path);
    testing::TableSpec spec;
    spec.name = "plain";
    spec.geometry_type = "POINT";
    spec.columns = {{"x", "REAL"}, {"y", "REAL"}};
    b.add_table(spec);
    b.add_features("plain", 5000, [](std::int64_t i) {
      // A 100-column grid in 4e-5 degree steps. By the baseline's formula one step east is about
      // 2.9, one north about 4.4 and a diagonal about 5.3, so only edge neighbours pair: 50×99 +
      // 49×100 = 9,850 pairs.
      double x = 10 + double(i % 100) * 4e-5, y = 50 + double(i / 100) * 4e-5;
      return std::pair{std::optional(testing::point(x, y)), std::vector<Value>{Value(x), Value(y)}};
    });
  }
  auto dup_backup = pack_and_open(dir, dup_path, "dup");
  std::optional<Result<DuplicateSearch>> found;
  std::size_t baseline_pairs = 0;
  // The 5 is the same threshold as the baseline's; the pair counts are compared after the rounds.
  auto dup = bench::take_turns(
      rounds, {[&] { return bench::measure([&] { found = find_duplicate_pairs(*dup_backup, 5, 24); }); },
               [&] { return bench::Sample{baseline_pairs_seconds(dup_backup->gpkg_path, baseline_pairs), 0}; }});
  if (!*found) {
    std::fprintf(stderr, "duplicates: %s\n", (*found).error().text().c_str());
    return 1;
  }
  std::printf("%-18s %10.3f %12.3f %8.2f   (%zu pairs, baseline %zu)\n", "survey_duplicates", dup[0].wall(),
              dup[1].wall(), bench::pair_up(dup[0], dup[1]).ratio(), (*found)->pairs.size(), baseline_pairs);
  bench::check((*found)->pairs.size() == baseline_pairs, "both found the same number of pairs");
  return bench::finish();
}
