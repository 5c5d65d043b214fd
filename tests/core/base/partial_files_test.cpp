// The one name of half-written outputs, and the ledger through which a start
// removes what killed programs left: real processes, real signals.
#include "core/base/partial_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

TEST(PartialName, OneFormThatFitsAFileName) {
  const std::string longest(NAME_MAX, 'n');
  // "é" is two bytes: a cut through it moves back to its first byte.
  const std::string wide = std::string(NAME_MAX - 36, 'a') + "\xc3\xa9" + "tail";
  for (const std::string& name : {std::string("a.csv"), longest, wide}) {
    const std::string p = partial_name(name);
    EXPECT_LE(p.size(), static_cast<std::size_t>(NAME_MAX)) << name;
    EXPECT_TRUE(is_partial_name(p)) << p;
    EXPECT_NE(partial_name(name), p) << "a fresh token each time";
  }
  EXPECT_TRUE(partial_name("a.csv").starts_with("a.csv.ostramere."));
  EXPECT_EQ(partial_name(wide).find("\xc3."), std::string::npos);

  for (const char* look_alike : {"a.csv", "a.csv.partial", "a.ostramere.partial", "a.ostramere.0123456789abcde.partial",
                                 "a.ostramere.0123456789ABCDEF.partial", "a.ostramere.0123456789abcdef.part",
                                 ".ostramere.0123456789abcdef.partial"}) {
    EXPECT_FALSE(is_partial_name(look_alike)) << look_alike;
  }
  EXPECT_TRUE(is_partial_name("a.ostramere.0123456789abcdef.partial"));
}

// A child program that claims and makes its partials in `user`, says so on
// its pipe, and then waits to be killed or let go.
struct Child {
  pid_t pid = -1;
  int ready = -1;  // read end: one byte once the partials exist
  int hold = -1;   // write end: closing it lets the child end normally
};

Child start_child(const fs::path& ledger, const fs::path& user, const std::string& prefix, const std::string& drawn) {
  int up[2], down[2];
  EXPECT_EQ(::pipe(up), 0);
  EXPECT_EQ(::pipe(down), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    if (!open_partial_ledger(ledger)) ::_exit(3);
    // A download's partial (its file locked while it streams), and a staging
    // folder with its work inside; held until the program ends.
    fs::create_directories(user / "vector" / drawn);
    const auto* file = new PartialClaim(user / "vector" / drawn / (prefix + ".csv.partial"));
    const auto* folder = new PartialClaim(user / partial_name(prefix + ".gpkg"));
    const int fd = ::open(file->path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "half", 4) != 4) ::_exit(4);
    fs::create_directories(folder->path() / "bands");
    std::ofstream(folder->path() / prefix) << "half a GeoPackage";
    if (::write(up[1], "r", 1) != 1) ::_exit(5);
    char c;
    (void)::read(down[0], &c, 1);  // until the parent lets go
    std::exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  Child child{pid, up[0], down[1]};
  char c = 0;
  EXPECT_EQ(::read(child.ready, &c, 1), 1);
  return child;
}

int wait_for(const Child& child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  ::close(child.ready);
  return status;
}

TEST(PartialLedger, AStartRemovesWhatAKilledProgramLeftAndNothingElse) {
  testing::TempDir tmp;
  const fs::path ledger = tmp / "partials";
  const fs::path user = tmp / "user";
  fs::create_directories(user);
  Child killed = start_child(ledger, user, "killed", "0000a");
  Child running = start_child(ledger, user, "running", "0000b");
  // Not ours though it looks it, and a user's file.
  const fs::path look_alike = user / "mine.csv.ostramere.0123456789abcdef.partial";
  std::ofstream(look_alike) << "the user's";
  std::ofstream(user / "precious.txt") << "keep";
  EXPECT_EQ(testing::folder_names(user).size(), 5u);  // "vector", two staging folders, two files
  EXPECT_EQ(testing::folder_names(user / "vector"), (std::set<std::string>{"0000a", "0000b"}));

  ::kill(killed.pid, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(wait_for(killed)));
  ::close(killed.hold);
  // A ledger entry that names what no partial is called is never acted on.
  for (const auto& entry : fs::directory_iterator(ledger)) {
    if (fs::is_directory(entry.path())) fs::create_symlink(user / "precious.txt", entry.path() / "planted");
  }

  EXPECT_EQ(remove_abandoned_partials(ledger), 1u);
  std::set<std::string> left = testing::folder_names(user);
  EXPECT_EQ(left.size(), 4u);
  for (const auto& name : left) EXPECT_EQ(name.find("killed"), std::string::npos) << name;
  EXPECT_TRUE(left.contains(look_alike.filename().string()));
  EXPECT_EQ(testing::read_all(user / "precious.txt"), "keep");
  // The killed download's folder went with its file.
  EXPECT_EQ(testing::folder_names(user / "vector"), std::set<std::string>{"0000b"});
  EXPECT_EQ(testing::read_all(user / "vector" / "0000b" / "running.csv.partial"), "half");
  EXPECT_EQ(testing::folder_names(ledger).size(), 2u);  // the running program's ledger and its lock

  // Sweeping again takes nothing of the running program; its normal end
  // removes its own partials and ledger.
  EXPECT_EQ(remove_abandoned_partials(ledger), 0u);
  EXPECT_EQ(testing::folder_names(user).size(), 4u);
  ::close(running.hold);
  const int status = wait_for(running);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::folder_names(user), (std::set<std::string>{look_alike.filename().string(), "precious.txt"}));
  EXPECT_TRUE(testing::folder_names(ledger).empty());
}

