/*
 * Tests query_row_page, which reads one page of a layer's rows as JSON-ready maps. It applies a
 * clamped page size and a total row count, filters literally without regard to case, sorts, and
 * flattens custom_attributes into columns prefixed with "attr.". open_fixture builds a GeoPackage
 * with a small, awkward table and a large plain one and opens it as a survey; each test builds its
 * own copy in a fresh temporary directory. The last test reads RowQuery from JSON, both as an
 * object and as an array.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/row_query.h"

#include <gtest/gtest.h>

#include "core/gpkg/gpkg.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;
using testing::Value;

// "trees": three rows with awkward texts, custom attributes whose keys hold
// "." and "[", a media field with items and thumbnails, and a column whose
// name is no identifier. "many": 1,200 plain rows.
std::shared_ptr<Gpkg> open_fixture(const TempDir& dir) {
  // The file lives inside the TempDir, so the returned Gpkg must not outlive dir.
  const auto path = dir / "rows.gpkg";
  {
    // The builder is scoped so that the file is finished before open_survey_gpkg reads it.
    GpkgBuilder b(path);
    TableSpec trees;
    trees.name = "trees";
    trees.columns = {{"label", "TEXT"},       {"note", "TEXT"},          {"odd name", "TEXT"},
                     {"custom_attributes", "TEXT"}, {"photo_thumb", "TEXT"}, {"photo_count", "INTEGER"},
                     {"photo_items", "TEXT"}, {"thumbnail_base64", "TEXT"}};
    b.add_table(trees);
    auto s = [](const char* t) { return Value(std::string(t)); };
    b.add_feature("trees", testing::point(1, 1),
                  {s("x50%y"), s("a_b"), s("one"),
                   s(R"({"colour":"red","a.b":"dot","a":{"b":"nested"},"k[0]":"bracket","k":["arr"]})"), s("T"),
                   Value(std::int64_t{1}), s(R"([{"file":"a.jpg","thumb":"QUJD"}])"), s("QUJD")});
    // Row 2's photo_items is not JSON, so the page must pass it through as plain text.
    b.add_feature("trees", testing::point(2, 2),
                  {s("500"), s("axb"), s("two"), s(R"({"colour":"blue"})"), Value(), Value(std::int64_t{0}),
                   s("not json"), Value()});
    // Row 3's custom_attributes is broken JSON, so all of its attr. columns come out null.
    b.add_feature("trees", testing::point(3, 3),
                  {s("XABY"), s("c"), s("three"), s("{broken"), Value(), Value(), Value(), Value()});
    TableSpec many;
    many.name = "many";
    many.columns = {{"n", "INTEGER"}};
    b.add_table(many);
    // Features are numbered from i = 0, so the fid of feature i is i + 1.
    b.add_features("many", 1200, [](std::int64_t i) {
      return std::pair{std::optional(testing::point(double(i % 90), 0)), std::vector<Value>{Value(i)}};
    });
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  EXPECT_TRUE(gpkg.has_value()) << gpkg.error().text();
  return gpkg ? *gpkg : nullptr;
}

// The fields follow RowQuery's declared order: page, page_size, sort_column, sort_desc,
// filter_column and filter_text. This builds an ascending query with no sort column and no filter.
RowQuery query(std::uint32_t page, std::uint32_t size) { return RowQuery{page, size, {}, false, {}, {}}; }

std::vector<std::int64_t> fids(const RowPage& page) {
  std::vector<std::int64_t> out;
  // Every row must carry fid as an integer; at() throws if the key is missing.
  for (const auto& row : page.rows) out.push_back(row.at("fid").get<std::int64_t>());
  return out;
}

TEST(QueryRowPage, PageSizeIsClampedAndAPagePastTheEndKeepsTheTotal) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  struct Case {
    std::uint32_t page, size;
    std::size_t rows;
    std::uint32_t size_in_force;
  };
  // A size of 0 is raised to 1, and 5000 is capped at 1000. Page 1 at size 1000 holds the last 200
  // of the 1,200 rows. Page 100 at size 50 lies past the end but still reports the total of 1,200
  // and the size in force.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{0, 5000, 1000, 1000}, Case{1, 1000, 200, 1000}, Case{100, 50, 0, 50}}) {
    auto page = query_row_page(*gpkg, "many", query(c.page, c.size));
    ASSERT_TRUE(page.has_value()) << page.error().text();
    EXPECT_EQ(page->rows.size(), c.rows) << c.page << "/" << c.size;
    EXPECT_EQ(page->page_size, c.size_in_force);
    EXPECT_EQ(page->page, c.page);
    EXPECT_EQ(page->total, 1200u);
  }
  // With size 0 raised to 1, page 1 holds only the second row, whose fid is 2.
  auto second = query_row_page(*gpkg, "many", query(1, 0));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(fids(*second), std::vector<std::int64_t>{2});
}

TEST(QueryRowPage, FilterMatchesTheTextLiterallyAnywhereWithoutCase) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  struct Case {
    std::string column, text;
    std::vector<std::int64_t> fids;
  };
  const std::vector<Case> cases = {
      {"label", "50%", {1}},             // not "500"
      {"note", "a_b", {1}},              // not "axb"
      {"label", "ab", {3}},              // "XABY"
      {"attr.colour", "BLU", {2}},
      {"attr.a.b", "dot", {1}},          // the key "a.b", not the member b of a
      {"attr.k[0]", "bracket", {1}},     // the key "k[0]", not the array k
      {"photo_thumb", "t", {1}},         // hidden columns may still be filtered on
      {"odd name", "TW", {2}},           // a column whose name is no identifier
  };
  // The total counts only matching rows, so on a page of ten it equals the number of fids
  // returned.
  for (const auto& c : cases) {
    RowQuery q = query(0, 10);
    q.filter_column = c.column;
    q.filter_text = c.text;
    auto page = query_row_page(*gpkg, "trees", q);
    ASSERT_TRUE(page.has_value()) << c.column << ": " << page.error().text();
    EXPECT_EQ(fids(*page), c.fids) << c.column << " " << c.text;
    EXPECT_EQ(page->total, c.fids.size()) << c.column << " " << c.text;
  }
}

TEST(QueryRowPage, ColumnsValuesAndCustomAttributes) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  RowQuery q = query(0, 10);
  q.sort_column = "attr.colour";
  q.sort_desc = true;
  auto page = query_row_page(*gpkg, "trees", q);
  ASSERT_TRUE(page.has_value()) << page.error().text();
  // The list leaves out geom, photo_thumb and thumbnail_base64. The attribute columns follow the
  // table columns, in the order the keys appear in row 1's JSON.
  EXPECT_EQ(page->columns, (std::vector<std::string>{"fid", "label", "note", "odd name", "photo_count",
                                                     "photo_items", "attr.colour", "attr.a.b", "attr.a",
                                                     "attr.k[0]", "attr.k"}));
  // red, blue, then the row whose JSON is damaged (null sorts last here).
  ASSERT_EQ(fids(*page), (std::vector<std::int64_t>{1, 2, 3}));
  const auto& first = page->rows[0];
  EXPECT_EQ(first.at("attr.a.b"), "dot");
  EXPECT_EQ(first.at("attr.k[0]"), "bracket");
  // photo_items keeps its items but drops each item's thumb field.
  EXPECT_EQ(json::write(first.at("photo_items")), R"([{"file":"a.jpg"}])");
  // "attr.a" sorts before "attr.a.b", "fid" and "label" by bytes.
  EXPECT_EQ(first.begin().key(), "attr.a");  // keys in byte order, not column order
  EXPECT_EQ(page->rows[1].at("photo_items"), "not json");
  EXPECT_TRUE(page->rows[2].at("attr.colour").is_null());
  // The page serialises as an object whose first member is rows.
  EXPECT_EQ(json::write_value(*page).substr(0, 9), R"({"rows":[)");
}

TEST(QueryRowPage, UnknownNamesFailWithTheirOwnMessage) {
  TempDir dir;
  auto gpkg = open_fixture(dir);
  ASSERT_TRUE(gpkg);
  struct Case {
    std::string table;
    std::optional<std::string> sort, filter_column, filter_text;
    std::string error;  // empty: succeeds
  };
  // The filter is resolved before the sort. A filter with empty text is skipped before its column
  // is looked up, so an unknown column passes there.
  const std::vector<Case> cases = {
      {"nope", "nope", "nope", "x", "Unknown table nope"},
      {"trees", std::nullopt, "nope", "x", "Unknown column nope"},
      {"trees", "attr.zzz", std::nullopt, std::nullopt, "Unknown attribute attr.zzz"},
      {"trees", "odd name", std::nullopt, std::nullopt, ""},  // a column whatever its name
      {"trees", "nope", "attr.zzz", "x", "Unknown attribute attr.zzz"},  // the filter is looked at first
      {"trees", std::nullopt, "nope", "", ""},                            // an empty text filters nothing
      {"trees", "geom", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    RowQuery q = query(0, 10);
    q.sort_column = c.sort;
    q.filter_column = c.filter_column;
    q.filter_text = c.filter_text;
    auto page = query_row_page(*gpkg, c.table, q);
    // An empty expected message means the query must succeed.
    if (c.error.empty()) {
      EXPECT_TRUE(page.has_value()) << page.error().text();
    } else {
      ASSERT_FALSE(page.has_value()) << c.error;
      EXPECT_EQ(page.error().text(), c.error);
    }
  }
}

TEST(RowQueryRecord, ReadsObjectsAndSixElementArrays) {
  // A null optional field reads as absent, and optional fields may be left out altogether, but
  // sort_desc is required.
  auto object = json::from_text<RowQuery>(R"({"page":2,"page_size":5,"sort_desc":true,"filter_text":null})");
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ(object->page, 2u);
  EXPECT_FALSE(object->sort_column.has_value());
  // The array form gives all six fields in declaration order.
  auto array = json::from_text<RowQuery>(R"([0, 10, "name", false, "name", "oak"])");
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(array->filter_text, "oak");
  auto missing = json::from_text<RowQuery>(R"({"page":0,"page_size":1})");
  ASSERT_FALSE(missing.has_value());
  // Column 24 is the closing brace, where the object ended without sort_desc.
  EXPECT_EQ(missing.error(), "missing field `sort_desc` at line 1 column 24");
}

}  // namespace
}  // namespace ostramere
