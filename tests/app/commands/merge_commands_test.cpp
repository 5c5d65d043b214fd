/*
 * Drives survey merging, the survey check and hand-off through the app's dispatcher. The cache is
 * moved under a temp folder, and the app's events are recorded so that progress can be compared.
 * Each test writes source archives, grants the app read on them and grants an output folder, then
 * calls merge_preview, merge_surveys or handoff_survey. Job commands take their request inside an
 * envelope carrying job id m1. The tests also look past the answers: at the merged GeoPackage
 * through SQLite, at photo bytes served by the protocol route, and at the files a hand-off leaves,
 * down to a snapshot of the whole output folder.
 */
#include <functional>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "app/ipc/events.h"
#include "app/routes/scheme_routes.h"
#include "app/services/paths.h"
#include "core/sqlite/sqlite.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;

using Recorded = testing::RecordedEvents;

// Every job in these tests uses job id m1, which the progress events echo back as job_id.
std::string job_args(const Json& request) { return json::write(Json{{"jobId", "m1"}, {"request", request}}); }

struct MergeCommands : ::testing::Test {
  testing::TempDir tmp;
  // The recorder is shared with the app, so the test can read the events the app emitted.
  std::shared_ptr<Recorded> events = std::make_shared<Recorded>();
  App app = testing::make_app(events);

