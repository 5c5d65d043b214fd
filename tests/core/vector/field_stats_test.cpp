/*
 * Checks field_stats on the GeoPackage built by stats_gpkg. For one column of a table it returns
 * the non-null count, the distinct count and the most frequent values. For numeric columns it also
 * returns the minimum, the maximum and 101 percentiles. Each test builds a fresh file in its own
 * temporary folder.
 */
#include <gtest/gtest.h>

#include "core/gpkg/gpkg.h"
#include "core/vector/field_stats.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::TempDir;
using testing::Value;

// One table `t` with: v (REAL) 0, 10, ..., 100 then NULLs; empty (INTEGER)
// all NULL; word (TEXT) numbers as text; many (INTEGER) 70 distinct values;
// and `we"ird` (DOUBLE) one value.
std::shared_ptr<Gpkg> stats_gpkg(const TempDir& tmp) {
  {
    // The block ends the builder's life before open_gpkg reads the file.
    testing::GpkgBuilder b(tmp / "stats.gpkg");
    b.add_table({.name = "t",
                 .columns = {{"v", "REAL"}, {"empty", "INTEGER"}, {"word", "TEXT"}, {"many", "INTEGER"},
                             {"we\"ird", "DOUBLE"}}});
    for (std::int64_t i = 0; i < 80; ++i) {
      // Only rows 0 to 10 get v, from 0 to 100 in steps of 10; the other 69 rows are NULL and are
      // not counted.
      Value v = i <= 10 ? Value(static_cast<double>(i * 10)) : Value();
      Value word = Value(std::string(i % 2 ? "12" : "3"));
      Value weird = i == 0 ? Value(2.5) : Value();
      b.add_feature("t", testing::point(5, 52), {v, Value(), word, Value(i % 70), weird});
    }
  }
  auto gpkg = open_gpkg(tmp / "stats.gpkg", "s", false);
  EXPECT_TRUE(gpkg) << gpkg.error().text();
  return *gpkg;
}

TEST(FieldStats, NumericFieldGetsPercentilesByRoundedRow) {
  TempDir tmp;
  auto gpkg = stats_gpkg(tmp);
  auto s = field_stats(*gpkg, "t", "v");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_TRUE(s->numeric);
  EXPECT_EQ(s->count, 11u);
  EXPECT_EQ(s->distinct, 11u);
  EXPECT_EQ(s->min, 0.0);
  EXPECT_EQ(s->max, 100.0);
  // Percentile p takes the sorted value at row p / 100 * (count - 1), rounded. For p = 15 that is
  // row 1.5, rounded to 2, giving 20; for p = 4 it is row 0.4, giving 0.
  ASSERT_EQ(s->percentiles.size(), 101u);
  EXPECT_EQ(s->percentiles[5], 10.0);  // row 0.5 rounds up
  EXPECT_EQ(s->percentiles[4], 0.0);
  EXPECT_EQ(s->percentiles[15], 20.0);
  EXPECT_EQ(s->percentiles[100], 100.0);
  auto json = json::to_value(*s);
  EXPECT_EQ(json.begin().key(), "field");
  EXPECT_EQ(json["values"][0]["count"], 1);

  // A double quote inside the field name still reaches the column, and a single value makes every
  // percentile equal to it.
  auto one = field_stats(*gpkg, "t", "we\"ird");
  ASSERT_TRUE(one) << one.error().text();
  EXPECT_EQ(one->percentiles, std::vector<double>(101, 2.5));
}

TEST(FieldStats, EmptyTextAndManyValuedFields) {
  TempDir tmp;
  auto gpkg = stats_gpkg(tmp);
  auto empty = field_stats(*gpkg, "t", "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->numeric);
  EXPECT_EQ(json::write_value(*empty),
            R"({"field":"empty","numeric":true,"count":0,"distinct":0,"values":[],"min":null,"max":null,"percentiles":[]})");

  auto word = field_stats(*gpkg, "t", "word");
  ASSERT_TRUE(word);
  EXPECT_FALSE(word->numeric);
  EXPECT_TRUE(word->percentiles.empty());
  // word holds "12" on odd rows and "3" on even ones, 40 each, and ties are ordered as text, so
  // "12" comes first.
  ASSERT_EQ(word->values.size(), 2u);
  EXPECT_EQ(word->values[0].value, "12");  // equal counts: ascending value
  EXPECT_EQ(word->values[0].count, 40u);

  auto many = field_stats(*gpkg, "t", "many");
  ASSERT_TRUE(many);
  EXPECT_EQ(many->distinct, 70u);
  // i % 70 over 80 rows gives 0 to 9 twice and 10 to 69 once, so distinct is 70, but the list
  // stops at 60 entries, most frequent first.
  EXPECT_EQ(many->values.size(), 60u);
  EXPECT_EQ(many->values[0].value, 0);  // 0..9 twice, the smallest first
  EXPECT_EQ(many->values[0].count, 2u);
}

TEST(FieldStats, UnknownNamesFail) {
  TempDir tmp;
  auto gpkg = stats_gpkg(tmp);
  struct Case {
    std::string table, field, error;
  } cases[] = {
      {"nope", "v", "Unknown table nope"},
      {"t", "V", "No field V in t"},
      {"t", "geom", "No field geom in t"},
      {"t", "fid", "No field fid in t"},
  };
  // Names must match exactly: V differs from v by case, and neither the geometry column nor fid
  // counts as a field.
  for (const auto& c : cases) {
    auto s = field_stats(*gpkg, c.table, c.field);
    ASSERT_FALSE(s) << c.field;
    EXPECT_EQ(s.error().text(), c.error);
  }
}

}  // namespace
}  // namespace ostramere
