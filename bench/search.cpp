// Full-text search over four GeoPackages of 200,000 rows each (a survey and
// three reference layers): a two-word prefix search through our code beside
// the same MATCH query in the sqlite3 command line, and the index fill at
// opening beside the same INSERT ... SELECT there, the two sides taking
// turns round after round. Checks that ours finds as many rows as sqlite3's
// query does (up to the limit). Prints medians, the ratios (ours / sqlite3;
// below 1 is faster) and the load.
//
//   bench_search [--rounds N]   (default 5)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/survey/survey_registry.h"
#include "core/archive/backup.h"
#include "core/gpkg/gpkg.h"
#include "core/gpkg/search.h"
#include "core/gpkg/search_index.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"
#include "bench/support/bench_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace ostramere;
using Clock = std::chrono::steady_clock;

namespace {

// Each of the four fixture tables gets this many features, and our_fill requires index_gpkg_layer
// to report exactly this count, so a change here moves both the fixtures and that check.
constexpr std::int64_t kRows = 200000;
// Each side runs the query this many times per round; the sqlite3 script writes this many timed
// SELECTs and cli_seconds sums this many timer lines after the fill, so all three must agree.
constexpr int kSearches = 50;
// Passed to search_gpkgs and written into every sqlite3 LIMIT; the final check compares our hit
// count with min(kLimit, cli_matches).
constexpr std::uint32_t kLimit = 200;
// Our side gets the raw text; sqlite3 gets the MATCH expression built from the same tokens by
// search_text_tokens and search_match_query, so both search for the same thing.
constexpr const char* kQueryText = "oak tr";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fixed vocabulary of made-up words plus a few real ones, so that "oak" is
// rare and "tr" begins several words.
std::vector<std::string> vocabulary() {
  // The real words take indices 0-9, and the loop tops the list up to 2000 with syllable words, so
  // each real word is drawn about once in 2000 picks.
  std::vector<std::string> words = {"oak", "tree", "trail", "track", "trench", "ash", "elm", "pond", "road", "wall"};
  const char* syllables[] = {"ka", "lo", "mi", "ren", "sta", "vo", "dre", "pil", "nu", "gor", "tes", "bra"};
  // A fixed seed gives the same vocabulary on every run, so the fixtures and hit counts repeat
  // from run to run.
  std::uint32_t state = 12345;
  while (words.size() < 2000) {
    std::string w;
    // Two to four syllables, taken from the state before the step; for the first word 12345 % 3 =
    // 0 gives 2.
    int n = 2 + static_cast<int>(state % 3);
    for (int i = 0; i < n; ++i) {
      // A linear congruential step that wraps modulo 2^32 in the uint32; bits 16 and up pick the
      // syllable, because the low bits of such a generator repeat with short periods.
      state = state * 1664525u + 1013904223u;
      w += syllables[(state >> 16) % 12];
    }
    words.push_back(w);
  }
  return words;
}

void build(const std::filesystem::path& path, const std::string& table, std::uint32_t seed) {
  // Static, so the vocabulary is built once and shared by all four build calls.
  static const auto words = vocabulary();
  testing::GpkgBuilder b(path);
  testing::TableSpec spec;
  spec.name = table;
  spec.geometry_type = "POINT";
  spec.columns = {{"name", "TEXT"}, {"note", "TEXT"}};
  b.add_table(spec);
  // main passes seeds 7 to 10, so each table draws its own word stream from the same vocabulary.
  std::uint32_t state = seed;
  auto next_word = [&]() -> const std::string& {
    state = state * 1664525u + 1013904223u;
    return words[(state >> 8) % words.size()];
  };
  // Words are drawn in row order (two for the name, then eight for the note), so the content
  // depends on the call order. Points fill a 1000-column grid in 0.01 steps: row 2345 lands at x =
  // -10 + 345*0.01 = -6.55, y = 40 + 2*0.01 = 40.02.
  b.add_features(table, kRows, [&](std::int64_t i) {
    std::string name = next_word() + " " + next_word();
    std::string note;
    for (int k = 0; k < 8; ++k) note += (k ? " " : "") + next_word();
    double x = -10 + static_cast<double>(i % 1000) * 0.01;
    double y = 40 + static_cast<double>(i / 1000) * 0.01;
    return std::pair{std::optional(testing::point(x, y)), std::vector<testing::Value>{name, note}};
  });
}

// Sum of the "Run Time: real" seconds that sqlite3's timer printed for the
// statements after the first `skip` ones.
double cli_seconds(const std::string& out, std::size_t skip, std::size_t take) {
  double total = 0;
  std::size_t seen = 0;
  std::size_t pos = 0;
  while ((pos = out.find("Run Time: real ", pos)) != std::string::npos) {
    // 15 is the length of the marker; stod then reads the number after it and stops at the first
    // character that is not part of it.
    pos += 15;
    // Each marker is one timed statement, in output order: skip 0, take 1 picks the INSERT; skip
    // 1, take kSearches picks the searches. The final count runs after .timer off and prints no
    // marker.
    if (seen >= skip && seen < skip + take) total += std::stod(out.substr(pos));
    ++seen;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  // Rounds are at least one, so every median has a sample; --rounds 0 or a negative value gives
  // one round.
  const int rounds = std::max(1, bench::int_option(argc, argv, "--rounds", 5));
  bench::begin();
  testing::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"survey.gpkg", "trees"}, {"roads.gpkg", "roads"}, {"parcels.gpkg", "parcels"}, {"wells.gpkg", "wells"}};
  auto started = Clock::now();
  for (std::size_t i = 0; i < files.size(); ++i) {
    build(dir / files[i].first, files[i].second, static_cast<std::uint32_t>(7 + i));
  }
  std::printf("fixtures: 4 x %lld rows in %.1f s\n", static_cast<long long>(kRows), seconds_since(started));

