/*
 * Tests the rules deciding which paths the app may read or write. Folders and files are granted
 * into AppState with allow_dir and allow_file. The path is then judged by is_allowed, by
 * ensure_allowed for reading, and by ensure_writable for writing. The file also covers
 * normalize_path, resolve_within for paths under a root, and percent_decode. PathsTest makes Ann,
 * Anna and outside under a temporary folder, links Ann/link to outside, and grants Ann. Each test
 * thus starts from one granted folder that has a way out through a link.
 */
#include "app/services/paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/serve/protocol.h"
#include "tests/support/temp_dir.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::TempDir;

struct PathsTest : ::testing::Test {
  TempDir tmp;
  AppState state;
  void SetUp() override {
    fs::create_directories(tmp / "Ann/Docs/deep/er");
    // Anna shares the text "Ann" with the granted folder, so it catches a check done by string
    // prefix.
    fs::create_directories(tmp / "Anna");
    fs::create_directories(tmp / "outside");
    tmp.write("outside/secret.txt", "s");
    fs::create_symlink(tmp / "outside", tmp / "Ann/link");
    allow_dir(state, tmp / "Ann");
  }
  bool allowed(const fs::path& p) { return is_allowed(state, p.native()); }
};

TEST_F(PathsTest, FoldersCoverWhatIsBeneathThemAndNothingElse) {
  EXPECT_TRUE(allowed(tmp / "Ann"));
  EXPECT_TRUE(allowed(tmp / "Ann/Docs/deep/er/new.txt"));
  // Anna/../Ann/Docs/x ends inside Ann and is allowed. Ann/x/../../Anna/y passes through Ann but
  // ends in Anna and is refused.
  EXPECT_TRUE(allowed(tmp / "Anna/../Ann/Docs/x"));
  EXPECT_FALSE(allowed(tmp / "Anna/x"));
  EXPECT_FALSE(allowed(tmp / "Ann/x/../../Anna/y"));
  EXPECT_FALSE(allowed(tmp / "Ann/link/secret.txt"));  // a link inside that leads out
}

// A path is judged where the kernel would open it: each link is replaced by
// its target before the ".." after it applies, so "link/.." is the folder
// above the link's target, not the folder holding the link. The check
// answers that judged path, for the operation to open instead of the text.
TEST_F(PathsTest, JudgesThePathTheKernelWouldOpen) {
  fs::create_directories(tmp / "outside/deep");
  fs::create_directories(tmp / "Ann/Docs/inner");
  tmp.write("Ann/Docs/a.txt", "a");
  fs::create_symlink(tmp / "outside/deep", tmp / "Ann/deep");
  // A relative link target counts from the link's own folder, so Ann/inner is Ann/Docs/inner.
  fs::create_symlink("Docs/inner", tmp / "Ann/inner");
  fs::create_symlink(tmp / "outside/secret.txt", tmp / "Ann/secret.txt");
  fs::create_symlink(tmp / "outside/none.txt", tmp / "Ann/dangling.txt");
  // A dangling link whose target lies inside the grant is judged as that target, so a write there
  // would create Ann/Docs/new.txt.
  fs::create_symlink(tmp / "Ann/Docs/new.txt", tmp / "Ann/dangling_in.txt");
  // The two links point at each other, so following Ann/loop_a never ends and is refused as too
  // many links.
  fs::create_symlink("loop_b", tmp / "Ann/loop_a");
  fs::create_symlink("loop_a", tmp / "Ann/loop_b");
  const std::string refused = " was not chosen through a dialog; Ostramere only opens and writes what you picked";
  struct Case {
    std::string text;
    fs::path judged;    // empty: refused with `error` after the text
    std::string error;
  };
  // Each name is taken relative to the temporary folder, against the single grant of Ann.
  for (const auto& [name, judged, error] : {
           Case{"Ann/deep/../x.txt", {}, refused},  // the kernel opens outside/x.txt
           Case{"Ann/deep/x.txt", {}, refused},
           Case{"Ann/secret.txt", {}, refused},
           Case{"Ann/dangling.txt", {}, refused},
           Case{"Ann/nope/../deep/../x", {}, refused},  // a missing name folds away; the link still counts
           Case{"Ann/Docs/a.txt/../x", {}, " goes on past a file as if it were a folder"},
           Case{"outside/secret.txt/../x", {}, refused},  // nothing told about what lies outside
           Case{"Ann/Docs/a.txt/.", {}, " goes on past a file as if it were a folder"},
           Case{"Ann/loop_a/x", {}, " leads through too many links"},
           Case{"Ann/inner/../x.txt", tmp / "Ann/Docs/x.txt", ""},
           Case{"Ann/dangling_in.txt", tmp / "Ann/Docs/new.txt", ""},
           Case{"Ann/nope/../Docs/a.txt", tmp / "Ann/Docs/a.txt", ""},
           Case{"Ann/Docs/inner/../../inner/", tmp / "Ann/Docs/inner", ""},
       }) {
    const std::string text = (tmp / name).string();
    auto checked = ensure_writable(state, text);
    if (judged.empty()) {
      ASSERT_FALSE(checked.has_value()) << name;
      EXPECT_EQ(checked.error().text(), text + error);
      // Every text that ensure_writable refuses, is_allowed refuses as well.
      EXPECT_FALSE(is_allowed(state, text)) << name;
    } else {
      ASSERT_TRUE(checked.has_value()) << name << ": " << checked.error().text();
      EXPECT_EQ(checked->path(), judged) << name;
      // shown() keeps the text as given, for messages, while path() is the judged path to open.
      EXPECT_EQ(checked->shown(), text);
    }
  }
}

