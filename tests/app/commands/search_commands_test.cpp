/*
 * Drives the search, list_media, list_timeline and index_layer commands against backups opened
 * with open_backup. SetUp writes a survey GeoPackage with trees and photos tables, plus a parks
 * reference GeoPackage, and packs both into survey.ketlo. open grants read access and returns the
 * id that every other command takes. Search is checked for ranking across every GeoPackage of the
 * archive, and a separate large layer becomes searchable only after index_layer fills its index.
 */
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "app/services/state.h"
#include "core/archive/backup.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/harness_client.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;

// A survey with a tree, a photo and a time line, and a reference GeoPackage
// whose single "oak tree" is rare among many rows, so it ranks best.
struct SearchCommandsTest : ::testing::Test {
  TempDir tmp;
  App app = testing::make_app();

  // XDG_CACHE_HOME points into tmp before any backup is opened. The builder's scope ends before
  // read_file copies survey.gpkg into the archive.
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    {
      GpkgBuilder b(tmp / "survey.gpkg");
      TableSpec trees;
      trees.name = "trees";
      trees.columns = {{"name", "TEXT"}, {"note", "TEXT"}, {"created_at", "TEXT"}};
      b.add_table(trees);
      b.add_feature("trees", testing::point(10, 50),
                    {std::string("Oak"), std::string("big tree"), std::string("2024-05-01 10:00")});
      b.add_feature("trees", testing::point(11, 51), {std::string("Ash"), std::string("tr oaks"), {}});
      TableSpec photos;
      photos.name = "photos";
      photos.columns = {{"captured_at", "TEXT"}, {"photo_path", "TEXT"}};
      b.add_table(photos);
      b.add_feature("photos", testing::point(10, 50), {std::string("2024-05-01 10:01"), std::string("photos/a.jpg")});
    }
    testing::write_parks_gpkg(tmp / "ref.gpkg");
    testing::ArchiveSpec spec;
    // Without a generated survey, the metadata names survey.gpkg, copied in below, as the
    // archive's GeoPackage, with no digest.
    spec.survey.reset();
    spec.metadata->digest = testing::MetadataSpec::Digest::None;
    spec.metadata->gpkg_file = "survey.gpkg";
    spec.files = {{"survey.gpkg", testing::read_file(tmp / "survey.gpkg")},
                  {"layers/ref.gpkg", testing::read_file(tmp / "ref.gpkg")}};
    testing::write_archive(tmp / "survey.ketlo", spec);
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // Grants read access to this one file, then returns the backup id, or an empty string after a
  // recorded failure.
  std::string open(const fs::path& path) {
    allow_file(app->state, path, Grant::Read);
    auto r = call(app, "open_backup", json::write(Json{{"path", path.string()}}));
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body)["id"].get<std::string>() : "";
  }
};

TEST_F(SearchCommandsTest, SearchesEveryGeoPackageOfTheArchive) {
  const std::string id = open(tmp / "survey.ketlo");
  auto search = [&](const Json& args) {
    Json a = args;
    a["id"] = id;
    return call(app, "search", json::write(a));
  };
  auto all = search({{"text", "oak tr"}});
  ASSERT_TRUE(all.ok) << all.body;
  Json hits = Json::parse(all.body);
  // The reference's oak ranks first and the survey's Oak second. The snippet joins the row's text
  // with " | " and brackets each match, with "tr" matching "tree" as a prefix.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0]["source"], "layers/ref.gpkg");
  EXPECT_EQ(hits[1]["source"], "survey");
  EXPECT_EQ(hits[1]["snippet"], "[Oak] | big [tree] | 2024-05-01 10:00");
  std::vector<std::string> keys;
  for (auto it = hits[1].begin(); it != hits[1].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "table", "fid", "title", "snippet", "lon", "lat", "rank"}));

  struct Case {
    Json args;
    std::string reply;  // sources of the hits, or the whole reply
  };
  // Each reply is reduced to its hits' sources joined by spaces, or to the raw body when empty.
  // limit 1 keeps the best hit, limit 0 and punctuation alone give "[]", a null limit applies
  // none, and "tr oak" finds only the survey.
  const Case cases[] = {
      {{{"text", "oak tr"}, {"limit", 1}}, "layers/ref.gpkg"},
      {{{"text", "oak tr"}, {"limit", 0}}, "[]"},
      {{{"text", "tr oak"}}, "survey"},
      {{{"text", " ?! -- ... "}}, "[]"},
      {{{"text", "oak tr"}, {"limit", nullptr}}, "layers/ref.gpkg survey"},
  };
  for (const auto& c : cases) {
    auto r = search(c.args);
    ASSERT_TRUE(r.ok) << r.body;
    Json got = Json::parse(r.body);
    std::string sources;
    for (const auto& h : got) sources += (sources.empty() ? "" : " ") + h["source"].get<std::string>();
    EXPECT_EQ(got.empty() ? r.body : sources, c.reply) << json::write(c.args);
  }
  // An unknown id is refused with a sentence rather than an empty list.
  auto closed = call(app, "search", R"({"id":"nope","text":"oak"})");
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.body, "Backup is not open");
}

