/*
 * Tests full-text search over survey and reference GeoPackages. search_text_tokens splits user
 * text into words, and search_match_query turns them into a match expression of whole words with a
 * prefix last. search_gpkg queries one GeoPackage's index, and search_gpkgs merges several by rank
 * under a limit. SearchFixture builds a survey file with a resolvable and an unresolvable layer,
 * plus a reference file. index_gpkg_layer fills a layer that is too large to index at open, once
 * only.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/search.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;

TEST(SearchTokens, SplitTrimAndQuote) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
    std::string query;
  };
  // Each token is wrapped in double quotes with inner quotes doubled, and only the last one gets a
  // * so it matches as a prefix.
  const Case cases[] = {
      {"oak tr", {"oak", "tr"}, R"("oak" "tr"*)"},
      {"  (oak),  \"tree\"! ", {"oak", "tree"}, R"("oak" "tree"*)"},
      {"a\"b", {"a\"\"b"}, R"("a""b"*)"},
      {"o'brien's", {"o'brien's"}, R"("o'brien's"*)"},
      // Unicode white space (no-break, ideographic) separates; letters of any
      // script and digits stay; punctuation of any script is trimmed.
      {"caf\xC3\xA9\xC2\xA0\xE3\x80\x80\xC2\xBF" "42?", {"caf\xC3\xA9", "42"}, "\"caf\xC3\xA9\" \"42\"*"},
      {"\xE2\x80\x94\xE6\xA8\xB9\xE2\x80\x94", {"\xE6\xA8\xB9"}, "\"\xE6\xA8\xB9\"*"},
      {" ... !? -- \t\n", {}, ""},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    auto tokens = search_text_tokens(c.text);
    EXPECT_EQ(tokens, c.tokens) << c.text;
    EXPECT_EQ(search_match_query(tokens), c.query) << c.text;
  }
}

// A survey GeoPackage and a reference one whose single "oak" row is rare
// among many, so it scores better than any survey row.
struct SearchFixture {
  TempDir dir;
  std::shared_ptr<Gpkg> survey;
  std::shared_ptr<Gpkg> reference;

  // value() throws if either GeoPackage fails to open, so a fixture that exists always has both.
  SearchFixture() {
    {
      GpkgBuilder b(dir / "survey.gpkg");
      b.add_srs(99999, "Local grid", "NONE", 99999, "undefined");
      TableSpec trees;
      trees.name = "trees";
      trees.columns = {{"name", "TEXT"}, {"note", "TEXT"}};
      b.add_table(trees);
      // Only row 1 holds oak and tree as whole words. Row 2 holds tr as a word but only oaks, and
      // row 3's long note holds oaken.
      b.add_feature("trees", testing::point(10, 50), {std::string("Oak"), std::string("big tree near the road")});
      b.add_feature("trees", testing::point(11, 51), {std::string("Ash"), std::string("tr oaks")});
      b.add_feature("trees", testing::point(12, 52),
                    {std::string("Long"), std::string("one two three four five six seven eight nine ten eleven "
                                                      "twelve thirteen fourteen fifteen sixteen oaken tree")});
      // Metres of a grid we cannot resolve: no position at all.
      TableSpec local = trees;
      local.name = "local";
      local.srs_id = 99999;
      b.add_table(local);
      b.add_feature("local", testing::point(500000, 6000000), {std::string("Oak"), std::string("tree")});
    }
    testing::write_parks_gpkg(dir / "ref.gpkg");
    survey = open_survey_gpkg(dir / "survey.gpkg", "survey", true).value();
    reference = open_survey_gpkg(dir / "ref.gpkg", "layers/ref.gpkg", true).value();
  }
};

std::vector<std::pair<std::string, std::int64_t>> ids(const std::vector<SearchHit>& hits) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& h : hits) out.emplace_back(h.table, h.fid);
  return out;
}

TEST(Search, WholeWordsThenAPrefix) {
  SearchFixture f;
  using Ids = std::vector<std::pair<std::string, std::int64_t>>;
  struct Case {
    std::string text;
    Ids expected;  // in any order
  };
  const Case cases[] = {
      {"oak tr", {{"trees", 1}, {"local", 1}}},
      {"OAK TREE", {{"trees", 1}, {"local", 1}}},
      {"tr oak", {{"trees", 2}}},  // "tr" is a whole word only there
      {"(oak) \"tre", {{"trees", 1}, {"local", 1}}},
      // The quote only splits the word: the phrase "oak tree".
      {"oak\"tree", {{"local", 1}}},
      {"oaky", {}},
      {"oake", {{"trees", 3}}},
  };
  for (const auto& c : cases) {
    auto hits = search_gpkg(*f.survey, c.text, 50);
    ASSERT_TRUE(hits.has_value()) << c.text << ": " << hits.error().text();
    auto got = ids(*hits);
    // Both sides are sorted before comparing because the order of hits is not under test.
    std::sort(got.begin(), got.end());
    auto want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.text;
  }
}

TEST(Search, HitsCarryTitleSnippetAndPosition) {
  SearchFixture f;
  auto hits = search_gpkg(*f.survey, "oak tr", 50);
  ASSERT_TRUE(hits.has_value());
  // Sorting by table name, descending, puts trees ahead of local.
  std::sort(hits->begin(), hits->end(), [](auto& a, auto& b) { return a.table > b.table; });
  ASSERT_EQ(hits->size(), 2u);
  const SearchHit& tree = (*hits)[0];
  EXPECT_EQ(tree.source, "survey");
  EXPECT_EQ(tree.title, "Oak");
  // Matched words are bracketed, and the title and note appear joined by " | ".
  EXPECT_EQ(tree.snippet, "[Oak] | big [tree] near the road");
  ASSERT_TRUE(tree.lon && tree.lat);
  EXPECT_NEAR(*tree.lon, 10, 1e-9);
  EXPECT_NEAR(*tree.lat, 50, 1e-9);
  // Projected and unresolvable: never metres passed off as degrees.
  const SearchHit& local = (*hits)[1];
  EXPECT_EQ(local.table, "local");
  EXPECT_FALSE(local.lon.has_value());
  EXPECT_FALSE(local.lat.has_value());
  auto j = json::to_value(local);
  // The hit serialises source, table, fid, title and snippet in that order, and a missing position
  // serialises as JSON null.
  EXPECT_EQ(json::write(j).substr(0, 63), R"({"source":"survey","table":"local","fid":1,"title":"Oak","snipp)");
  EXPECT_TRUE(j["lon"].is_null() && j["lat"].is_null());

  // A long body is cut to twelve words around the match.
  auto long_hits = search_gpkg(*f.survey, "oaken", 50);
  ASSERT_EQ(long_hits->size(), 1u);
  // Only the front was cut, so only the front gets "..."; the twelve words end with the last word
  // of the note.
  EXPECT_EQ((*long_hits)[0].snippet, "...seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen [oaken] tree");
}

TEST(Search, TextWithoutWordsNeverReachesSqlite) {
  SearchFixture f;
  // With the connection taken away any statement would fail.
  sqlite::Connection taken = std::move(*f.survey->search_connection());
  // Both GeoPackages are searched, yet text without tokens returns empty hits before any statement
  // runs.
  for (const char* text : {"", "   ", " ?! ... -- \xE2\x80\x94 ", "\t\"\"\n"}) {
    auto hits = search_gpkgs({f.survey, f.reference}, text, 50);
    ASSERT_TRUE(hits.has_value()) << text;
    EXPECT_TRUE(hits->empty());
  }
  // A real word does reach the taken connection and fails.
  EXPECT_FALSE(search_gpkg(*f.survey, "oak", 50).has_value());
  *f.survey->search_connection() = std::move(taken);
}

TEST(Search, LimitsAndOrderAcrossGeoPackages) {
  SearchFixture f;
  auto survey_hits = search_gpkg(*f.survey, "oak tr", 50).value();
  auto ref_hits = search_gpkg(*f.reference, "oak tr", 50).value();
  ASSERT_EQ(ref_hits.size(), 1u);
  // A lower rank is better, so the rare reference row beats every survey row.
  ASSERT_LT(ref_hits[0].rank, survey_hits[0].rank);

  // A limit of 0 returns nothing.
  EXPECT_TRUE(search_gpkgs({f.survey, f.reference}, "oak tr", 0).value().empty());
  auto best = search_gpkgs({f.survey, f.reference}, "oak tr", 1).value();
  ASSERT_EQ(best.size(), 1u);
  // A limit of 1 keeps the single best hit across both files, which is the reference row.
  EXPECT_EQ(best[0].source, "layers/ref.gpkg");
  EXPECT_EQ(best[0].table, "parks");

  auto all = search_gpkgs({f.survey, f.reference}, "oak tr", 50).value();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.rank < b.rank; }));

  // Equal ranks keep the order of the GeoPackages: the same file twice.
  auto twin = open_survey_gpkg(f.dir / "survey.gpkg", "layers/twin.gpkg", true).value();
  // The same file opened under a second source name. "big" matches only trees row 1, so each
  // source gives one hit and the two ranks are equal.
  auto both = search_gpkgs({f.survey, twin}, "big", 50).value();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].rank, both[1].rank);
  EXPECT_EQ(both[0].source, "survey");
  EXPECT_EQ(both[1].source, "layers/twin.gpkg");
}

TEST(IndexLayer, LargeLayerOnRequestOnce) {
  TempDir dir;
  const auto path = dir / "big.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec big;
    big.name = "big";
    big.columns = {{"name", "TEXT"}};
    b.add_table(big);
    // 250,000 features exceed the 200,000 that opening indexes, so the layer starts with no lookup
    // and no rows.
    b.add_features("big", 250000, [](std::int64_t i) {
      return std::pair{std::optional(testing::point(static_cast<double>(i % 360) - 180, 0)),
                       std::vector<testing::Value>{std::string(i == 123456 ? "needle" : "hay")}};
    });
  }
  auto gpkg = open_survey_gpkg(path, "survey", true).value();
  EXPECT_FALSE(lookup_locked(*gpkg, "big"));
  EXPECT_TRUE(search_gpkg(*gpkg, "needle", 10).value().empty());

  // The call returns the number of rows filled. A second call fills nothing and returns 0, and
  // search_indexed stays false after filling on request.
  EXPECT_EQ(index_gpkg_layer(*gpkg, "big").value(), 250000u);
  EXPECT_TRUE(lookup_locked(*gpkg, "big"));
  EXPECT_FALSE(find_layer(gpkg->layers(), "big")->search_indexed);
  EXPECT_EQ(index_gpkg_layer(*gpkg, "big").value(), 0u);
  auto hits = search_gpkg(*gpkg, "needle", 10).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].fid, 123457);

  // An unknown table is an error carrying its own message.
  EXPECT_EQ(index_gpkg_layer(*gpkg, "nope").error().text(), "Unknown table nope");

  // Two requests at once: one fills, the other answers 0.
  auto fresh = open_survey_gpkg(path, "survey", true).value();
  // Two threads race on a freshly opened file: exactly one fills all rows, and the other returns
  // 0.
  auto first = std::async(std::launch::async, [&] { return index_gpkg_layer(*fresh, "big").value(); });
  auto second = std::async(std::launch::async, [&] { return index_gpkg_layer(*fresh, "big").value(); });
  std::vector<std::uint64_t> answers{first.get(), second.get()};
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::uint64_t>{0, 250000}));
  EXPECT_EQ(search_gpkg(*fresh, "needle", 10).value().size(), 1u);
}

}  // namespace
}  // namespace ostramere