  void SetUp() override { ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

  // Each archive is titled "Site <name>", written as tmp/in/<name>.ketlo and granted for reading
  // on its own. The title later names the hand-off folder: "Site a" becomes site-a-handoff.
  fs::path archive(const std::string& name, int photos = 0) {
    testing::ArchiveSpec spec;
    spec.metadata->extra = Json{{"session", {{"title", "Site " + name}}}};
    spec.photos = photos;
    const fs::path path = tmp / "in" / (name + ".ketlo");
    fs::create_directories(path.parent_path());
    testing::write_archive(path, spec);
    allow_file(app->state, path, Grant::Read);
    return path;
  }
};

TEST_F(MergeCommands, PreviewAndMergeThroughTheDispatcher) {
  auto a = archive("a");
  auto b = archive("b");
  auto preview = call(app, "merge_preview", json::write(Json{{"sources", {a.string(), b.string()}}}));
  ASSERT_TRUE(preview.ok) << preview.body;
  auto p = Json::parse(preview.body);
  // Sources keep the order they were given in, so entry 1 is b.
  EXPECT_EQ(p["sources"][1]["title"], "Site b");
  EXPECT_EQ(p["tables"][0]["table"], "points");
  EXPECT_EQ(p["conflicts"], Json::array());
  // The archives were unpacked in the cache's merge folder and are gone again.
  EXPECT_TRUE(fs::is_empty(tmp / "cache/org.ostramere.desktop/merge"));

  // The output folder is granted before it exists, and the merge writes all.gpkg inside it.
  allow_dir(app->state, tmp / "out");
  fs::create_directories(tmp / "out");
  const std::string out = (tmp / "out/all.gpkg").string();
  auto merged = call(app, "merge_surveys", job_args({{"sources", {a.string(), b.string()}}, {"out_path", out}}));
  ASSERT_TRUE(merged.ok) << merged.body;
  auto m = Json::parse(merged.body);
  // Two archives give one table and six features between them. They have no photos, so none are
  // copied.
  EXPECT_EQ(m, (Json{{"path", out}, {"tables", 1}, {"features", 6}, {"media_copied", 0}, {"warnings", Json::array()}}));
  ASSERT_FALSE(events->payloads.empty());
  // Progress starts with the first source's title at 0 percent and ends with the phase done at
  // 100.
  EXPECT_EQ(events->payloads.front(), R"(convert:progress {"job_id":"m1","phase":"Site a","percent":0})");
  EXPECT_EQ(events->payloads.back(), R"(convert:progress {"job_id":"m1","phase":"done","percent":100})");
}

TEST_F(MergeCommands, RefusedRequests) {
  auto a = archive("a", 1);
  const std::string refused = (tmp / "elsewhere.ketlo").string();
  allow_file(app->state, tmp / "out/only.gpkg");  // a save dialog grants the file, not its folder
  fs::create_directories(tmp / "out");
  const std::string out = (tmp / "out/only.gpkg").string();
  const std::string not_chosen = " was not chosen through a dialog; Ostramere only opens and writes what you picked";
  // Each case is refused on one path: an ungranted source beside a granted one, an ungranted
  // source alone, an ungranted output file, the media folder named after the output's stem
  // (only.gpkg gives out/only/media), and the hand-off folder. The hand-off folder is checked
  // before the backup id nope is looked up, because the answer is the grant error rather than
  // "Backup is not open".
  struct Case {
    std::string command, args, body;
  } cases[] = {
      {"merge_preview", json::write(Json{{"sources", {a.string(), refused}}}), refused + not_chosen},
      {"merge_surveys", job_args({{"sources", {refused}}, {"out_path", out}}), refused + not_chosen},
      {"merge_surveys", job_args({{"sources", {a.string()}}, {"out_path", (tmp / "x.gpkg").string()}}),
       (tmp / "x.gpkg").string() + not_chosen},
      // The archive has photos; their folder beside the output was never granted.
      {"merge_surveys", job_args({{"sources", {a.string()}}, {"out_path", out}}),
       (tmp / "out/only/media").string() + not_chosen},
      {"handoff_survey",
       job_args({{"backup_id", "nope"}, {"output", (tmp / "out").string()}, {"shapefile", false}, {"geojson", false},
                 {"csv", false}, {"gpkg", false}, {"photos", false}}),
       (tmp / "out").string() + not_chosen},
  };
  for (const auto& c : cases) {
    auto r = call(app, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.body, c.body);
  }
  // Refusals write nothing, not even the output's media folder.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(tmp / "out/only"));

  // Malformed requests fail while decoding. A missing field is named, and a request that is not an
  // object names the MergeRequest struct.
  auto missing = call(app, "merge_surveys", job_args({{"sources", {a.string()}}}));
  EXPECT_NE(missing.body.find("missing field `out_path`"), std::string::npos) << missing.body;
  auto wrong = call(app, "merge_surveys", json::write(Json{{"jobId", "m1"}, {"request", "x"}}));
  EXPECT_NE(wrong.body.find("struct MergeRequest"), std::string::npos) << wrong.body;
}

TEST_F(MergeCommands, ErrorsNameTheArchivesFilesNotTheUnpackedFolder) {
  // An empty GeoPackage loses gpkg_contents, leaving a SQLite file that is not a GeoPackage.
  testing::write_gpkg(tmp / "plain.gpkg", {});
  {
    // The block ends the handle before the file's bytes are read for the archive.
    auto db = sqlite::open_owned(tmp / "plain.gpkg");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("DROP TABLE gpkg_contents"));
  }
  testing::ArchiveSpec spec;
  spec.metadata->digest = testing::MetadataSpec::Digest::None;
  spec.survey.reset();
  // The broken file goes into the archive as survey.gpkg. The error must name it by that entry
  // name, not by where it was unpacked.
  spec.files = {{"survey.gpkg", testing::read_file(tmp / "plain.gpkg")}};
  testing::write_archive(tmp / "plain.ketlo", spec);
  allow_file(app->state, tmp / "plain.ketlo", Grant::Read);
  auto r = call(app, "merge_preview", json::write(Json{{"sources", {(tmp / "plain.ketlo").string()}}}));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.body, "survey.gpkg is not a GeoPackage (no gpkg_contents table)");
}

TEST_F(MergeCommands, HandoffOfAnOpenSurvey) {
  auto a = archive("a", 2);
  auto opened = call(app, "open_backup", json::write(Json{{"path", a.string()}}));
  ASSERT_TRUE(opened.ok) << opened.body;
  const std::string id = Json::parse(opened.body)["id"];
  allow_dir(app->state, tmp / "out");
  fs::create_directories(tmp / "out");
  // Only GeoJSON and GeoPackage are asked for. The second output is the GeoPackage, one file in
  // the site-a-handoff folder derived from the title Site a.
  Json request = {{"backup_id", id},  {"output", (tmp / "out").string()}, {"shapefile", false}, {"geojson", true},
                  {"csv", false},     {"gpkg", true},                     {"photos", false}};
  auto r = call(app, "handoff_survey", job_args(request));
  ASSERT_TRUE(r.ok) << r.body;
  auto j = Json::parse(r.body);
  EXPECT_EQ(j["folder"], (tmp / "out/site-a-handoff").string());
  EXPECT_EQ(j["outputs"][1], (Json{{"kind", "gpkg"}, {"path", (tmp / "out/site-a-handoff/survey.gpkg").string()},
                                   {"files", 1}}));
  // The hand-off's last phase is Done, capitalised, unlike the merge's done.
  EXPECT_EQ(events->payloads.back(), R"(convert:progress {"job_id":"m1","phase":"Done","percent":100})");

  // With the output granted, an unknown id reaches the lookup and is reported as not open.
  // Dropping photos then makes decoding fail instead.
  request["backup_id"] = "nope";
  auto closed = call(app, "handoff_survey", job_args(request));
  EXPECT_EQ(closed.body, "Backup is not open");
  request.erase("photos");
  auto incomplete = call(app, "handoff_survey", job_args(request));
  EXPECT_NE(incomplete.body.find("missing field `photos`"), std::string::npos) << incomplete.body;
}

