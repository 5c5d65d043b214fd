/*
 * Exercises handoff_export, which turns an opened survey archive into a "<title>-handoff" folder
 * inside an existing output folder. The shapefile, GeoJSON, CSV, GeoPackage and photo outputs are
 * each chosen by a flag, and a photos index CSV is written beside them. Each test builds a small
 * archive with write_trees_survey and opens it through the fixture's open(), which unpacks it into
 * tmp/work. The fixture's phase sink is passed in so the recorded phases can be checked. Later
 * tests cover refusal before any write, a kill in mid-write that the partial ledger sweeps up, and
 * the helpers that write CSV cells and name photo files.
 */
#include "core/convert/handoff.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/partial_files.h"
#include "core/sqlite/sqlite.h"
#include "tests/support/archive_builder.h"
#include "tests/support/phase_log.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveSpec;
using testing::FixtureLayer;
using testing::FixtureMedia;
using testing::GpkgSpec;
using testing::TempDir;

// A survey whose "trees" layer lists its photos in an items column: object 1
// ("Oak, "big"") has two a.jpg at sequences 0 and 1, two c.jpg both at 2 and
// one missing file; object 2 has a blank label, no position and one photo.
fs::path write_trees_survey(const TempDir& tmp, const std::string& name, std::optional<std::string> title) {
  FixtureLayer trees;
  trees.table = "trees";
  trees.rtree = false;
  trees.text_columns = {"name", "created_at"};
  trees.rows = 2;
  // Both rows keep their photos in a JSON items column, photo_items; the UPDATE below replaces its
  // contents with the lists the comment above describes.
  trees.media = {FixtureMedia{.column = "photo", .items_column = true, .values = {{true, {}}, {true, {}}}}};
  const fs::path scratch = tmp / (name + ".gpkg");
  testing::write_gpkg(scratch, GpkgSpec{{trees}});
  {
    // The connection lives only in this block, so it is closed before read_file copies the
    // GeoPackage's bytes into the archive.
    auto db = sqlite::open_owned(scratch);
    EXPECT_TRUE(db);
    EXPECT_TRUE(db->exec(
        R"(UPDATE trees SET name = 'Oak, "big"', photo_items = '[{"path":"photos/a.jpg","seq":0},)"
        R"({"path":"photos/x/a.jpg","seq":1},{"path":"photos/c.jpg","seq":2},{"path":"photos/y/c.jpg","seq":2},)"
        R"({"path":"photos/missing.jpg","seq":3}]' WHERE fid = 1;)"
        R"(UPDATE trees SET name = '   ', geom = NULL, photo_items = '[{"path":"photos/b.jpg"}]' WHERE fid = 2;)"));
  }
  ArchiveSpec spec;
  spec.metadata->digest = testing::MetadataSpec::Digest::None;
  // Without a title the hand-off folder takes its name from the GeoPackage instead, as
  // LayerFormatsReportInTheirOwnSpans checks.
  if (title) spec.metadata->extra = Json{{"session", {{"title", *title}}}};
  // Dropping the builder's own survey leaves the survey.gpkg listed in files as the one the
  // archive carries.
  spec.survey.reset();
  // Object 1 lists photos/missing.jpg, but it is left out here, and that gives the export its one
  // warning.
  spec.files = {{"survey.gpkg", testing::read_file(scratch)},
                {"photos/a.jpg", "a0"},
                {"photos/x/a.jpg", "a1"},
                {"photos/c.jpg", "c0"},
                {"photos/y/c.jpg", "c1"},
                {"photos/b.jpg", "b"}};
  const fs::path archive = tmp / (name + ".ketlo");
  testing::write_archive(archive, spec);
  return archive;
}

// Each test gets a fresh temporary folder. events collects every (phase, percent) pair the sink
// receives, and outputs is reused across the runs within one test.
struct Handoff : ::testing::Test {
  TempDir tmp;
  testing::PhaseEvents events;
  PhaseSink sink = testing::record_phases(events);
  StagedOutputs outputs;