// A ledger is a folder of links any writer of the cache folder could plant:
// the sweep removes only what the program itself makes, and never reaches it
// through a linked folder.
TEST(PartialLedger, ADeadLedgerNamingWhatTheProgramDidNotMakeRemovesNothingOfIt) {
  testing::TempDir tmp;
  const fs::path user = tmp / "user";
  const fs::path outside = tmp / "outside";
  const std::string token = ".ostramere.0123456789abcdef.partial";
  auto file = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "data";
    return path;
  };
  file(user / "photos.partial" / "p1.jpg");
  file(user / "movie.mkv.partial");
  file(outside / ("report.pdf" + token));
  file(outside / "vector" / "abcde" / "map.zip.partial");
  file(user / "vector" / "ABCDE" / "upper.zip.partial");
  file(user / "photos" / "abcde" / "kind.zip.partial");
  file(user / "vector" / "abcdef" / "long.zip.partial");
  file(user / "vector" / "abcde" / "keep.txt");
  file(user / ("dotted" + token));
  file(user / ("relative" + token));
  fs::create_directories(outside / ("inner" + token));
  file(outside / "secret.txt");
  fs::create_directory_symlink(outside, user / "linked");
  fs::create_directory_symlink(outside, user / ("link" + token));
  // What the program makes, for comparison: both go.
  file(user / ("out.gpkg" + token) / "out.gpkg");
  file(user / "raster" / "0f0f0" / "dem.tif.partial");

  struct Case {
    fs::path named;  // what the planted entry names
    bool removed;
  } cases[] = {
      {user / "photos.partial", false},
      {user / "movie.mkv.partial", false},
      {user / "linked" / ("report.pdf" + token), false},     // through a linked folder
      {user / "linked" / "vector" / "abcde" / "map.zip.partial", false},
      {user / "linked" / ("inner" + token), false},
      {user / ("link" + token), false},                       // a link itself: never followed
      {user / "vector" / "ABCDE" / "upper.zip.partial", false},  // not a drawn folder's name
      {user / "photos" / "abcde" / "kind.zip.partial", false},   // not a download's kind
      {user / "vector" / "abcdef" / "long.zip.partial", false},
      {user / "vector" / ".." / ("dotted" + token), false},  // not as the program names it
      {fs::path("relative" + token), false},
      {user / ("out.gpkg" + token), true},
      {user / "raster" / "0f0f0" / "dem.tif.partial", true},
  };
  const fs::path ledgers = tmp / "partials";
  const fs::path dead = ledgers / "run-planted";
  fs::create_directories(dead);
  std::ofstream(ledgers / "run-planted.lock") << "";  // free: its program is gone
  int n = 0;
  for (const auto& c : cases) fs::create_symlink(c.named, dead / std::to_string(++n));

  EXPECT_EQ(remove_abandoned_partials(ledgers), 1u);
  for (const auto& c : cases) {
    const fs::path seen = c.named.is_absolute() ? c.named : user / c.named;
    EXPECT_EQ(!fs::exists(fs::symlink_status(seen)), c.removed) << c.named;
  }
  EXPECT_EQ(testing::read_all(user / "photos.partial" / "p1.jpg"), "data");
  EXPECT_EQ(testing::read_all(outside / "secret.txt"), "data");
  EXPECT_TRUE(fs::exists(outside / ("inner" + token)));
  // The download's folders went with it, as they were left empty; another
  // drawn folder that holds a file stays.
  EXPECT_FALSE(fs::exists(user / "raster"));
  EXPECT_EQ(testing::read_all(user / "vector" / "abcde" / "keep.txt"), "data");
  EXPECT_TRUE(testing::folder_names(ledgers).empty());
}

}  // namespace
}  // namespace ostramere
