// A cell whose bytes are not UTF-8 reads the same in the attribute table and
// in search results: both go through the one lossy decoder, whose table is
// checked against the page's TextDecoder in tests/core/base/text_test.cpp.
#include <gtest/gtest.h>

#include "core/gpkg/gpkg.h"
#include "core/gpkg/row_query.h"
#include "core/gpkg/search.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

TEST(BrokenText, ReadsTheSameInRowsAndSearchHits) {
  testing::TempDir tmp;
  // 61 E2 82 FF 62: a cut-off sequence and a byte that is never UTF-8.
  const std::string stored = "a\xE2\x82\xFF" "b oak";
  const std::string shown = "a\xEF\xBF\xBD\xEF\xBF\xBD" "b oak";
  {
    testing::GpkgBuilder builder(tmp / "s.gpkg");
    builder.add_table({.name = "places", .columns = {{"name"}}});
    builder.add_feature("places", testing::point(10, 50), {stored});
  }
  auto gpkg = open_gpkg(tmp / "s.gpkg", "s.gpkg", true);
  ASSERT_TRUE(gpkg) << gpkg.error().text();

  auto page = query_row_page(**gpkg, "places", RowQuery{});
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_EQ(page->rows[0]["name"], json::Json(shown));

  auto hits = search_gpkg(**gpkg, "oak", 10);
  ASSERT_TRUE(hits) << hits.error().text();
  ASSERT_EQ(hits->size(), 1u);
  const std::string reply = json::write(json::to_value(*hits));
  EXPECT_NE(reply.find("\"title\":\"" + shown + "\""), std::string::npos) << reply;
  EXPECT_EQ(json::write(page->rows[0]["name"]), "\"" + shown + "\"");
}

}  // namespace
}  // namespace ostramere