  // Unpacks the archive into tmp/work. On failure it records a failed expectation with the error
  // text and returns null, so callers follow it with ASSERT_TRUE.
  std::unique_ptr<Backup> open(const fs::path& archive) {
    auto b = open_backup_archive(archive.string(), tmp / "work");
    EXPECT_TRUE(b) << b.error().text();
    return b ? std::move(*b) : nullptr;
  }
  // The flags are in the order shapefile, GeoJSON, CSV, GeoPackage, photos. The output folder is
  // always tmp/out, and no target CRS is set.
  HandoffRequest request(bool shapefile, bool geojson, bool csv, bool gpkg, bool photos) {
    return HandoffRequest{"id", (tmp / "out").string(), shapefile, geojson, csv, gpkg, photos, std::nullopt};
  }
};

TEST_F(Handoff, PhotosAndTheirIndexEachGetAFileOfTheirOwn) {
  auto backup = open(write_trees_survey(tmp, "site", "Site A / Nord"));
  ASSERT_TRUE(backup);
  fs::create_directories(tmp / "out");
  auto done = handoff_export(gdal_setup_for_process(), *backup, request(false, false, true, true, true), tmp / "out",
                             outputs, sink);
  ASSERT_TRUE(done) << done.error().text();
  // The title "Site A / Nord" becomes the slug "site-a-nord": it is lowercased, and each run of
  // spaces and slashes becomes a single hyphen.
  const fs::path folder = tmp / "out/site-a-nord-handoff";
  EXPECT_EQ(done->folder, folder.string());
  EXPECT_EQ(done->warnings, (std::vector<std::string>{"photos/missing.jpg is not in the ZIP"}));
  // Five photos are copied: a.jpg, x/a.jpg, c.jpg, y/c.jpg and b.jpg. The missing one is warned
  // about, not counted.
  EXPECT_EQ(done->photos_copied, 5u);
  std::vector<std::string> kinds;
  for (const auto& o : done->outputs) kinds.push_back(o.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"csv", "gpkg", "photos", "index"}));

  // Object folders are named with the fid and then the label's slug; object 2's blank label leaves
  // just "2".
  const std::string object = "photos/trees/1-oak-big/";
  // Each file is named with seq + 1 in two digits and then the original base name. Seq 0 gives
  // 01-a.jpg, seq 1 gives 02-a.jpg, and the two c.jpg at seq 2 become 03-c.jpg and 03-c-2.jpg. The
  // label with a comma and quotes is quoted, with its quotes doubled; the blank one is written as
  // is. Object 2's missing seq and position read as 0.
  EXPECT_EQ(testing::read_file(folder / "csv/photos-index.csv"),
            "layer,object_id,label,field,seq,file,captured_at,longitude,latitude\n"
            "trees,1,\"Oak, \"\"big\"\"\",photo,0," + object + "01-a.jpg,created_at 1,10,50\n"
            "trees,1,\"Oak, \"\"big\"\"\",photo,1," + object + "02-a.jpg,created_at 1,10,50\n"
            "trees,1,\"Oak, \"\"big\"\"\",photo,2," + object + "03-c.jpg,created_at 1,10,50\n"
            "trees,1,\"Oak, \"\"big\"\"\",photo,2," + object + "03-c-2.jpg,created_at 1,10,50\n"
            "trees,2,   ,photo,0,photos/trees/2/01-b.jpg,created_at 2,0,0\n");
  EXPECT_EQ(testing::read_file(folder / object / "01-a.jpg"), "a0");
  EXPECT_EQ(testing::read_file(folder / object / "02-a.jpg"), "a1");
  EXPECT_EQ(testing::read_file(folder / object / "03-c.jpg"), "c0");
  EXPECT_EQ(testing::read_file(folder / object / "03-c-2.jpg"), "c1");
  // The GeoPackage output is a byte-for-byte copy of the unpacked survey.
  EXPECT_EQ(testing::read_file(folder / "survey.gpkg"), testing::read_file(backup->gpkg_path));

  // A second run replaces what it writes and leaves no temporary behind.
  auto again = handoff_export(gdal_setup_for_process(), *backup, request(false, false, true, false, true),
                              tmp / "out", outputs, sink);
  ASSERT_TRUE(again) << again.error().text();
  // Names are made afresh on each run: the second c.jpg is again 03-c-2.jpg, not 03-c-3.jpg beside
  // the first run's copy.
  EXPECT_TRUE(fs::is_regular_file(folder / object / "03-c-2.jpg"));
  EXPECT_FALSE(fs::exists(folder / object / "03-c-3.jpg"));
  EXPECT_TRUE(testing::partial_leftovers(folder).empty());
  EXPECT_EQ(events.back(), (std::pair<std::string, int>{"Done", 100}));

  // Without photos the index names the files as the archive stores them.
  auto csv_only = handoff_export(gdal_setup_for_process(), *backup, request(false, false, true, false, false),
                                 tmp / "out", outputs, sink);
  ASSERT_TRUE(csv_only) << csv_only.error().text();
  EXPECT_EQ(csv_only->photos_copied, 0u);
  // Only the CSV and the index are reported, with the index last.
  ASSERT_EQ(csv_only->outputs.size(), 2u);
  EXPECT_EQ(csv_only->outputs[1].kind, "index");
  const std::string index = testing::read_file(folder / "csv/photos-index.csv");
  EXPECT_NE(index.find("\ntrees,1,\"Oak, \"\"big\"\"\",photo,1,photos/x/a.jpg,created_at 1,10,50\n"), std::string::npos)
      << index;
}

