/*
 * Checks that file and folder guards delete their path when they end unless OSTRAMERE_KEEP_TEMP is
 * set, an empty value included. It also checks that drop_temp_path deletes whatever the variable
 * says, and that path_exists follows links.
 */
#include "core/base/temp_files.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

TEST(TempFiles, GuardsHonourKeepTempEvenWhenEmpty) {
  testing::TempDir tmp;
  // Three passes: variable unset, set empty, set to "1"; only the unset pass deletes the guarded
  // file and folder.
  for (const char* keep : {static_cast<const char*>(nullptr), "", "1"}) {
    if (keep) setenv("OSTRAMERE_KEEP_TEMP", keep, 1);
    const fs::path file = tmp.write("work.vrt", "x");
    const fs::path dir = tmp / "work.mosaic";
    fs::create_directories(dir / "inner");
    tmp.write("work.mosaic/inner/view-0.vrt", "x");
    const fs::path journal = tmp.write("out.mbtiles-journal", "x");
    {
      TempFileGuard f(file);
      TempDirGuard d(dir);
      TempFileGuard never_made(tmp / "never-made.tif");
      TempDirGuard moved_from(dir);
      TempDirGuard taker(std::move(moved_from));
    }
    EXPECT_EQ(fs::exists(file), keep != nullptr) << (keep ? keep : "unset");
    EXPECT_EQ(fs::exists(dir / "inner/view-0.vrt"), keep != nullptr);
    EXPECT_FALSE(drop_temp_path(journal)) << "deletes whatever the switch says";
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(drop_temp_path(journal)) << "a missing file is reported to the caller";
    // Unsetting and clearing up lets each pass start from freshly written files with the variable
    // unset.
    unsetenv("OSTRAMERE_KEEP_TEMP");
    fs::remove_all(dir);
    fs::remove(file);
  }
}

TEST(TempFiles, PathExists) {
  testing::TempDir tmp;
  const fs::path file = tmp.write("a.txt", "x");
  fs::create_symlink(file, tmp / "link");
  fs::create_symlink(tmp / "gone", tmp / "dangling");
  EXPECT_TRUE(path_exists(file));
  // A link counts by its target: the link to a.txt exists, the dangling one does not.
  EXPECT_TRUE(path_exists(tmp / "link"));
  EXPECT_FALSE(path_exists(tmp / "dangling"));
  EXPECT_FALSE(path_exists(tmp / "no-such-folder" / "a.txt"));
}

}  // namespace
}  // namespace ostramere
