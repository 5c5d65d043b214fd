/*
 * Checks the archive-safety layer. judge_entry_name normalises stored names or refuses any that
 * could leave the target folder, and resolve_existing_within maps a manifest name to an existing
 * file under a root. unpack_zip extracts, lists and refuses linked folders or overlapping entry
 * data, and the zip door decides what counts as an archive. format_limit_size and LruMap get their
 * own checks. Archives are built byte by byte with testing::raw_zip inside a TempDir, so malformed
 * layouts can be produced.
 */
#include "core/zip/zip_safe.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/lru.h"
#include "tests/support/archive_builder.h"

namespace ostramere {

namespace fs = std::filesystem;
using testing::RawEntry;
using testing::TempDir;

TEST(ZipSafe, JudgesEntryNamesTheSameOnEveryPlatform) {
  // stored name, written to (empty: refused), folder
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"a/b.txt", "a/b.txt", false},
      {"a//b", "a/b", false},
      {"a/./b", "a/b", false},
      {"sub\\f.gpkg", "sub/f.gpkg", false},
      {".hidden/x", ".hidden/x", false},
      {"dir/", "dir", true},
      {"dir\\", "dir", true},
      {"../x", "", false},
      {"a/../b", "", false},
      {"a\\..\\b", "", false},
      {"./a", "", false},
      {"/etc/x", "", false},
      {"\\x", "", false},
      {"\\\\srv\\x", "", false},
      {"C:x", "", false},
      {"c:/x", "", false},
      {std::string("a\0b", 3), "", false},
      {"", "", false},
  };
  for (const auto& [stored, written, folder] : cases) {
    auto judged = judge_entry_name(stored);
    if (written.empty()) {
      EXPECT_FALSE(judged.has_value()) << stored;
      continue;
    }
    ASSERT_TRUE(judged.has_value()) << stored;
    EXPECT_EQ(judged->relative, written) << stored;
    EXPECT_EQ(judged->folder, folder) << stored;
  }
}

TEST(ZipSafe, ResolvesAnArchiveNameInsideItsFolderOnly) {
  TempDir tmp;
  const fs::path root = tmp / "work";
  tmp.write("work/Docs/a.txt", "a");
  tmp.write("secret.txt", "s");
  // The link points back at tmp, so "link/secret.txt" canonicalises outside root and must be
  // refused.
  fs::create_directory_symlink(tmp.path(), root / "link");
  // Either separator, as the archive and its manifest may write it.
  EXPECT_EQ(resolve_existing_within(root, "Docs/a.txt"), fs::canonical(root / "Docs/a.txt"));
  EXPECT_EQ(resolve_existing_within(root, "Docs\\a.txt"), fs::canonical(root / "Docs/a.txt"));
  // Only existing regular files resolve. A folder, a missing file, a name with ".." or a leading
  // "./" even when it lands inside, and text cut by a NUL all give nothing.
  for (const std::string& bad : std::vector<std::string>{"Docs", "Docs/", "", "../secret.txt", "/etc/passwd", "Docs/../Docs/a.txt",
                          "link/secret.txt", "missing.txt", "./Docs/a.txt", std::string("Docs/a.txt\0x", 12)}) {
    EXPECT_FALSE(resolve_existing_within(root, bad).has_value()) << bad;
  }
}