TEST_F(Handoff, LayerFormatsReportInTheirOwnSpans) {
  auto backup = open(write_trees_survey(tmp, "site", std::nullopt));
  ASSERT_TRUE(backup);
  fs::create_directories(tmp / "out");
  // Shapefile and GeoJSON are requested together, so the progress can be checked one half per
  // format.
  auto done = handoff_export(gdal_setup_for_process(), *backup, request(true, true, false, false, false), tmp / "out",
                             outputs, sink);
  ASSERT_TRUE(done) << done.error().text();
  // Without a title the folder is named as the archive's summary names it:
  // after its GeoPackage.
  EXPECT_EQ(backup_summary(*backup).session_title, "survey");
  EXPECT_EQ(done->folder, (tmp / "out/survey-handoff").string());
  ASSERT_EQ(done->outputs.size(), 2u);
  EXPECT_EQ(done->outputs[0].kind, "shapefile");
  EXPECT_GE(done->outputs[0].files, 1u);
  EXPECT_TRUE(fs::exists(tmp / "out/survey-handoff/geojson/trees.geojson"));
  ASSERT_GE(events.size(), 5u);
  int shapefile = 0, geojson = 0;
  // The last event is the final Done, so the loop leaves it out. Shapefile phases must all come
  // first, at 50 percent or below; GeoJSON phases come after, at 50 or above.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto& [phase, percent] = events[i];
    if (phase.starts_with("shapefile: ")) {
      ++shapefile;
      EXPECT_LE(percent, 50) << phase;
      EXPECT_EQ(geojson, 0) << "shapefile after geojson: " << phase;
    } else {
      ASSERT_TRUE(phase.starts_with("geojson: ")) << phase;
      ++geojson;
      EXPECT_GE(percent, 50) << phase;
    }
  }
  EXPECT_GT(shapefile, 0);
  EXPECT_GT(geojson, 0);
  EXPECT_EQ(events.back(), (std::pair<std::string, int>{"Done", 100}));
}

TEST_F(Handoff, AnOutputThatIsNoFolderFailsBeforeWriting) {
  auto backup = open(write_trees_survey(tmp, "site", "Site"));
  ASSERT_TRUE(backup);
  tmp.write("file", "x");
  // A path that is a regular file and a path that does not exist are both refused with the same
  // text.
  for (const fs::path& output : {tmp / "file", tmp / "missing"}) {
    auto done = handoff_export(gdal_setup_for_process(), *backup, request(true, false, true, true, true), output,
                               outputs, sink);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), "Output folder does not exist");
  }
  // The missing folder is not created and no phase is reported, so the check runs before any work
  // starts.
  EXPECT_FALSE(fs::exists(tmp / "missing"));
  EXPECT_TRUE(events.empty());
}

