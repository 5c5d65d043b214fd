/*
 * Checks that source_fingerprint turns a source path and a size into 64 lowercase hex digits. The
 * result stays equal for one file however it is reached, and changes when the size or the
 * whole-second modification time changes. A missing file is hashed by its path as written, and a
 * time before 1970 gives what time zero gives.
 */
#include "core/base/source_fingerprint.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

// Sets both access and modification time to whole seconds with no microseconds; a failed assertion
// here ends only this helper, not the test.
void set_mtime(const fs::path& p, time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(p.c_str(), times), 0);
}

TEST(SourceFingerprint, FollowsTheFileItsSizeAndItsModificationTime) {
  testing::TempDir tmp;
  auto file = tmp.write("dir/a.tif", "12345");
  set_mtime(file, 1700000000);
  const std::string first = source_fingerprint(file, 5);
  ASSERT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(source_fingerprint(file, 5), first);
  // Two spellings of one file, and a link to it, are the same source.
  EXPECT_EQ(source_fingerprint(tmp / "dir/../dir/./a.tif", 5), first);
  fs::create_symlink(file, tmp / "link.tif");
  EXPECT_EQ(source_fingerprint(tmp / "link.tif", 5), first);
  EXPECT_NE(source_fingerprint(file, 6), first);
  set_mtime(file, 1700000001);
  EXPECT_NE(source_fingerprint(file, 5), first);
  // Only whole seconds count.
  struct timeval later[2] = {{1700000001, 900000}, {1700000001, 900000}};
  ASSERT_EQ(::utimes(file.c_str(), later), 0);
  set_mtime(file, 1700000001);
  const std::string whole = source_fingerprint(file, 5);
  // Back to 1700000001.9 seconds: the hash still matches the one taken at exactly 1700000001.
  ASSERT_EQ(::utimes(file.c_str(), later), 0);
  EXPECT_EQ(source_fingerprint(file, 5), whole);
}

TEST(SourceFingerprint, AMissingFileIsHashedAsGivenWithTimeZeroAndATimeBefore1970CountsAsZero) {
  testing::TempDir tmp;
  const fs::path missing = tmp / "gone" / ".." / "gone.tif";
  EXPECT_EQ(source_fingerprint(missing, 0), source_fingerprint(missing, 0));
  // With nothing on disk to resolve, "gone/../gone.tif" is not folded into "gone.tif", so the two
  // hash differently.
  EXPECT_NE(source_fingerprint(missing, 0), source_fingerprint(tmp / "gone.tif", 0));

  auto old = tmp.write("old.tif", "x");
  set_mtime(old, -5);
  const std::string before_1970 = source_fingerprint(old, 1);
  set_mtime(old, 0);
  EXPECT_EQ(source_fingerprint(old, 1), before_1970);
}

}  // namespace
}  // namespace ostramere
