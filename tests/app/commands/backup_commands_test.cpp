/*
 * Covers opening, listing and closing survey archives. XDG_CACHE_HOME points into the temporary
 * folder, so the work folder each open creates under backups can be counted. SetUp writes an
 * archive with one tileset and two plain files. The tests check the summary's exact key order and
 * listings, show that every open gets its own folder, removed on close or when the last holder
 * lets go, refuse ungranted or truncated files, and show that a separate dispatch process leaves
 * no folder behind at exit.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "tests/support/archive_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/project_dirs.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::call;
using testing::TempDir;

namespace {

std::string path_arg(const fs::path& p) { return json::write(Json{{"path", p.string()}}); }
std::string id_arg(const std::string& id) { return json::write(Json{{"id", id}}); }

// Only directories are counted. An iteration error ends the loop quietly, so a missing backups
// folder counts as empty.
std::vector<fs::path> work_folders(const fs::path& backups) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory()) out.push_back(it->path());  // not the lock files beside them
  }
  return out;
}

}  // namespace

struct BackupCommandsTest : ::testing::Test {
  TempDir tmp;
  App app = testing::make_app();
  fs::path backups;

  void SetUp() override {
    // The local application-data folder of this test.
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    backups = tmp / "cache" / "org.ostramere.desktop" / "backups";
    testing::ArchiveSpec spec;
    spec.tilesets = {{"basemaps/town.mbtiles", {}}};
    spec.files = {{"layers/b.txt", "b"}, {"a.txt", "a"}};
    testing::write_archive(tmp / "survey.ketlo", spec);
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
};

TEST_F(BackupCommandsTest, OpensSummarisesAndCloses) {
  allow_file(app->state, tmp / "survey.ketlo", Grant::Read);
  auto r = call(app, "open_backup", path_arg(tmp / "survey.ketlo"));
  ASSERT_TRUE(r.ok) << r.body;
  Json info = Json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  // Keys are compared in order, so the summary's field order is checked as well as its contents.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "zip_path", "zip_size", "legacy", "data_format_version", "app_version",
                      "export_timestamp", "surveyor_name", "device", "session_title", "session_description",
                      "start_time", "end_time", "content_summary", "gpkg_file", "gpkg_hash_verified", "crs", "layers",
                      "photo_count", "video_count", "reference_layers", "basemaps", "tilesets", "files", "warnings",
                      "metadata", "remote_media", "slice"}));
  EXPECT_EQ(info["zip_path"], (tmp / "survey.ketlo").string());
  EXPECT_EQ(info["gpkg_hash_verified"], true);
  // Files come sorted by path, so "a.txt" is first. Its single byte of content gives a size of 1.
  EXPECT_EQ(json::write(info["files"][0]), R"({"path":"a.txt","size":1,"kind":"txt"})");
  std::vector<std::string> files;
  for (const auto& f : info["files"]) files.push_back(f["path"]);
  // metadata.json and survey.gpkg sit beside the spec's own files in the written archive.
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "basemaps/town.mbtiles", "layers/b.txt", "metadata.json",
                                              "survey.gpkg"}));
  std::vector<std::string> tileset_keys;
  for (auto it = info["tilesets"][0].begin(); it != info["tilesets"][0].end(); ++it) tileset_keys.push_back(it.key());
  EXPECT_EQ(tileset_keys, (std::vector<std::string>{"file", "index", "info", "is_vector", "role", "manifest"}));
  std::vector<std::string> info_keys;
  for (auto it = info["tilesets"][0]["info"].begin(); it != info["tilesets"][0]["info"].end(); ++it) {
    info_keys.push_back(it.key());
  }
  EXPECT_EQ(info_keys, (std::vector<std::string>{"name", "format", "bounds", "min_zoom", "max_zoom", "tile_count",
                                                  "metadata", "is_vector", "vector_layers"}));

  const std::string id = info["id"];
  auto listed = call(app, "list_files", id_arg(id));
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(Json::parse(listed.body), info["files"]);
  auto tilesets = call(app, "list_tilesets", id_arg(id));
  ASSERT_TRUE(tilesets.ok);
  EXPECT_EQ(Json::parse(tilesets.body), info["tilesets"]);

  ASSERT_EQ(work_folders(backups).size(), 1u);
  // Both closes answer null. Closing an id that is already closed is not an error, unlike
  // list_files on it.
  for (int i = 0; i < 2; ++i) {
    auto closed = call(app, "close_backup", id_arg(id));
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.body, "null");
  }
  EXPECT_TRUE(work_folders(backups).empty());
  EXPECT_EQ(call(app, "list_files", id_arg(id)).body, "Backup is not open");
  EXPECT_EQ(call(app, "list_tilesets", id_arg(id)).body, "Backup is not open");
}

TEST_F(BackupCommandsTest, TheSameFileOpensTwiceIndependently) {
  // Granting the folder covers both opens of the same file.
  allow_dir(app->state, tmp.path(), Grant::Read);
  auto first = call(app, "open_backup", path_arg(tmp / "survey.ketlo"));
  auto second = call(app, "open_backup", path_arg(tmp / "survey.ketlo"));
  ASSERT_TRUE(first.ok && second.ok);
  const std::string id1 = Json::parse(first.body)["id"], id2 = Json::parse(second.body)["id"];
  EXPECT_NE(id1, id2);
  EXPECT_EQ(work_folders(backups).size(), 2u);
  call(app, "close_backup", id_arg(id1));
  EXPECT_EQ(work_folders(backups).size(), 1u);
  EXPECT_TRUE(call(app, "list_files", id_arg(id2)).ok);
  // A holder keeps the record, and its folder, alive across a close.
  auto held = get_backup(app->state, id2);
  call(app, "close_backup", id_arg(id2));
  EXPECT_EQ(work_folders(backups).size(), 1u);
  // The folder goes away only when the last holder lets go.
  held.reset();
  EXPECT_TRUE(work_folders(backups).empty());
}

TEST_F(BackupCommandsTest, RefusesWhatWasNotChosenAndReportsFailedOpenings) {
  const std::string path = (tmp / "survey.ketlo").string();
  // The refusal names the path and comes before anything is read.
  EXPECT_EQ(call(app, "open_backup", path_arg(path)).body,
            path + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
  allow_dir(app->state, tmp.path(), Grant::Read);
  testing::write_file(tmp / "cut.ketlo", testing::raw_zip({{"a", "b"}}, 5));
  auto cut = call(app, "open_backup", path_arg(tmp / "cut.ketlo"));
  EXPECT_FALSE(cut.ok);
  // A truncated file fails with its own text and leaves no work folder behind.
  EXPECT_TRUE(cut.body.starts_with("This file is not a complete ZIP (")) << cut.body;
  EXPECT_TRUE(work_folders(backups).empty());
}

}  // namespace ostramere

namespace ostramere {

TEST_F(BackupCommandsTest, ArchivesStillOpenAtTheEndLeaveNoWorkFolder) {
  // The harness opens the archive and ends normally without closing it.
  const std::string command = std::string("XDG_CACHE_HOME=") + (tmp / "cache").string() + " " + testing::build_dir().string() +
                              "/ostramere-dispatch --allow-file " + (tmp / "survey.ketlo").string() +
                              " open_backup '" + path_arg(tmp / "survey.ketlo") + "' > " + (tmp / "out.json").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(testing::read_file(tmp / "out.json").starts_with("{\"id\":"));
  // The backups folder exists, so the open did create a work folder there. Yet it is empty once
  // the process has exited.
  EXPECT_TRUE(fs::is_directory(backups));
  EXPECT_TRUE(work_folders(backups).empty());
}

}  // namespace ostramere