// The one photo row gives one media item with its path and point. Of the trees, only Oak, which
// has a created_at, joins the timeline.
TEST_F(SearchCommandsTest, MediaAndTimelineOfTheSurvey) {
  const std::string id = open(tmp / "survey.ketlo");
  auto media = call(app, "list_media", json::write(Json{{"id", id}}));
  ASSERT_TRUE(media.ok) << media.body;
  Json items = Json::parse(media.body);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["path"], "photos/a.jpg");
  EXPECT_EQ(items[0]["lon"], 10.0);

  auto timeline = call(app, "list_timeline", json::write(Json{{"id", id}}));
  ASSERT_TRUE(timeline.ok) << timeline.body;
  EXPECT_EQ(timeline.body, R"([{"table":"trees","fid":1,"t":"2024-05-01 10:00"},)"
                           R"({"table":"photos","fid":1,"t":"2024-05-01 10:01"}])");

  for (const char* command : {"list_media", "list_timeline"}) {
    auto r = call(app, command, R"({"id":"nope"})");
    EXPECT_EQ(r.body, "Backup is not open") << command;
  }
}

// 250,000 wells are all named hay except row i = 99, whose fid is 100. Search finds nothing until
// index_layer runs.
TEST_F(SearchCommandsTest, IndexesALargeLayerOnRequest) {
  const auto big = tmp / "big.gpkg";
  {
    GpkgBuilder b(big);
    TableSpec wells;
    wells.name = "wells";
    wells.columns = {{"name", "TEXT"}};
    b.add_table(wells);
    b.add_features("wells", 250000, [](std::int64_t i) {
      return std::pair{std::optional(testing::point(static_cast<double>(i % 100), 0)),
                       std::vector<testing::Value>{std::string(i == 99 ? "needle" : "hay")}};
    });
  }
  const std::string id = open(big);
  auto index = [&](const Json& args) {
    Json a = args;
    a["id"] = id;
    return call(app, "index_layer", json::write(a));
  };
  auto summary_indexed = [&] {
    auto info = backup_summary(*get_backup(app->state, id));
    return find_layer(info.layers, "wells")->search_indexed;
  };
  EXPECT_FALSE(summary_indexed());
  EXPECT_EQ(call(app, "search", json::write(Json{{"id", id}, {"text", "needle"}})).body, "[]");

  // Two requests at once: one fills, the other finds it done.
  auto first = std::async(std::launch::async, [&] { return index({{"table", "wells"}}); });
  auto second = std::async(std::launch::async, [&] { return index({{"source", "survey"}, {"table", "wells"}}); });
  // Either call may fill the index, so the replies are sorted before comparing. The second call
  // names the survey source, so both forms of the request reach the same layer, and a later call
  // also answers 0.
  std::vector<std::string> replies{first.get().body, second.get().body};
  std::sort(replies.begin(), replies.end());
  EXPECT_EQ(replies, (std::vector<std::string>{"0", "250000"}));
  EXPECT_EQ(index({{"table", "wells"}}).body, "0");
  EXPECT_TRUE(summary_indexed());
  auto hits = Json::parse(call(app, "search", json::write(Json{{"id", id}, {"text", "needle"}})).body);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["fid"], 100);

  struct Case {
    Json args;
    std::string error;
  };
  // Each bad target is refused with its own message, and an unknown table's name is echoed back.
  const Case cases[] = {
      {{{"source", "layers/none.gpkg"}, {"table", "wells"}}, "Unknown GeoPackage source"},
      {{{"table", "nope"}}, "Unknown table nope"},
  };
  for (const auto& c : cases) {
    auto r = index(c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, c.error);
  }
}

}  // namespace
}  // namespace ostramere