TEST(ZipSafe, FormatsLimitSizes) {
  // Binary units. 8 GiB is shown whole, 1.5 GiB with one decimal, and anything under 1 GiB in MB
  // with one decimal, so 1000 bytes gives "0.0 MB".
  EXPECT_EQ(format_limit_size(8'589'934'592ULL), "8 GB");
  EXPECT_EQ(format_limit_size(536'870'912ULL), "512.0 MB");
  EXPECT_EQ(format_limit_size(1'610'612'736ULL), "1.5 GB");
  EXPECT_EQ(format_limit_size(1000), "0.0 MB");
}

TEST(ZipSafe, UnpacksStoredNamesAndKeepsThemInTheList) {
  TempDir tmp;
  testing::write_file(tmp / "a.zip", testing::raw_zip({{"z.txt", "1"},
                                                       {"a//b", "22"},
                                                       {"sub\\f.gpkg", "333"},
                                                       {"dir/", ""},
                                                       {"z.txt", "second"}}));
  fs::create_directory(tmp / "out");
  auto files = unpack_zip(tmp / "a.zip", tmp / "out");
  ASSERT_TRUE(files) << files.error().text();
  std::vector<std::string> listed;
  for (const auto& f : *files) listed.push_back(f.path + ":" + f.kind + ":" + std::to_string(f.size));
  // sorted by path, stable: both z.txt stay, the later one's content on disk
  EXPECT_EQ(listed, (std::vector<std::string>{"a//b::2", "sub/f.gpkg:gpkg:3", "z.txt:txt:1", "z.txt:txt:6"}));
  EXPECT_EQ(testing::read_file(tmp / "out/a/b"), "22");
  EXPECT_EQ(testing::read_file(tmp / "out/sub/f.gpkg"), "333");
  EXPECT_EQ(testing::read_file(tmp / "out/z.txt"), "second");
  EXPECT_TRUE(fs::is_directory(tmp / "out/dir"));
}

TEST(ZipSafe, NeverWritesThroughALinkLeftInTheFolder) {
  TempDir tmp;
  fs::create_directory(tmp / "out");
  fs::create_directory(tmp / "elsewhere");
  // "out/d" already links to a folder outside "out", so writing "d/x" would land in "elsewhere".
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "out/d");
  testing::write_file(tmp / "a.zip", testing::raw_zip({{"d/x", "x"}}));
  auto files = unpack_zip(tmp / "a.zip", tmp / "out");
  EXPECT_FALSE(files);
  EXPECT_FALSE(fs::exists(tmp / "elsewhere/x"));
}

// Records that share data would inflate one stream once for each, past every
// size check; entries side by side, whatever the directory's order, open.
TEST(ZipSafe, RefusesEntriesWhoseDataOverlap) {
  TempDir tmp;
  // One compressed stream that the other 63 records also point at, as the case name describes.
  std::vector<RawEntry> one_stream = {{"s0", std::string(100'000, 'z'), true}};
  for (std::size_t i = 1; i < 64; ++i) one_stream.push_back({"s" + std::to_string(i), "", false, {}, {}, 0});
  struct Case {
    std::string name;
    std::vector<RawEntry> entries;
    std::string error;  // empty: the archive opens
  };
  const std::vector<Case> cases = {
      {"64 records of one deflate stream", one_stream, "The archive holds two entries whose data overlap: s0 and s1"},
      {"a record that names an earlier entry's header",
       {{"a.txt", "hello"}, {"b.txt", "world"}, {"c.txt", "", false, {}, {}, 0}},
       "The archive holds two entries whose data overlap: a.txt and c.txt"},
      {"data that runs over the next entry's header",
       {{"a.txt", "hello", false, {}, 40}, {"b.txt", "world"}},
       "The archive holds two entries whose data overlap: a.txt and b.txt"},
      {"a ZIP64 record that names an earlier entry's header",
       {{"a.txt", "hello"}, {"b.txt", "", false, {}, {}, 0, true}},
       "The archive holds two entries whose data overlap: a.txt and b.txt"},
      {"entries side by side", {{"a.txt", "hello"}, {"b.txt", ""}, {"c.txt", "world", true}}, ""},
      {"ZIP64 records side by side", {{"a.txt", "hello", false, {}, {}, {}, true}, {"b.txt", "world"}}, ""},
  };
  // Numbers each case's archive and output folder so no case sees another's files.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = tmp / fmt::format("case{}.zip", n);
    const fs::path out = tmp / fmt::format("out{}", n++);
    testing::write_file(zip, testing::raw_zip(c.entries));
    fs::create_directory(out);
    auto files = unpack_zip(zip, out);
    if (c.error.empty()) {
      EXPECT_TRUE(files) << files.error().text();
      continue;
    }
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().text(), c.error);
    // An empty output folder shows that the overlap is refused before any entry is extracted.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// What another reader takes for a ZIP (GDAL by a name or by the first
// bytes) is judged at the door; the door answers ZipReader::open's refusal.
TEST(ZipDoor, ArchivesByNameOrFirstBytes) {
  TempDir tmp;
  const std::string zip = testing::raw_zip({{"a.txt", "hello"}});
  // Names match by extension regardless of case (a.KMZ), and zip bytes under a non-archive name
  // are still caught by their first bytes.
  for (const char* name : {"a.zip", "a.KMZ", "a.shz", "a.xlsx", "a.xlsm", "a.ods", "zip-named-otherwise.kml"}) {
    testing::write_file(tmp / name, zip);
    EXPECT_TRUE(read_as_zip(tmp / name)) << name;
    EXPECT_TRUE(pass_zip_door(tmp / name)) << name;
  }
  testing::write_file(tmp / "junk.zip", "not a zip");
  // A ".zip" name is enough for read_as_zip, but the door's open fails and reports an Archive
  // error.
  EXPECT_TRUE(read_as_zip(tmp / "junk.zip"));
  EXPECT_EQ(pass_zip_door(tmp / "junk.zip").error().kind(), CoreError::Kind::Archive);
  testing::write_file(tmp / "plain.geojson", "{}");
  fs::create_directory(tmp / "folder.zip");
  fs::create_symlink(tmp / "a.zip", tmp / "link.dat");
  EXPECT_FALSE(read_as_zip(tmp / "plain.geojson"));
  EXPECT_FALSE(read_as_zip(tmp / "folder.zip"));  // no file: the reader's own open says why
  EXPECT_FALSE(read_as_zip(tmp / "missing.zip"));
  EXPECT_TRUE(read_as_zip(tmp / "link.dat"));  // followed, as GDAL follows it

  // The door applies the same overlap check as unpack_zip, so a shared-data archive is refused
  // before another reader sees it.
  testing::write_file(tmp / "shared.kmz", testing::raw_zip({{"a.txt", "hello"}, {"b.txt", "", false, {}, {}, 0}}));
  auto refused = pass_zip_door(tmp / "shared.kmz");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "The archive holds two entries whose data overlap: a.txt and b.txt");
}

TEST(LruMap, EvictsTheLeastRecentlyUsed) {
  // Capacity 2. A get counts as a use, so after reading 1, key 2 is the one evicted.
  LruMap<int, std::string> lru(2);
  lru.put(1, "a");
  lru.put(2, "b");
  EXPECT_EQ(lru.get(1), "a");  // 2 is now the oldest
  lru.put(3, "c");
  EXPECT_FALSE(lru.get(2).has_value());
  EXPECT_EQ(lru.get(1), "a");
  EXPECT_EQ(lru.get(3), "c");
  // A put on an existing key replaces its value without growing the map.
  lru.put(3, "C");
  EXPECT_EQ(lru.size(), 2u);
  EXPECT_EQ(lru.get(3), "C");
}

}  // namespace ostramere
