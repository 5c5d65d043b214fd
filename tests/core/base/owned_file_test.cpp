/*
 * Checks write_owned_file, which replaces a file as a whole and leaves no temporary beside it, and
 * format_size, which turns a byte count into a short size label.
 */
#include "core/base/atomic_file.h"

#include <gtest/gtest.h>

#include "core/base/text.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

// Sorted so the listing compares equal whatever order the directory returns its entries in.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(OwnedFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  testing::TempDir tmp;
  const fs::path target = tmp / "view.vrt";
  ASSERT_TRUE(write_owned_file(target, "first"));
  // A reader holding the old file keeps reading the old bytes.
  std::FILE* reader = std::fopen(target.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(write_owned_file(target, "second, longer"));
  char buffer[16] = {};
  // Five bytes are the earlier content, first: the open reader still sees the replaced file, not
  // the new one.
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, reader), 5u);
  std::fclose(reader);
  EXPECT_EQ(testing::read_all(target), "second, longer");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"view.vrt"});
}

TEST(OwnedFile, AFolderThatIsMissingIsAnIoError) {
  testing::TempDir tmp;
  auto r = write_owned_file(tmp / "missing" / "view.vrt", "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("I/O error: ")) << r.error().text();
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST(FormatSize, MebibytesBelowOneGibibyteElseGibibytesWithOneDecimal) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 MB"},           {1048575, "0 MB"},        {1048576, "1 MB"},
      {1073741823, "1023 MB"}, {1073741824, "1.0 GB"}, {5368709120, "5.0 GB"},
  };
  // Below 1073741824 bytes the value is whole mebibytes rounded down, so 1048575 gives 0 MB; from
  // there on it is gibibytes with one decimal.
  for (const auto& [bytes, want] : cases) EXPECT_EQ(format_size(bytes), want) << bytes;
}

}  // namespace
}  // namespace ostramere
