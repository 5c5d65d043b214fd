#include "core/base/work_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::TempDir;

namespace {

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// A folder and lock file as a killed program leaves them: nobody holds the lock.
void leave_abandoned(const fs::path& base, const std::string& name) {
  fs::create_directories(base / name / "inner");
  std::ofstream(base / name / "inner" / "file") << "x";
  std::ofstream(base / (name + ".lock"));
}

}  // namespace

TEST(WorkDir, HoldsALockBesideItsFolderAndRemovesBothWhenItEnds) {
  TempDir tmp;
  auto made = WorkDir::create(tmp / "base", "job-");
  ASSERT_TRUE(made) << made.error().text();
  const fs::path dir = (*made)->path();
  const fs::path lock = dir.string() + ".lock";
  EXPECT_TRUE(dir.filename().string().starts_with("job-"));
  EXPECT_EQ(dir.filename().string().size(), 10u);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
  ASSERT_TRUE(fs::is_regular_file(lock));

  // Any other holder (another program, or this one through another open
  // file) finds the lock taken while the owner lives.
  int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);

  made->reset();
  EXPECT_TRUE(names_in(tmp / "base").empty());
}

TEST(WorkDir, AStartRemovesOnlyFoldersWhoseLockIsFree) {
  TempDir tmp;
  const fs::path base = tmp / "base";
  auto live = WorkDir::create(base, "ostramere-backup-");
  ASSERT_TRUE(live) << live.error().text();
  const std::string live_name = (*live)->path().filename().string();

  leave_abandoned(base, "ostramere-backup-dead01");
  leave_abandoned(base, "job-dead02");
  std::ofstream(base / "stray-XXXXXX.lock");        // lock file whose folder was never made
  fs::create_directories(base / "webview" / "cache");  // not a work folder: no lock beside it
  std::ofstream(base / "notes.txt") << "kept";
  // A folder whose lock another program holds stays, however old.
  fs::create_directories(base / "other-run1");
  std::ofstream(base / "other-run1.lock");
  int held = ::open((base / "other-run1.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(remove_abandoned_work_dirs(base), 2u);
  EXPECT_EQ(names_in(base), (std::set<std::string>{live_name, live_name + ".lock", "webview", "notes.txt",
                                                    "other-run1", "other-run1.lock"}));
  ::close(held);
  EXPECT_EQ(remove_abandoned_work_dirs(base), 1u);
  EXPECT_FALSE(fs::exists(base / "other-run1"));
  EXPECT_EQ(remove_abandoned_work_dirs(tmp / "missing"), 0u);

  live->reset();
  EXPECT_EQ(names_in(base), (std::set<std::string>{"webview", "notes.txt"}));
}

TEST(WorkDir, TheSweepNeverFollowsALinkOut) {
  TempDir tmp;
  const fs::path base = tmp / "base";
  fs::create_directories(base);
  fs::create_directories(tmp / "precious");
  std::ofstream(tmp / "precious" / "keep") << "x";
  // A link named like a work folder, with a free lock beside it.
  fs::create_directory_symlink(tmp / "precious", base / "job-link01");
  std::ofstream(base / "job-link01.lock");
  fs::create_symlink(tmp / "precious" / "keep", base / "job-link02.lock");
  fs::create_directories(base / "job-link02");
  EXPECT_EQ(remove_abandoned_work_dirs(base), 0u);
  EXPECT_TRUE(fs::exists(tmp / "precious" / "keep"));
  EXPECT_TRUE(fs::is_directory(base / "job-link02"));
}

}  // namespace ostramere
