// Attribute pages on a 1,000,000-row layer: our query_row_page beside the
// same SQL in the sqlite3 command line on the same file. Each case runs its
// count and its page statement a number of times on both sides, the sides
// taking turns after a warm-up of each; the page totals are forgotten before
// every one of our runs so both sides count. Checks that both give the same
// total and the same rows in the same order. Prints one line per case with
// the medians, their ratio (ours / sqlite3) and the load.
//
//   bench_query_rows [rows] [--rounds N]   (defaults 1000000, 5)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/survey/survey_registry.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/row_query.h"
#include "tests/support/gpkg_builder.h"
#include "bench/support/bench_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sqlite_cli.h"

using namespace ostramere;
using testing::Value;

namespace {

struct Case {
  const char* name;
  RowQuery query;
  // What query_row_page runs, parameters written in.
  std::string count_sql;
  std::string page_sql;
  int repeats;
};

const std::string kSelect = "SELECT t.\"fid\" AS \"fid\", t.\"name\" AS \"name\", t.\"n\" AS \"n\", t.\"score\" AS \"score\"";
const std::string kFrom = " FROM \"big\" t";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sum of the command line's "Run Time: real" lines.
double sqlite3_seconds(const std::filesystem::path& db, const Case& c) {
  std::string script = ".timer on\n.output /dev/null\n";
  for (int i = 0; i < c.repeats; ++i) script += c.count_sql + ";\n" + c.page_sql + ";\n";
  return testing::sqlite3_script_seconds(db, script);
}

double our_seconds(const Gpkg& gpkg, const Case& c) {
  double total = 0;
  for (int i = 0; i < c.repeats; ++i) {
    gpkg.row_totals().forget_all();
    auto start = std::chrono::steady_clock::now();
    auto page = query_row_page(gpkg, "big", c.query);
    total += seconds_since(start);
    if (!page) {
      std::fprintf(stderr, "%s failed: %s\n", c.name, page.error().text().c_str());
      std::exit(1);
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t rows = argc > 1 && argv[1][0] != '-' ? std::atoll(argv[1]) : 1000000;
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 5));
  bench::begin();
  testing::TempDir dir;
  const auto path = dir / "big.gpkg";
  {
    auto start = std::chrono::steady_clock::now();
    testing::GpkgBuilder b(path);
    testing::TableSpec spec;
    spec.name = "big";
    spec.columns = {{"name", "TEXT"}, {"n", "INTEGER"}, {"score", "REAL"}};
    b.add_table(spec);
    b.add_features("big", rows, [](std::int64_t i) {
      const double lon = double(i % 3600) / 10.0 - 180.0, lat = double(i % 1700) / 10.0 - 85.0;
      return std::pair{std::optional(testing::point(lon, lat)),
                       std::vector<Value>{Value("tree " + std::to_string(i * 7919 % 1000003)), Value(i % 1000),
                                          Value(double(i % 977) / 3.0)}};
    });
    b.finish();
    std::printf("fixture: %lld rows in %.1f s\n", static_cast<long long>(rows), seconds_since(start));
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  if (!gpkg) {
    std::fprintf(stderr, "open: %s\n", gpkg.error().text().c_str());
    return 1;
  }

  const std::int64_t deep_page = rows / 100 * 9 / 10;
  std::vector<Case> cases;
  cases.push_back({"first page", RowQuery{0, 100, {}, false, {}, {}}, "SELECT COUNT(*)" + kFrom,
                   kSelect + kFrom + " ORDER BY t.\"fid\" LIMIT 100 OFFSET 0", 20});
  cases.push_back({"deep page", RowQuery{static_cast<std::uint32_t>(deep_page), 100, {}, false, {}, {}},
                   "SELECT COUNT(*)" + kFrom,
                   kSelect + kFrom + " ORDER BY t.\"fid\" LIMIT 100 OFFSET " + std::to_string(deep_page * 100), 10});
  cases.push_back({"sorted page", RowQuery{0, 100, "name", true, {}, {}}, "SELECT COUNT(*)" + kFrom,
                   kSelect + kFrom + " ORDER BY t.\"name\" DESC LIMIT 100 OFFSET 0", 5});
  const std::string where = " WHERE CAST(t.\"name\" AS TEXT) LIKE '%99%' ESCAPE '\\'";
  cases.push_back({"filtered page", RowQuery{0, 100, {}, false, "name", "99"}, "SELECT COUNT(*)" + kFrom + where,
                   kSelect + kFrom + where + " ORDER BY t.\"fid\" LIMIT 100 OFFSET 0", 5});

  std::printf("%-14s %12s %12s %8s   (medians of %d rounds)\n", "case", "ours (s)", "sqlite3 (s)", "ratio", rounds);
  for (const auto& c : cases) {
    auto series = bench::take_turns(rounds, {[&] { return bench::Sample{our_seconds(**gpkg, c), 0}; },
                                             [&] { return bench::Sample{sqlite3_seconds(path, c), 0}; }});
    std::printf("%-14s %12.4f %12.4f %8.2f\n", c.name, series[0].wall(), series[1].wall(),
                bench::pair_up(series[0], series[1]).ratio());
    // The same total and the same page, row by row (fids in order).
    auto page = query_row_page(**gpkg, "big", c.query);
    std::string ours = std::to_string(page->total) + "\n";
    for (const auto& row : page->rows) ours += std::to_string(row.at("fid").get<std::int64_t>()) + "\n";
    const std::string theirs = bench::sqlite3_output(
        path, c.count_sql + ";\nSELECT \"fid\" FROM (" + c.page_sql + ");\n");
    bench::check(ours == theirs, std::string(c.name) + ": the same total and the same " +
                                     std::to_string(page->rows.size()) + " rows in order");
  }
  return bench::finish();
}