// One crew's trees with their close-ups, as the phone keeps them: the photo
// field's items in the child table "trees__closeup", each row naming its tree
// by fid, and every crew's files under the same names. `trees` are the labels
// of fids 1, 2, ...; a label left empty is a tree deleted on the phone, which
// leaves a gap. `closeups` pair a fid with a file name under photos/.
struct Crew {
  std::string name, title, surveyor;
  std::vector<std::string> trees;
  std::vector<std::pair<std::int64_t, std::string>> closeups;
};

// Writes the crew's survey, packs it with its photos into <name>.ketlo under dir, and removes the
// loose GeoPackage so only the archive remains.
fs::path write_crew(const fs::path& dir, const Crew& crew) {
  const fs::path gpkg = dir / (crew.name + ".gpkg");
  fs::create_directories(dir);
  {
    testing::GpkgBuilder b(gpkg);
    testing::TableSpec trees;
    trees.name = "trees";
    trees.columns = {{"name", "TEXT"}, {"closeup", "TEXT"}};
    trees.geometry_type = "POINT";
    trees.rtree = false;
    b.add_table(trees);
    for (std::size_t i = 0; i < crew.trees.size(); ++i) {
      // Every label is added first, at lon 10 + i, so fids follow positions 1, 2, 3 and on.
      // Removing the empty labels afterwards leaves the gap, as south's deleted fid 3 shows.
      b.add_feature("trees", testing::point(10 + static_cast<double>(i), 50), {crew.trees[i], std::monostate{}});
    }
    for (std::size_t i = 0; i < crew.trees.size(); ++i) {
      if (crew.trees[i].empty()) b.exec("DELETE FROM trees WHERE fid = " + std::to_string(i + 1));
    }
    testing::TableSpec child;
    child.name = "trees__closeup";
    child.data_type = "attributes";
    // The child table holds attributes only, with no geometry column and no srs.
    child.geometry_column.reset();
    child.srs_id.reset();
    child.columns = {{"feature_id", "INTEGER"}, {"seq", "INTEGER"}, {"path", "TEXT"}, {"thumbnail_base64", "TEXT"}};
    b.add_table(child);
    for (const auto& [fid, file] : crew.closeups) {
      b.add_feature("trees__closeup", std::nullopt, {fid, std::int64_t{0}, "photos/" + file, std::monostate{}});
    }
    // The registry row declares the closeup field with type P and the label Close-up, which is the
    // label the survey check later quotes.
    b.add_registry_row("trees", "Trees", "POINT",
                       R"({"fields":[{"id":"name","type":"T","label":"Name"},)"
                       R"({"id":"closeup","type":"P","label":"Close-up"}]})");
  }
  testing::ArchiveSpec spec;
  spec.metadata->digest = testing::MetadataSpec::Digest::None;
  spec.metadata->extra = Json{{"session", {{"title", crew.title}}}, {"surveyor", {{"name", crew.surveyor}}}};
  spec.survey.reset();
  spec.files = {{"survey.gpkg", testing::read_file(gpkg)}};
  // Each photo's bytes are the crew's name and the file name, so north's bark-1.jpg reads "north
  // bark-1.jpg" while south's file of the same name reads differently.
  for (const auto& [fid, file] : crew.closeups) spec.files.emplace_back("photos/" + file, crew.name + " " + file);
  const fs::path archive = dir / (crew.name + ".ketlo");
  testing::write_archive(archive, spec);
  fs::remove(gpkg);
  return archive;
}

