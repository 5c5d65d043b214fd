#include "core/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/base/fd.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string read_file(const fs::path& p) {
  std::string out;
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  char buf[256];
  ssize_t n = 0;
  while (fd && (n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(WriteAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path target = tmp / "out.json";
  ASSERT_TRUE(write_atomic(target, "first"));
  ASSERT_TRUE(write_atomic(target, "second", 0600));
  EXPECT_EQ(read_file(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(tmp / "out.json.part"));

  // A link left where the temporary file goes is removed, never written through.
  const fs::path victim = tmp.write("victim.txt", "keep");
  fs::create_symlink(victim, tmp / "out.json.part");
  ASSERT_TRUE(write_atomic(target, "third"));
  EXPECT_EQ(read_file(target), "third");
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
}

TEST(WriteAtomic, AFailureKeepsTheEarlierFileAndCleansUp) {
  TempDir tmp;
  const fs::path target = tmp.write("out.bin", "earlier");
  // The writer's own error comes back; the half-written temporary file goes.
  auto refused = write_atomic(target, [](int fd) -> Status {
    EXPECT_TRUE(write_all(fd, "half", 4));
    return fail(CoreError::limit("The output passed its limit"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::limit("The output passed its limit"));
  EXPECT_EQ(read_file(target), "earlier");
  EXPECT_FALSE(fs::exists(tmp / "out.bin.part"));

  // A folder in the way of the temporary name, and a missing folder.
  fs::create_directories(tmp / "out.bin.part/blocker");
  auto blocked = write_atomic(target, "new");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(read_file(target), "earlier");
  EXPECT_TRUE(fs::exists(tmp / "out.bin.part/blocker"));
  auto nowhere = write_atomic(tmp / "missing/out.bin", "x");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().text(), "I/O error: No such file or directory");
}

}  // namespace
}  // namespace ostramere
