#include "core/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/fd.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempDir;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path target = tmp / "out.json";
  ASSERT_TRUE(write_atomic(target, "first"));
  // A reader holding the old file keeps reading the old bytes.
  std::FILE* reader = std::fopen(target.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(write_atomic(target, "second", 0600));
  char buffer[16] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, reader), 5u);
  std::fclose(reader);
  EXPECT_EQ(read_all(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"out.json"});

  // Something another writer left under a temporary-looking name, a link
  // included, is neither written through nor removed; a link at the target
  // itself is replaced, not followed.
  const fs::path victim = tmp.write("victim.txt", "keep");
  fs::create_symlink(victim, tmp / "out.json.part");
  fs::remove(target);
  fs::create_symlink(victim, target);
  ASSERT_TRUE(write_atomic(target, "third"));
  EXPECT_EQ(read_all(target), "third");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_all(victim), "keep");
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"out.json", "out.json.part", "victim.txt"}));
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
  EXPECT_EQ(read_all(target), "earlier");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"out.bin"});

  // A folder where the file goes: the rename fails and the folder stays.
  fs::create_directories(tmp / "taken/blocker");
  auto blocked = write_atomic(tmp / "taken", "new");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), CoreError::Kind::Io);
  EXPECT_TRUE(fs::exists(tmp / "taken/blocker"));
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"out.bin", "taken"}));

  auto nowhere = write_atomic(tmp / "missing/out.bin", "x");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().text(), "I/O error: No such file or directory");
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"out.bin", "taken"}));
}

TEST(WriteAtomic, WritesByNameInAnOpenFolder) {
  TempDir tmp;
  fs::create_directories(tmp / "inner");
  Fd folder(::open((tmp / "inner").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  auto text = [](std::string_view bytes) {
    return [bytes](int fd) -> Status {
      if (!write_all(fd, bytes.data(), bytes.size())) return fail(CoreError::io_errno());
      return {};
    };
  };

  // A name of the longest length a folder allows still gets a temporary.
  const std::string longest(NAME_MAX, 'n');
  for (const std::string& name : {std::string("a.csv"), longest}) {
    ASSERT_TRUE(write_atomic_at(folder.get(), name, text("whole"))) << name;
    EXPECT_EQ(read_all(tmp / "inner" / name), "whole");
  }
  EXPECT_EQ(names_in(tmp / "inner"), (std::vector<std::string>{"a.csv", longest}));

  // Only a single name in the folder is written; nothing is created for others.
  for (const char* name : {"", ".", "..", "../a.csv", "sub/a.csv"}) {
    auto refused = write_atomic_at(folder.get(), name, text("x"));
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().kind(), CoreError::Kind::Io) << name;
  }
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"inner"});
  EXPECT_EQ(names_in(tmp / "inner"), (std::vector<std::string>{"a.csv", longest}));
}

// Two saves of one file from two threads at once, over and over, while a
// third thread reads it: every write succeeds, every read and the end state
// are one whole content, and no temporary is left.
TEST(WriteAtomic, WritersOfOneTargetAtOnceNeverMixOrLoseAWrite) {
  TempDir tmp;
  const fs::path target = tmp / "settings.json";
  const std::string contents[2] = {std::string(3 << 20, 'a'), std::string(2 << 20, 'b')};
  ASSERT_TRUE(write_atomic(target, contents[0]));

  constexpr int kRounds = 40;
  std::atomic<int> failures = 0;
  std::atomic<int> writers_left = 2;
  std::vector<std::thread> threads;
  for (const std::string& content : contents) {
    threads.emplace_back([&, &content = content] {
      for (int i = 0; i < kRounds; ++i) {
        // Written in pieces so the two writes overlap in time.
        auto done = write_atomic(target, [&content](int fd) -> Status {
          for (std::size_t at = 0; at < content.size(); at += 64 << 10) {
            const std::size_t n = std::min<std::size_t>(64 << 10, content.size() - at);
            if (!write_all(fd, content.data() + at, n)) return fail(CoreError::io_errno());
          }
          return {};
        });
        if (!done) ++failures;
      }
      --writers_left;
    });
  }
  int torn_reads = 0;
  while (writers_left > 0) {
    const std::string seen = read_all(target);
    if (seen != contents[0] && seen != contents[1]) ++torn_reads;
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn_reads, 0);
  const std::string last = read_all(target);
  EXPECT_TRUE(last == contents[0] || last == contents[1]) << "a target of " << last.size() << " bytes";
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace ostramere