// Both crews' trees start at fid 1, so the second crew's trees take new fids
// in the merge; each close-up must go with its own tree, read from its own
// crew's folder, wherever it is read. The second crew deleted tree 3 on the
// phone (a gap) and kept a close-up of it (an orphan).
TEST_F(MergeCommands, CloseUpsStayWithTheirOwnTrees) {
  const fs::path north = write_crew(tmp / "in", {"north", "North", "Ann", {"Pine 1", "Oak 2", "Ash 3"},
                                                 {{1, "bark-1.jpg"}, {2, "bark-2.jpg"}, {3, "bark-3.jpg"}}});
  // South's third label is empty, so its fid 3 is deleted while its bark-3.jpg close-up stays.
  const fs::path south = write_crew(tmp / "in", {"south", "South", "Bo", {"Pine 1", "Elm 2", "", "Yew 4"},
                                                 {{1, "bark-1.jpg"}, {2, "bark-2.jpg"}, {3, "bark-3.jpg"},
                                                  {4, "bark-4.jpg"}}});
  allow_dir(app->state, tmp / "in", Grant::Read);
  allow_dir(app->state, tmp / "out");
  fs::create_directories(tmp / "out");
  const fs::path out = tmp / "out/merged.gpkg";
  auto merged = call(app, "merge_surveys",
                     job_args({{"sources", {north.string(), south.string()}}, {"out_path", out.string()}}));
  ASSERT_TRUE(merged.ok) << merged.body;
  // The orphan raises no warning.
  EXPECT_EQ(Json::parse(merged.body)["warnings"], Json::array());

  // Through the merged GeoPackage: every close-up joins its own tree; the
  // orphan is kept and joins none.
  using Row = std::vector<std::string>;
  std::vector<Row> joined, orphans;
  {
    auto db = sqlite::open_untrusted(out);
    ASSERT_TRUE(db);
    // The LEFT JOIN keeps close-ups whose tree is gone and prints - for their missing source and
    // name. Ordering by rowid lists north's rows before south's.
    auto stmt = db->prepare(
        "SELECT coalesce(t.qv_source, '-'), coalesce(t.name, '-'), c.path FROM trees__closeup c LEFT JOIN trees t "
        "ON t.fid = c.feature_id ORDER BY c.rowid");
    ASSERT_TRUE(stmt) << stmt.error().text();
    while (*stmt->step()) joined.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)});
  }
  // South's Pine 1 takes a new fid, yet its close-up still joins it. South's bark-3.jpg, whose
  // tree was deleted, joins none.
  EXPECT_EQ(joined, (std::vector<Row>{{"north", "Pine 1", "photos/bark-1.jpg"},
                                      {"north", "Oak 2", "photos/bark-2.jpg"},
                                      {"north", "Ash 3", "photos/bark-3.jpg"},
                                      {"south", "Pine 1", "photos/bark-1.jpg"},
                                      {"south", "Elm 2", "photos/bark-2.jpg"},
                                      {"-", "-", "photos/bark-3.jpg"},
                                      {"south", "Yew 4", "photos/bark-4.jpg"}}));

  // Opened as a survey: each close-up under its own tree and crew, its file
  // read from that crew's folder.
  allow_file(app->state, out, Grant::Read);
  auto opened = call(app, "open_backup", json::write(Json{{"path", out.string()}}));
  ASSERT_TRUE(opened.ok) << opened.body;
  const std::string id = Json::parse(opened.body)["id"];
  auto media = call(app, "list_media", json::write(Json{{"id", id}}));
  ASSERT_TRUE(media.ok) << media.body;
  std::vector<Row> listed;
  for (const auto& item : Json::parse(media.body)) {
    const std::string source = item.value("qv_source", "");
    const std::string path = item.value("path", "");
    // Each photo is fetched through the protocol route /photo/<id>/<source>/<path>. A failed fetch
    // shows its status code in place of the bytes.
    auto file = answer_protocol_request(app->state, "/photo/" + id + "/" + source + "/" + path, {});
    listed.push_back({std::to_string(item["fid"].get<std::int64_t>()), item.value("label", ""), source, path,
                      file.status == 200 ? file.body : std::to_string(file.status)});
  }
  // South's fids 1, 2 and 4 become 4, 5 and 6 after north's three, closing the gap. The orphan has
  // no tree and is not listed.
  EXPECT_EQ(listed, (std::vector<Row>{{"1", "Pine 1", "north", "photos/bark-1.jpg", "north bark-1.jpg"},
                                      {"2", "Oak 2", "north", "photos/bark-2.jpg", "north bark-2.jpg"},
                                      {"3", "Ash 3", "north", "photos/bark-3.jpg", "north bark-3.jpg"},
                                      {"4", "Pine 1", "south", "photos/bark-1.jpg", "south bark-1.jpg"},
                                      {"5", "Elm 2", "south", "photos/bark-2.jpg", "south bark-2.jpg"},
                                      {"6", "Yew 4", "south", "photos/bark-4.jpg", "south bark-4.jpg"}}));

  // The check finds every file and the one orphan.
  auto checked = call(app, "check_survey", json::write(Json{{"id", id}}));
  ASSERT_TRUE(checked.ok) << checked.body;
  const Json report = Json::parse(checked.body);
  std::vector<std::string> media_findings;
  for (const auto& finding : report["findings"]) {
    const std::string kind = finding["kind"];
    // Only media findings are kept, so any other findings the check makes about this survey do not
    // affect the comparison.
    if (kind.starts_with("media") || kind == "orphan_media") {
      media_findings.push_back(kind + ": " + finding["message"].get<std::string>());
    }
  }
  // South's deleted tree 3 appears as object #-3, a feature id that no tree in the merge holds.
  EXPECT_EQ(media_findings,
            (std::vector<std::string>{
                "orphan_media: 1 item(s) of \"Close-up\" belong to object #-3, which is not in Trees."}));

  // The hand-off puts each crew's close-ups, with their own bytes, in the
  // folders of their own trees, each file once.
  fs::create_directories(tmp / "handoff");
  allow_dir(app->state, tmp / "handoff");
  auto handed = call(app, "handoff_survey",
                     job_args({{"backup_id", id}, {"output", (tmp / "handoff").string()}, {"shapefile", false},
                               {"geojson", false}, {"csv", false}, {"gpkg", false}, {"photos", true}}));
  ASSERT_TRUE(handed.ok) << handed.body;
  EXPECT_EQ(Json::parse(handed.body)["warnings"], Json::array());
  const fs::path photos = fs::path(Json::parse(handed.body)["folder"].get<std::string>()) / "photos";
  std::map<std::string, std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(photos)) {
    if (entry.is_regular_file()) written[fs::relative(entry.path(), photos).string()] = testing::read_file(entry);
  }
  EXPECT_EQ(written, (std::map<std::string, std::string>{{"trees/1-pine-1/01-bark-1.jpg", "north bark-1.jpg"},
                                                         {"trees/2-oak-2/01-bark-2.jpg", "north bark-2.jpg"},
                                                         {"trees/3-ash-3/01-bark-3.jpg", "north bark-3.jpg"},
                                                         {"trees/4-pine-1/01-bark-1.jpg", "south bark-1.jpg"},
                                                         {"trees/5-elm-2/01-bark-2.jpg", "south bark-2.jpg"},
                                                         {"trees/6-yew-4/01-bark-4.jpg", "south bark-4.jpg"}}));
}