  // Ours: the archive opened as the program opens it (unpacked, every
  // GeoPackage opened with its index filled), then the searches.
  testing::ArchiveSpec spec;
  // The metadata names survey.gpkg as the survey, and the other three files go under layers/; the
  // check after opening expects them back as three reference GeoPackages.
  spec.survey.reset();
  spec.metadata->digest = testing::MetadataSpec::Digest::None;
  spec.metadata->gpkg_file = "survey.gpkg";
  for (std::size_t i = 0; i < files.size(); ++i) {
    spec.files.emplace_back(i == 0 ? files[i].first : "layers/" + files[i].first,
                            testing::read_file(dir / files[i].first));
  }
  testing::write_archive(dir / "bench.ketlo", spec);
  started = Clock::now();
  // Timed once, not per round; this covers unpacking into dir/work and filling every index, and is
  // printed only as context.
  auto backup = open_backup_archive((dir / "bench.ketlo").string(), dir.path() / "work");
  const double open_archive = seconds_since(started);
  if (!backup || !(*backup)->survey_gpkg || (*backup)->reference_gpkgs.size() != 3) {
    std::fprintf(stderr, "archive did not open with four GeoPackages\n");
    return 1;
  }
  // Survey first, then the references; every timed search runs over this same vector.
  std::vector<std::shared_ptr<Gpkg>> gpkgs{(*backup)->survey_gpkg};
  for (const auto& g : (*backup)->reference_gpkgs) gpkgs.push_back(g);

