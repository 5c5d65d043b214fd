/*
 * Writes archives with ZipWriter and zip_files, then reads them back through ZipReader to check
 * names, sizes and contents. entry_text drains one entry through a 4096-byte buffer until a read
 * returns zero or fails.
 */
#include "core/zip/zip_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/base/fd.h"
#include "core/zip/zip_reader.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

std::string entry_text(const ZipReader& zip, const ZipEntryInfo& entry) {
  auto reader = zip.open_entry(entry);
  EXPECT_TRUE(reader) << reader.error().text();
  std::string out;
  std::vector<char> buffer(4096);
  // The reader stays set, so the loop ends only through the break on an error or a zero-byte read.
  while (reader) {
    auto got = reader->read(buffer);
    EXPECT_TRUE(got);
    if (!got || *got == 0) break;
    out.append(buffer.data(), *got);
  }
  return out;
}

TEST(ZipWriter, FoldersStoredAndDeflatedEntriesReadBackWhole) {
  testing::TempDir tmp;
  std::string big;
  // About 3.3 MB of text, so add_file hands the callback more than one piece, and "seen" must
  // equal their concatenation.
  for (int i = 0; i < 300000; ++i) big += "row " + std::to_string(i) + "\n";  // over one 1 MiB piece
  const fs::path source = tmp.write("source.bin", big);
  const fs::path archive = tmp / "out.zip";
  // O_EXCL makes sure the archive starts as a new file. Fd owns the descriptor, and the writer
  // writes through the raw number.
  Fd fd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  ZipWriter writer(fd.get());
  std::string seen;
  auto size = writer.add_file("basemaps/site.mbtiles", source, {ZipMethod::Stored, true},
                              [&](std::string_view piece) { seen += piece; });
  ASSERT_TRUE(size) << size.error().text();
  EXPECT_EQ(*size, big.size());
  EXPECT_EQ(seen, big);
  ASSERT_TRUE(writer.add_bytes("forms/école.csv", "q1,T,Question", {}));
  ASSERT_TRUE(writer.add_bytes("empty.txt", "", {}));
  // A failed add_file leaves the writer usable: finish still succeeds, and the archive holds only
  // the three entries that were added.
  auto missing = writer.add_file("x", tmp / "gone.bin", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), (tmp / "gone.bin").string() + ": No such file or directory");
  ASSERT_TRUE(writer.finish());
  // Closes the descriptor so the finished archive is complete on disk before it is read.
  fd.reset();

  auto zip = ZipReader::open(archive);
  ASSERT_TRUE(zip) << zip.error().error.text();
  const auto& entries = zip->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "basemaps/site.mbtiles");
  EXPECT_EQ(entries[0].compressed, big.size());  // stored
  EXPECT_EQ(entry_text(*zip, entries[0]), big);
  EXPECT_EQ(entries[1].name, "forms/école.csv");
  EXPECT_EQ(entry_text(*zip, entries[1]), "q1,T,Question");
  EXPECT_EQ(entry_text(*zip, entries[2]), "");
}

TEST(ZipFiles, ALaterFileOfTheSameNameTakesTheEarliersPlace) {
  testing::TempDir tmp;
  const fs::path first = tmp.write("a/doc.kml", "first");
  const fs::path second = tmp.write("b/doc.kml", "second");
  const fs::path other = tmp.write("b/other.txt", "other");
  const fs::path archive = tmp / "out.kmz";
  std::vector<fs::path> files = {first, other, second};
  // Entries are named by file name alone. The later "doc.kml" replaces the earlier one's content
  // but keeps its first position, ahead of "other.txt".
  ASSERT_TRUE(zip_files(archive, files, false));
  auto zip = ZipReader::open(archive);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->entries().size(), 2u);
  EXPECT_EQ(zip->entries()[0].name, "doc.kml");
  EXPECT_EQ(entry_text(*zip, zip->entries()[0]), "second");
  EXPECT_EQ(zip->entries()[1].name, "other.txt");
  // No partial files may remain beside the finished archive.
  EXPECT_TRUE(testing::partial_leftovers(tmp.path()).empty());
}

}  // namespace
}  // namespace ostramere