// What a hand-off made is in place only once it is whole: one that fails or
// is killed before anything landed leaves no folder in the output, once the
// next start swept the killed one's partials.
TEST_F(Handoff, OneThatFailsOrIsKilledLeavesNoFolder) {
  auto backup = open(write_trees_survey(tmp, "site", "Site"));
  ASSERT_TRUE(backup);
  const fs::path out = tmp / "out";
  fs::create_directories(out);
  {
    StagedOutputs staged;
    HandoffRequest unknown = request(true, true, false, false, false);
    // An unknown target CRS makes the export fail. The staged outputs go out of scope with the
    // block before the output folder is checked.
    unknown.target_crs = "EPSG:999999";
    auto done = handoff_export(gdal_setup_for_process(), *backup, unknown, out, staged, sink);
    ASSERT_FALSE(done);
  }
  EXPECT_TRUE(testing::folder_names(out).empty()) << "after a failure";

  // The child registers its partials in this ledger, and the parent later sweeps it the way the
  // next start would.
  const fs::path ledger = tmp / "partials";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child ends with _exit so the forked copy of the test runner does not run its exit
  // handlers. Exit code 3 means the ledger would not open; 4 means the export returned instead of
  // being killed.
  if (pid == 0) {
    if (!open_partial_ledger(ledger)) ::_exit(3);
    StagedOutputs staged;
    // Killed while the first format is being written into its staging folder.
    PhaseSink killer = [](const std::string& phase, std::uint8_t) {
      if (phase == "shapefile: write") ::kill(::getpid(), SIGKILL);
    };
    (void)handoff_export(gdal_setup_for_process(), *backup, request(true, true, false, false, false), out, staged,
                         killer);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Only a death by signal shows that the kill happened during the write.
  ASSERT_TRUE(WIFSIGNALED(status));
  // Exactly one partial is left behind, and remove_abandoned_partials reports removing exactly
  // one.
  EXPECT_EQ(testing::partial_leftovers(out).size(), 1u);  // the staging folder
  EXPECT_EQ(remove_abandoned_partials(ledger), 1u);
  EXPECT_TRUE(testing::folder_names(out).empty()) << "after a kill and the next start";
}

TEST(HandoffText, CellsAndNames) {
  struct Case {
    std::string in, out;
  } cells[] = {{"plain", "plain"},     {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
               {"two\nlines", "\"two\nlines\""}, {"cr\ronly", "cr\ronly"}, {"=1+2", "=1+2"}};
  // Only a comma, a double quote or a newline makes a cell quoted. A lone carriage return and a
  // leading = stay as they are.
  for (const auto& c : cells) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
  // Backslashes split parts just as slashes do, and the parts are joined with /.
  EXPECT_EQ(join_path_parts({"a\\b", "c"}), "a/b/c");
  std::vector<std::string> taken;
  // Each name returned is added to taken, so repeats get -2 and then -3 before the extension.
  EXPECT_EQ(unused_file_name("01-a.jpg", taken), "01-a.jpg");
  EXPECT_EQ(unused_file_name("01-a.jpg", taken), "01-a-2.jpg");
  EXPECT_EQ(unused_file_name("01-a.jpg", taken), "01-a-3.jpg");
  MediaItem item;
  item.fid = -4;
  item.layer_name = "Big Trees";
  item.path = "photos\\sub\\x.jpg";
  item.field = "f";
  item.seq = 11;
  // The layer name is slugged and a negative fid is kept as is. Seq 11 gives the prefix 12, which
  // comes before the base name of the backslash path.
  EXPECT_EQ(media_target_parts(item), (std::vector<std::string>{"big-trees", "-4", "12-x.jpg"}));
  item.field.reset();
  item.path = "photos/..";
  // With no field and a path ending in .., the base name falls back to file.
  EXPECT_EQ(media_target_parts(item)[2], "file");
}

}  // namespace
}  // namespace ostramere