  // The fill alone, on connections opened without an index.
  auto our_fill = [&] {
    double total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Each round reopens the plain fixture file, so each fill builds the index from nothing; the
      // opening itself stays outside the timed span.
      auto plain = open_survey_gpkg(dir / files[i].first, "survey", false);
      started = Clock::now();
      // A failed open passes its error on as the fill result, so the check below ends the run.
      auto added = plain ? index_gpkg_layer(**plain, files[i].second) : std::unexpected(plain.error());
      total += seconds_since(started);
      // Any count other than one indexed row per feature stops the benchmark, because the timing
      // would then compare unequal work.
      if (!added || *added != static_cast<std::uint64_t>(kRows)) {
        std::fprintf(stderr, "fill failed\n");
        std::exit(1);
      }
    }
    return total;
  };
  std::size_t hits = 0;
  auto our_search = [&] {
    started = Clock::now();
    for (int i = 0; i < kSearches; ++i) {
      auto r = search_gpkgs(gpkgs, kQueryText, kLimit);
      if (!r) {
        std::fprintf(stderr, "search failed: %s\n", r.error().text().c_str());
        std::exit(1);
      }
      // Only the last search's size is kept; the final check compares it with sqlite3's count.
      hits = r->size();
    }
    return seconds_since(started);
  };

  // sqlite3: the same index built by the same statement, the same query.
  const std::string query = search_match_query(search_text_tokens(kQueryText));
  std::size_t cli_matches = 0;
  auto cli = [&] {
    std::pair<double, double> fill_search{0, 0};
    // Reset on every call, so the count covers one round's four files and does not pile up across
    // rounds.
    cli_matches = 0;
    for (const auto& [file, table] : files) {
      const auto script = dir / (table + ".sql");
      std::ofstream s(script);
      // The index lives in an in-memory attached database, so the read-only GeoPackage is not
      // written and each run starts empty. .timer comes after the create, so the INSERT is the
      // first timed statement.
      s << "ATTACH DATABASE ':memory:' AS idx;\n" << kCreateSearchTableSql << ";\n.timer on\n";
      // Each row's position is the centre of its rtree box; title is the name, body is "name |
      // note". The LEFT JOIN keeps rows that have no rtree entry, with null positions.
      s << "INSERT INTO idx.fts (table_name, fid, lon, lat, title, body) SELECT '" << table
        << "', t.\"fid\", (r.minx + r.maxx) / 2.0, (r.miny + r.maxy) / 2.0, CAST(t.\"name\" AS TEXT), "
           "COALESCE(CAST(t.\"name\" AS TEXT), '') || ' | ' || COALESCE(CAST(t.\"note\" AS TEXT), '') FROM \""
        << table << "\" t LEFT JOIN \"rtree_" << table << "_geom\" r ON r.id = t.\"fid\";\n";
      s << ".output /dev/null\n";
      for (int i = 0; i < kSearches; ++i) {
        // Snippet column 5 is body, counting table_name as 0.
        s << "SELECT table_name, fid, lon, lat, title, snippet(fts, 5, '[', ']', '...', 12), bm25(fts) FROM idx.fts "
             "WHERE fts MATCH '"
          << query << "' ORDER BY bm25(fts) LIMIT " << kLimit << ";\n";
      }
      // Untimed and without LIMIT, this gives the full number of matches for the final check.
      s << ".output stdout\n.timer off\nSELECT 'matches ' || count(*) FROM idx.fts WHERE fts MATCH '" << query
        << "';\n";
      s.close();
      auto run = testing::run_program("/usr/bin/sqlite3",
                                      {"file:" + (dir / file).string() + "?mode=ro", ".read " + script.string()});
      if (run.exit_code != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", run.err.c_str());
        std::exit(1);
      }
      fill_search.first += cli_seconds(run.out, 0, 1);
      fill_search.second += cli_seconds(run.out, 1, kSearches);
      // 8 is the length of "matches "; the counts are summed over the four files.
      if (auto at = run.out.find("matches "); at != std::string::npos) cli_matches += std::stoul(run.out.substr(at + 8));
    }
    return fill_search;
  };

  std::vector<double> ours_fill, ours_search, cli_fill, cli_search, fill_ratio, search_ratio;
  for (int r = 0; r < rounds; ++r) {
    std::pair<double, double> theirs;
    double fill = 0, search = 0;
    // Odd rounds run sqlite3 first; even rounds run it after ours, starting with round 0.
    if (r % 2) theirs = cli();
    fill = our_fill();
    search = our_search();
    if (r % 2 == 0) theirs = cli();
    ours_fill.push_back(fill);
    ours_search.push_back(search);
    cli_fill.push_back(theirs.first);
    cli_search.push_back(theirs.second);
    // Ratios are taken per round and their median is printed, not the ratio of the medians.
    fill_ratio.push_back(fill / theirs.first);
    search_ratio.push_back(search / theirs.second);
  }

  std::printf("search \"%s\", limit %u, %d times over 4 GeoPackages (%zu hits each time); medians of %d rounds\n",
              kQueryText, kLimit, kSearches, hits, rounds);
  std::printf("  ours %.3f s, sqlite3 %.3f s, ratio %.2f\n", bench::median(ours_search), bench::median(cli_search),
              bench::median(search_ratio));
  std::printf("index fill at opening, 4 x %lld rows\n", static_cast<long long>(kRows));
  std::printf("  ours %.3f s, sqlite3 %.3f s, ratio %.2f\n", bench::median(ours_fill), bench::median(cli_fill),
              bench::median(fill_ratio));
  std::printf("  (the whole archive opening, unpacking included: %.3f s)\n", open_archive);
  // Ours stops at kLimit, so it can only be expected to equal sqlite3's count up to that cap.
  bench::check(hits == std::min<std::size_t>(kLimit, cli_matches),
               "ours found " + std::to_string(hits) + " rows; sqlite3's query matches " + std::to_string(cli_matches) +
                   " (limit " + std::to_string(kLimit) + ")");
  return bench::finish();
}
