/*
 * Tests media_file_response, which serves a file as a ProtocolResponse. It handles a single byte
 * range with status 206, unsatisfiable ranges with 416, and full 200 replies when there is no
 * usable range. The tests also cover headers and Content-Type from the extension, empty files, a 2
 * GiB file refused whole but cut to 64 MiB per range, and a 500 for a missing file.
 * file_extension_lower, which the content type depends on, is checked too.
 */
#include "core/serve/media_response.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ostramere {

namespace {

std::string header(const ProtocolResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<none>";
}

}  // namespace

TEST(MediaResponse, RangesOnAThousandByteFile) {
  testing::TempDir tmp;
  std::string bytes(1000, '\0');
  // Each byte depends on its offset modulo 251, so a body cut at the wrong offset does not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  // A nested path with an upper-case .JPG must still give image/jpeg.
  auto file = tmp.write("DCIM/PHOTO.JPG", bytes);

  struct Case {
    std::optional<std::string_view> range;
    int status;
    std::string content_range;
    std::size_t first, count;
  };
  // Suffix and end values past the file are clamped to the whole file. Spaces around the parts are
  // accepted. A start at the size, a reversed range, and "-0" give 416. Multiple ranges, a
  // capitalised unit, another unit, or no header give the full file with 200.
  const Case cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=500-", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=-2000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=0-5000", 206, "bytes 0-999/1000", 0, 1000},
      {" bytes= 5 - 9 ", 206, "bytes 5-9/1000", 5, 5},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=10-5", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=0-10,20-30", 200, "<none>", 0, 1000},
      {"Bytes=0-10", 200, "<none>", 0, 1000},
      {"items=0-5", 200, "<none>", 0, 1000},
      {std::nullopt, 200, "<none>", 0, 1000},
  };
  for (const auto& c : cases) {
    const std::string label(c.range.value_or("(none)"));
    auto r = media_file_response(file, c.range);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(header(r, "Content-Range"), c.content_range) << label;
    // A 416 reply has no Content-Type and no body, so the header and body checks that follow are
    // skipped.
    if (c.status == 416) {
      EXPECT_EQ(header(r, "Content-Type"), "<none>");
      EXPECT_TRUE(r.body.empty());
      continue;
    }
    EXPECT_EQ(header(r, "Content-Type"), "image/jpeg") << label;
    EXPECT_EQ(header(r, "Accept-Ranges"), "bytes") << label;
    EXPECT_EQ(header(r, "Cache-Control"), "private, max-age=3600") << label;
    EXPECT_EQ(r.body, bytes.substr(c.first, c.count)) << label;
  }
}

TEST(MediaResponse, EmptyFilesBigFilesAndTypes) {
  testing::TempDir tmp;
  auto empty = tmp.write("empty.pdf", "");
  // An empty file answers 200 with an empty body, even when asked for bytes=0-.
  for (std::optional<std::string_view> range : {std::optional<std::string_view>{}, std::optional<std::string_view>{"bytes=0-"}}) {
    auto r = media_file_response(empty, range);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(header(r, "Content-Type"), "application/pdf");
  }
  // A sparse 2 GiB file: whole it is refused, a range is cut to 64 MiB.
  auto big = tmp / "big.mov";
  { std::ofstream(big).close(); }
  // 2147483648 bytes is 2 GiB.
  std::filesystem::resize_file(big, 2147483648ull);
  // The whole file is refused with an unsatisfied Content-Range naming its size.
  EXPECT_EQ(header(media_file_response(big, std::nullopt), "Content-Range"), "bytes */2147483648");
  auto part = media_file_response(big, "bytes=0-");
  EXPECT_EQ(part.status, 206);
  // 67108863 is 64 MiB minus one, the last byte of the capped range.
  EXPECT_EQ(header(part, "Content-Range"), "bytes 0-67108863/2147483648");
  EXPECT_EQ(part.body.size(), 67108864u);
  EXPECT_EQ(header(part, "Content-Type"), "video/quicktime");

  EXPECT_EQ(file_extension_lower("a/b/PHOTO.JPG"), "jpg");
  EXPECT_EQ(file_extension_lower("a/noext"), "");
  // A name that only starts with a dot has no extension; in ".x.Png" the last part is lower-cased
  // to png.
  EXPECT_EQ(file_extension_lower("a/.hidden"), "");
  EXPECT_EQ(file_extension_lower("a/.x.Png"), "png");
  // A missing file gives status 500.
  EXPECT_EQ(media_file_response(tmp / "missing.jpg", std::nullopt).status, 500);
}

}  // namespace ostramere