// Every entry beneath a folder, with a file's bytes, so that any write, new
// name or removal shows.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  // Folders map to the word folder, so an empty folder still shows. Each file maps to its bytes.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? testing::read_file(e.path()) : "folder";
  }
  return out;
}

// A hand-off that does not commit leaves nothing it made, whatever step
// fails. No file system takes a layer's 3,000-letter table name as a file
// name: its Shapefile step fails after the first layer's files were written
// (GDAL's utility answers success there, writing nothing for the layer), and
// its GeoJSON step fails outright; a commit that fails at the GeoPackage's
// copy (a folder of the user's bears its name) takes back the formats it had
// placed. The error names the layer, never a staging folder; an earlier
// hand-off's folder stays as it was.
TEST_F(MergeCommands, AHandoffThatFailsLeavesNothingItMade) {
  const std::string long_table(3000, 'z');  // after "trees"
  testing::FixtureLayer trees;
  trees.table = "trees";
  // trees carries two photo values, whose files photos/trees-1.jpg and photos/trees-2.jpg are
  // added below.
  trees.media = {testing::FixtureMedia{.column = "photo", .values = {{true, {}}, {true, {}}}}};
  testing::FixtureLayer longer;
  longer.table = long_table;
  testing::ArchiveSpec spec;
  spec.metadata->extra = Json{{"session", {{"title", "Site long"}}}};
  spec.survey = testing::GpkgSpec{{trees, longer}};
  spec.files = {{"photos/trees-1.jpg", "t1"}, {"photos/trees-2.jpg", "t2"}};
  const fs::path long_archive = tmp / "in" / "long.ketlo";
  fs::create_directories(long_archive.parent_path());
  testing::write_archive(long_archive, spec);
  allow_file(app->state, long_archive, Grant::Read);
  // A failed open is recorded and yields an empty id, so the later calls fail instead of the test
  // stopping here.
  auto open = [&](const fs::path& archive) {
    auto opened = call(app, "open_backup", json::write(Json{{"path", archive.string()}}));
    EXPECT_TRUE(opened.ok) << opened.body;
    return opened.ok ? Json::parse(opened.body)["id"].get<std::string>() : std::string();
  };
  const std::string long_id = open(long_archive);
  // The plain archive, with two photos, has ordinary names, so its hand-off gets as far as the
  // commit.
  const std::string plain_id = open(archive("plain", 2));
  const fs::path out = tmp / "out";
  allow_dir(app->state, out);
  fs::create_directories(out);

  auto request = [&](const std::string& id, bool shapefile, bool geojson, bool csv, bool gpkg, bool photos) {
    return Json{{"backup_id", id}, {"output", out.string()}, {"shapefile", shapefile}, {"geojson", geojson},
                {"csv", csv},      {"gpkg", gpkg},           {"photos", photos}};
  };
  // The title Site long names this hand-off folder.
  const fs::path long_folder = out / "site-long-handoff";
  // The expected path is long_folder/geojson/<table>.geojson, inside the real hand-off folder.
  const std::string geojson_refused = long_table + ": Failed to create GeoJSON datasource: " +
                                      (long_folder / "geojson" / (long_table + ".geojson")).string();
  struct Case {
    const char* name;
    Json request;
    std::string starts, ends;  // of the error
    std::function<void()> earlier;  // what the output folder held before
  };
  const std::string shapefile_refused = long_table + ": GDAL wrote no file for this layer (";
  // With every format chosen, the Shapefile error comes first; without Shapefiles, the GeoJSON
  // error does. So the Shapefile step runs before the GeoJSON step.
  const Case cases[] = {
      {"the Shapefiles, after the first layer's", request(long_id, true, false, false, false, false),
       shapefile_refused, ")", [] {}},
      {"the GeoJSON", request(long_id, false, true, false, false, false), geojson_refused,
       ": File name too long (GDAL error 4)", [] {}},
      {"every format chosen", request(long_id, true, true, true, true, true), shapefile_refused, ")", [] {}},
      {"every format but the Shapefiles", request(long_id, false, true, true, true, true), geojson_refused,
       ": File name too long (GDAL error 4)", [] {}},
      {"the commit, at the GeoPackage's copy", request(plain_id, true, true, true, true, true),
       "I/O error: " + (out / "site-plain-handoff" / "survey.gpkg").string(), ": Is a directory",
       [&] {
         // A folder of the user's takes the GeoPackage's name, so copying survey.gpkg there fails
         // with "Is a directory". mine.txt and the earlier notes.txt must both survive.
         fs::create_directories(out / "site-plain-handoff" / "survey.gpkg");
         testing::write_file(out / "site-plain-handoff" / "survey.gpkg" / "mine.txt", "the user's");
         testing::write_file(out / "site-plain-handoff" / "notes.txt", "an earlier hand-off's");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an emptied output folder, lays down its earlier state, then takes a
    // snapshot of it.
    fs::remove_all(out);
    fs::create_directories(out);
    c.earlier();
    const auto before = tree_of(out);
    auto r = call(app, "handoff_survey", job_args(c.request));
    EXPECT_FALSE(r.ok);
    // The body holds a 3,000-letter name, so a failure prints at most its first or last 400
    // characters.
    EXPECT_TRUE(r.body.starts_with(c.starts)) << r.body.substr(0, 400);
    EXPECT_TRUE(r.body.ends_with(c.ends)) << r.body.substr(r.body.size() > 400 ? r.body.size() - 400 : 0);
    // The message must not contain .partial anywhere.
    EXPECT_EQ(r.body.find(".partial"), std::string::npos);
    // The folder must match its snapshot exactly: nothing added, renamed, rewritten or removed.
    EXPECT_EQ(tree_of(out), before);
  }
  EXPECT_FALSE(fs::exists(long_folder));
}

}  // namespace
}  // namespace ostramere