TEST_F(PathsTest, RefusalQuotesThePathAsGiven) {
  std::string given = (tmp / "Anna/./x").string();
  // The message quotes "Anna/./x" as given, not its normalised form.
  auto r = ensure_allowed(state, given);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), given + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
}

// A read grant satisfies ensure_allowed only. A later read-write grant widens it, and a read grant
// after that does not narrow it again.
TEST_F(PathsTest, ReadGrantsDoNotAllowWriting) {
  fs::path project_file = tmp.write("outside/data.gpkg", "x");
  allow_file(state, project_file, Grant::Read);
  EXPECT_TRUE(ensure_allowed(state, project_file.native()).has_value());
  EXPECT_FALSE(ensure_writable(state, project_file.native()).has_value());
  allow_file(state, project_file, Grant::ReadWrite);  // later picked in a save dialog
  EXPECT_TRUE(ensure_writable(state, project_file.native()).has_value());
  allow_file(state, project_file, Grant::Read);  // the wider grant stays
  EXPECT_TRUE(ensure_writable(state, project_file.native()).has_value());
}

TEST_F(PathsTest, MissingPartsKeepTheirCaseAndRelativePathsUseTheCurrentFolder) {
  allow_file(state, tmp / "Ann/New.txt");
  EXPECT_TRUE(allowed(tmp / "Ann/New.txt"));
  // normalize_path folds ".." after existing and after missing folders alike, and keeps the
  // missing names as written.
  EXPECT_EQ(normalize_path((tmp / "Ann/Docs/../nope/plan.txt").native()), tmp / "Ann/nope/plan.txt");
  EXPECT_EQ(normalize_path((tmp / "Ann/nope/../Docs/../New.txt").native()), tmp / "Ann/New.txt");
  auto cwd = fs::current_path();
  // is_allowed resolves relative paths against the current folder: deep/file under Ann/Docs is
  // inside the grant, and ../../Anna is not. The old folder is restored afterwards, since an
  // EXPECT failure does not stop the test.
  fs::current_path(tmp / "Ann/Docs");
  EXPECT_TRUE(is_allowed(state, "deep/file"));
  EXPECT_FALSE(is_allowed(state, "../../Anna"));
  fs::current_path(cwd);
}

// Texts no path may be, and files no reader should meet, whatever the grants.
TEST_F(PathsTest, RefusesNulRelativeTrailingSeparatorsAndSpecialFiles) {
  const fs::path file = tmp.write("Ann/x.tif", "x");
  ASSERT_EQ(::mkfifo((tmp / "Ann/pipe.gpkg").c_str(), 0600), 0);
  allow_file(state, "/dev/zero", Grant::Read);
  // The length argument keeps the embedded NUL in the string. The message shows it as \0.
  const std::string nul = (tmp / "Ann/nul").string() + std::string("\0.txt", 5);
  struct Case {
    std::string path, error;
  };
  for (const auto& [path, error] : {
           Case{nul, (tmp / "Ann/nul").string() + "\\0.txt holds a NUL character, which no path can hold"},
           Case{"Ann/x.tif", "Ann/x.tif is not an absolute path"},
           Case{"", " is not an absolute path"},
           Case{file.string() + "/", file.string() + "/ ends with a separator but is not a folder"},
           Case{(tmp / "Ann/pipe.gpkg").string(), (tmp / "Ann/pipe.gpkg").string() + " is not a regular file or folder"},
           Case{"/dev/zero", "/dev/zero is not a regular file or folder"},
       }) {
    auto read = ensure_allowed(state, path);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(read.error().text(), error);
  }
  // Writing is refused for the same texts; a new file is fine.
  EXPECT_FALSE(ensure_writable(state, nul).has_value());
  // Writing also needs an absolute path.
  EXPECT_FALSE(ensure_writable(state, "Ann/new.txt").has_value());
  EXPECT_TRUE(ensure_writable(state, (tmp / "Ann/new.txt").string()).has_value());
  // A trailing separator is accepted on a real folder.
  EXPECT_TRUE(ensure_allowed(state, (tmp / "Ann/Docs/").string()).has_value());
}

TEST_F(PathsTest, ResolveWithinRefusesEveryEscape) {
  const fs::path root = tmp / "Ann";
  tmp.write("Ann/Docs/a.txt", "a");
  // The text is taken under root, and an empty text is root itself.
  EXPECT_EQ(resolve_within(root, "Docs/a.txt"), root / "Docs/a.txt");
  EXPECT_EQ(resolve_within(root, ""), root);
  // Any "..", even one that ends back inside, an absolute path, a path through a link, and a
  // missing file are all refused.
  for (std::string bad : {"../x", "/etc/passwd", "Docs/../Docs/a.txt", "link/secret.txt", "missing.txt"}) {
    EXPECT_FALSE(resolve_within(root, bad).has_value()) << bad;
  }
}

TEST(PercentDecode, TwoHexDigitsAfterPercent) {
  // Only "%" followed by two hex digits is decoded: in "%%41" the first "%" stays and "%41"
  // becomes A, and "+" stays a plus. A result that is not valid UTF-8, whether a lone FF or the
  // cut-off sequence e2 82, becomes one replacement character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%2Fhome%2Fann%20b", "/home/ann b"}, {"%%41", "%A"}, {"a+b", "a+b"}, {"%zz", "%zz"},
      {"%4", "%4"},  {"%", "%"},   {"%C3%A9", "\xC3\xA9"}, {"%FF", "\xEF\xBF\xBD"}, {"%e2%82", "\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace ostramere
