// A job's outputs take their places whole or not at all: a commit that fails
// halfway puts back what it moved, one that succeeds leaves only the outputs.
#include "core/base/staged_outputs.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A file that begins as every SQLite database does.
const std::string kNewDatabase = std::string("SQLite format 3\0", 16) + "new";

// Stages a new "a.gpkg" (a database) and a new media folder over the old ones, the old
// media folder retired; `broken` adds a placement in a folder still to be
// made whose staged file is missing, so the commit fails at its last step.
Status stage_and_commit(const fs::path& out, bool broken) {
  StagedOutputs outputs;
  OST_TRY(fs::path staged, outputs.stage_file(out / "a.gpkg"));
  write_text(staged, kNewDatabase);
  fs::create_directory(staged.parent_path() / "media");
  write_text(staged.parent_path() / "media" / "photo.jpg", "new photo");
  outputs.retire(out / "media");
  outputs.place(staged.parent_path() / "media", out / "media");
  if (broken) outputs.place(staged.parent_path() / "missing", out / "new" / "b.gpkg");
  return outputs.commit();
}

TEST(StagedOutputs, ACommitIsWholeOrPutsBackWhatItMoved) {
  testing::TempDir tmp;
  const fs::path out = tmp / "out";
  fs::create_directories(out / "media");
  write_text(out / "a.gpkg", "old");
  write_text(out / "a.gpkg-journal", "old journal");
  write_text(out / "media" / "photo.jpg", "old photo");

  auto failed = stage_and_commit(out, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "I/O error: " + (out / "new" / "b.gpkg").string() + ": No such file or directory");
  EXPECT_EQ(testing::read_all(out / "a.gpkg"), "old");
  EXPECT_EQ(testing::read_all(out / "a.gpkg-journal"), "old journal");
  EXPECT_EQ(testing::read_all(out / "media" / "photo.jpg"), "old photo");
  // The folder the commit made for "b.gpkg" went too.
  EXPECT_EQ(testing::folder_names(out), (std::set<std::string>{"a.gpkg", "a.gpkg-journal", "media"}));

  ASSERT_TRUE(stage_and_commit(out, false));
  EXPECT_EQ(testing::read_all(out / "a.gpkg"), kNewDatabase);
  EXPECT_EQ(testing::read_all(out / "media" / "photo.jpg"), "new photo");
  // The journal belonged to the file that was replaced.
  EXPECT_EQ(testing::folder_names(out), (std::set<std::string>{"a.gpkg", "media"}));
}

TEST(StagedOutputs, FilesForAFolderStillToBeMadeAndStagingsThatAreDropped) {
  testing::TempDir tmp;
  {
    StagedOutputs outputs;
    // Dropped without a commit: no folder was made for it.
    {
      StagedOutputs dropped;
      auto staging = dropped.stage_folder(tmp / "new" / "layers");
      ASSERT_TRUE(staging);
      EXPECT_EQ(staging->parent_path(), tmp.path());  // in the nearest folder that exists
      write_text(*staging / "roads.geojson", "{}");
      dropped.place(*staging / "roads.geojson", tmp / "new" / "layers" / "roads.geojson");
    }
    EXPECT_TRUE(testing::folder_names(tmp.path()).empty());

    auto staging = outputs.stage_folder(tmp / "new" / "layers");
    ASSERT_TRUE(staging);
    EXPECT_FALSE(fs::exists(tmp / "new"));  // made at the commit
    write_text(*staging / "roads.geojson", "{}");
    outputs.place(*staging / "roads.geojson", tmp / "new" / "layers" / "roads.geojson");
    ASSERT_TRUE(outputs.commit());
    EXPECT_EQ(testing::folder_names(tmp / "new"), std::set<std::string>{"layers"});
    EXPECT_EQ(testing::read_all(tmp / "new" / "layers" / "roads.geojson"), "{}");

    // Inside a folder that exists; never committed, it goes with its owner.
    staging = outputs.stage_folder(tmp / "new" / "layers");
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->parent_path(), tmp / "new" / "layers");
    write_text(*staging / "rivers.geojson", "{}");
  }
  EXPECT_EQ(testing::folder_names(tmp / "new" / "layers"), std::set<std::string>{"roads.geojson"});

  StagedOutputs outputs;
  auto missing = outputs.stage_file(tmp / "nowhere" / "a.tif");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Output folder does not exist");
}

// SQLite applies a journal, WAL or shared-memory file at a database's name
// to whatever file bears that name next: those an earlier writer left (its
// database deleted) go when a new database lands there, and only then.
TEST(StagedOutputs, StaleSqliteCompanionsGoBesideANewDatabase) {
  testing::TempDir tmp;
  for (const char* name : {"new.gpkg-journal", "new.gpkg-wal", "new.gpkg-shm", "notes.csv-journal"}) {
    write_text(tmp / name, "stale");
  }
  StagedOutputs outputs;
  auto gpkg = outputs.stage_file(tmp / "new.gpkg");
  auto csv = outputs.stage_file(tmp / "notes.csv");
  ASSERT_TRUE(gpkg && csv);
  write_text(*gpkg, std::string("SQLite format 3\0", 16) + std::string(1008, '\0'));
  write_text(*csv, "a,b\n");
  ASSERT_TRUE(outputs.commit());
  EXPECT_EQ(testing::folder_names(tmp.path()), (std::set<std::string>{"new.gpkg", "notes.csv", "notes.csv-journal"}));
}

// Only a regular file at a companion name is SQLite's, and only a database
// landing there is at risk: a folder or a link at such a name, and a
// companion name beside an output of another kind, are the user's and stay
// as they are (a link is not followed).
TEST(StagedOutputs, WhatIsNoStaleCompanionStays) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "new.gpkg-wal");
  write_text(tmp / "new.gpkg-wal" / "notes.txt", "the user's");
  write_text(tmp / "elsewhere.txt", "linked to");
  fs::create_symlink(tmp / "elsewhere.txt", tmp / "new.gpkg-journal");
  write_text(tmp / "new.gpkg-shm", "stale");
  write_text(tmp / "notes.csv", "old");
  write_text(tmp / "notes.csv-journal", "the user's journal");
  StagedOutputs outputs;
  auto gpkg = outputs.stage_file(tmp / "new.gpkg");
  auto csv = outputs.stage_file(tmp / "notes.csv");
  ASSERT_TRUE(gpkg && csv);
  write_text(*gpkg, kNewDatabase);
  write_text(*csv, "a,b\n");
  ASSERT_TRUE(outputs.commit());
  EXPECT_EQ(testing::folder_names(tmp.path()),
            (std::set<std::string>{"elsewhere.txt", "new.gpkg", "new.gpkg-journal", "new.gpkg-wal", "notes.csv",
                                   "notes.csv-journal"}));
  EXPECT_EQ(testing::read_all(tmp / "new.gpkg-wal" / "notes.txt"), "the user's");
  EXPECT_TRUE(fs::is_symlink(tmp / "new.gpkg-journal"));
  EXPECT_EQ(testing::read_all(tmp / "elsewhere.txt"), "linked to");
  EXPECT_EQ(testing::read_all(tmp / "notes.csv-journal"), "the user's journal");
  EXPECT_EQ(testing::read_all(tmp / "notes.csv"), "a,b\n");
}

}  // namespace
}  // namespace ostramere
