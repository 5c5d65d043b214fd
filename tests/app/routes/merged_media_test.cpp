// A merged survey GeoPackage opened later, as vector layers or as a survey:
// both roads find its photos in the media folder beside it, judged at the
// path door, and neither follows a link out of what the user granted. The
// survey's check, media list, photos and hand-off all read that folder.
#include <fstream>

#include <gtest/gtest.h>

#include "app/routes/scheme_routes.h"
#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "tests/support/archive_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;

// How the media folder "x" beside in/x.gpkg is reached: as a real folder, or as a symlink at in/x
// whose target lies under tmp/outside (outside every grant) or under in/kept (inside the granted
// in/ folder).
enum class Layout { Beside, LinkOut, LinkWithin };
// File grants read access to the GeoPackage alone; Folder grants all of tmp/in.
enum class Granted { File, Folder };

struct Case {
  const char* name;
  Layout layout;
  Granted granted;
  // Whether the photo is expected to be found. Going by the table, a link is followed only when
  // its target lies in a granted folder, and a file granted alone covers a real folder beside it
  // but not one reached through a link.
  bool served;
};

struct MergedMedia : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  fs::path gpkg;

  // XDG_CACHE_HOME points into the temporary folder so caches made while opening files land there;
  // TearDown unsets it again.
  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    *app->state.data_folder.lock() = tmp / "data";
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // "in/x.gpkg" as a merge writes it: two trees of the archive "site" by
  // two surveyors, each with a photo; only the first photo is in the media
  // folder, which lies where `layout` puts it.
  void write_merge(Layout layout) {
    gpkg = tmp / "in" / "x.gpkg";
    fs::create_directories(gpkg.parent_path());
    testing::FixtureLayer trees;
    trees.table = "trees";
    trees.rows = 2;
    trees.media = {testing::FixtureMedia{.column = "photo", .values = {{true, std::nullopt}, {true, std::nullopt}}}};
    trees.columns = {{"qv_source", "TEXT", Json::array({"site", "site"})},
                     {"qv_surveyor", "TEXT", Json::array({"Ann", "Bo"})}};
    // Each row gets a qv_source and a qv_surveyor. The photo names come from the fixture, and only
    // trees-1.jpg is written below, so trees-2.jpg is reported missing in every case.
    testing::write_gpkg(gpkg, testing::GpkgSpec{{trees}});
    fs::path folder = tmp / "in" / "x";
    if (layout == Layout::LinkOut) folder = tmp / "outside" / "x";
    if (layout == Layout::LinkWithin) folder = tmp / "in" / "kept" / "x";
    if (layout != Layout::Beside) {
      fs::create_directories(folder);
      // The GeoPackage's sibling path in/x becomes a link to the real folder, so every reader
      // meets the link rather than its target.
      fs::create_directory_symlink(folder, tmp / "in" / "x");
    }
    const fs::path media = folder / "media";
    fs::create_directories(media / "site" / "photos");
    // The marker is needed: the vector routes test shows that without it no media folder is
    // reported.
    std::ofstream(media / ".ostramere-merge") << "made by an Ostramere merge\n";
    std::ofstream(media / "site" / "photos" / "trees-1.jpg") << "jpeg one";
  }

  // On failure this returns an empty Json, so the checks that follow fail one by one instead of
  // parsing an error body.
  Json ok(const std::string& command, const Json& args) {
    auto r = call(app, command, json::write(args));
    EXPECT_TRUE(r.ok) << command << ": " << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  ProtocolResponse photo(const std::string& id) {
    // The same photo path serves both roads; only the session id differs.
    return answer_protocol_request(app->state, "/photo/" + id + "/site/photos/trees-1.jpg", {});
  }
};

TEST_F(MergedMedia, BothRoadsServeTheFolderBesideAndNothingThroughALinkOut) {
  const Case cases[] = {
      {"beside, the file alone granted", Layout::Beside, Granted::File, true},
      {"beside, its folder granted", Layout::Beside, Granted::Folder, true},
      {"through a link out of the grants", Layout::LinkOut, Granted::Folder, false},
      {"through a link out, the file alone granted", Layout::LinkOut, Granted::File, false},
      {"through a link that stays in a granted folder", Layout::LinkWithin, Granted::Folder, true},
      {"through a link beside a file granted alone", Layout::LinkWithin, Granted::File, false},
  };
  // Each case starts from empty in/ and outside/ folders and a new App, so no file or grant from
  // an earlier case carries over; the new app needs its data folder set again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "in");
    fs::remove_all(tmp / "outside");
    app = testing::make_app();
    *app->state.data_folder.lock() = tmp / "data";
    write_merge(c.layout);
    if (c.granted == Granted::File) allow_file(app->state, gpkg, Grant::Read);
    else allow_dir(app->state, tmp / "in", Grant::Read);
    const Json path = {{"path", gpkg.string()}};

    const Json layers = ok("open_vector_layers", path);
    EXPECT_EQ(layers.contains("media_folder"), c.served);
    // The reported folder is the path beside the file, tmp/in/x/media, even when in/x is a link.
    EXPECT_EQ(layers.value("media_folder", ""), c.served ? (tmp / "in" / "x" / "media").string() : "");
    auto vector_photo = photo(layers.value("id", ""));
    EXPECT_EQ(vector_photo.status, c.served ? 200 : 404);
    EXPECT_EQ(vector_photo.body, c.served ? "jpeg one" : "no such file");

    const Json survey = ok("open_backup", path);
    const std::string id = survey.value("id", "");
    // Both names from qv_surveyor, joined with ", ".
    EXPECT_EQ(survey["surveyor_name"], "Ann, Bo");
    const Json media = ok("list_media", {{"id", id}});
    // The list is built from the GeoPackage's rows, so both photos appear whether or not the
    // folder is served.
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0]["path"], "photos/trees-1.jpg");
    EXPECT_EQ(media[0]["qv_source"], "site");
    auto survey_photo = photo(id);
    EXPECT_EQ(survey_photo.status, c.served ? 200 : 404);
    EXPECT_EQ(survey_photo.body, c.served ? "jpeg one" : "no such file");

    std::vector<std::string> missing;
    const Json report = ok("check_survey", {{"id", id}});
    for (const auto& finding : report["findings"]) {
      if (finding["kind"] == "media_missing") missing.push_back(finding["message"]);
    }
    std::vector<std::string> expected;
    // When the folder is refused, trees-1 is missing too and is reported first; trees-2 never
    // exists.
    if (!c.served) expected.push_back("Photo site/photos/trees-1.jpg is not in the media folder (field \"photo\").");
    expected.push_back("Photo site/photos/trees-2.jpg is not in the media folder (field \"photo\").");
    EXPECT_EQ(missing, expected);

    // The hand-off copies the photos it finds there.
    fs::remove_all(tmp / "out");
    fs::create_directories(tmp / "out");
    allow_dir(app->state, tmp / "out");
    // Only photos are requested, with every export format off; the output folder is granted first
    // so the hand-off may write there.
    const Json handoff = ok("handoff_survey", {{"jobId", "h1"},
                                               {"request", {{"backup_id", id}, {"output", (tmp / "out").string()},
                                                            {"shapefile", false}, {"geojson", false}, {"csv", false},
                                                            {"gpkg", false}, {"photos", true}}}});
    // One photo is copied when served and none otherwise; each missing photo becomes a warning, in
    // the same order as the check.
    EXPECT_EQ(handoff["photos_copied"], c.served ? 1 : 0);
    std::vector<std::string> warnings;
    if (!c.served) warnings.push_back("site/photos/trees-1.jpg is not in the media folder");
    warnings.push_back("site/photos/trees-2.jpg is not in the media folder");
    EXPECT_EQ(handoff["warnings"], Json(warnings));
  }
}

}  // namespace
}  // namespace ostramere
