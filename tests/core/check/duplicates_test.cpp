/*
 * Tests the duplicate-pair search over an opened survey archive: how its metre and hour limits are
 * clamped, which feature pairs it reports, the JSON form of its result, and truncation on a large
 * layer. Each test builds a GeoPackage with the fixture builder, opens it as an archive and calls
 * find_duplicate_pairs with a metre and an hour limit. The show helper then flattens each pair
 * into one string, so a whole result can be compared against one expected list.
 */
#include "core/check/duplicates.h"

#include <gtest/gtest.h>

#include "core/json/plain_decimal.h"
#include "tests/core/check/check_fixture.h"

namespace ostramere {
namespace {

using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;
using V = testing::Value;

// Flattens a pair to "table afid-bfid alabel/blabel m=metres h=hours at lon,lat asource/bsource",
// with "-" for a missing label or source and "null" for missing hours. Numbers go through
// format_plain_decimal, which is why 4.96 m reads "m=5" below and whole numbers print without a
// fraction.
std::string show(const DuplicatePair& p) {
  auto opt = [](const std::optional<std::string>& s) { return s.value_or("-"); };
  return p.table + " " + std::to_string(p.a_fid) + "-" + std::to_string(p.b_fid) + " " + opt(p.a_label) + "/" +
         opt(p.b_label) + " m=" + json::format_plain_decimal(p.metres) +
         " h=" + (p.hours ? json::format_plain_decimal(*p.hours) : "null") + " at " +
         json::format_plain_decimal(p.lon) + "," + json::format_plain_decimal(p.lat) + " " + opt(p.a_source) + "/" +
         opt(p.b_source);
}

TEST(Duplicates, LimitsAreClamped) {
  struct Case {
    std::optional<double> metres, hours;
    double want_metres, want_hours;
  };
  // Unset limits take the defaults of 5 m and 24 h, 0 m is raised to 0.1 and -3 h to 0, 5000 m and
  // 10000 h are cut to 1000 and 8760, and in-range values pass through unchanged.
  for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, 5, 24},
                                         {0, -3, 0.1, 0},
                                         {5000, 10000, 1000, 8760},
                                         {12.5, 1.5, 12.5, 1.5}}) {
    EXPECT_EQ(clamp_duplicate_metres(c.metres), c.want_metres);
    EXPECT_EQ(clamp_duplicate_hours(c.hours), c.want_hours);
  }
}

// Points of one survey layer "trees" with name, created_at and qv_source, a
// polygon layer, and layers that are never paired.
void fill_pairs(GpkgBuilder& b) {
  TableSpec trees;
  trees.name = "trees";
  trees.geometry_type = "POINT";
  trees.columns = {{"name", "TEXT"}, {"created_at", "TEXT"}, {"qv_source", "TEXT"}};
  b.add_table(trees);
  // Values follow the column order name, created_at, qv_source, and fids are given in insertion
  // order, so the trailing numbers below are the fids.
  auto add = [&](double x, double y, V name, V time, V source) {
    b.add_feature("trees", testing::point(x, y), {name, time, source});
  };
  const V none{};
  add(10, 50, std::string("A"), none, std::string("one.ketlo"));                   // 1
  // With a 5 m limit, 1 and 2 (4.96 m) pair while 3 and 4 (5.04 m) do not appear in the expected
  // list.
  add(10, 50 + 0.0000446, std::string("B"), none, std::string("two.ketlo"));       // 2: 4.96 m from 1
  add(10.01, 50, none, none, none);                                                // 3
  add(10.01, 50 + 0.0000453, none, none, none);                                    // 4: 5.04 m from 3
  // Features 5 and 6 differ only in their offset, which the ISO prefix reading drops, so they pair
  // with h=0 under a 0-hour limit.
  add(12, 51, none, std::string("2024-05-01T10:00:00+02:00"), none);     // 5
  add(12, 51, none, std::string("2024-05-01T10:00:00Z"), none);                    // 6
  // Feature 7 has no time and 8 has one: they still pair, with h=null, so a missing time does not
  // block a pair.
  add(13, 51, none, none, none);                                                   // 7
  add(13, 51, none, std::string("2024-05-03T10:00:00Z"), none);                    // 8
  // A latitude of 95 lies outside the world, and the identical points 9 and 10 are absent from
  // every expected result.
  add(10, 95, none, none, none);                                                   // 9: not a latitude
  add(10, 95, none, none, none);                                                   // 10
  // Features 11 and 12 are an hour apart, so they are dropped with a 0-hour limit and appear as
  // h=1 with a 1-hour limit.
  add(14, 51, none, std::string("2024-05-01T10:00:00Z"), none);                    // 11
  add(14, 51, none, std::string("2024-05-01T11:00:00Z"), none);                    // 12: an hour apart
  b.add_registry_row("trees", "Trees", "POINT", R"({"fields":[]})");

  TableSpec plots;
  plots.name = "plots";
  plots.geometry_type = "POLYGON";
  plots.columns = {{"name", "TEXT"}};
  b.add_table(plots);
  // Overlapping squares: only the ones starting at one vertex pair.
  b.add_feature("plots", testing::polygon({testing::square(20, 50, 0.01)}), {std::string("P")});
  b.add_feature("plots", testing::polygon({testing::square(20, 50, 0.02)}), {std::string("Q")});
  // R overlaps both squares, but its first vertex is 20.03,50.03, so it pairs with neither.
  b.add_feature("plots", testing::polygon({{{20.03, 50.03}, {20.005, 50.03}, {20.005, 50.005}, {20.03, 50.03}}}),
                {std::string("R")});
  b.add_registry_row("plots", "Plots", "POLYGON", R"({"fields":[]})");

  // Two GPS points at one spot, and no registry row: no gps_points pair appears in any expected
  // result.
  TableSpec gps;
  gps.name = "gps_points";
  gps.geometry_type = "POINT";
  b.add_table(gps);
  b.add_feature("gps_points", testing::point(1, 1));
  b.add_feature("gps_points", testing::point(1, 1));
}

TEST(Duplicates, PairsByPlaceAndTime) {
  TempDir tmp;
  auto backup = testing::open_fixture_archive(tmp, fill_pairs, Json{{"data_format_version", "1.0"}});
  // A 5 m, 0-hour search.
  auto found = find_duplicate_pairs(*backup, 5, 0);
  ASSERT_TRUE(found) << found.error().text();
  std::vector<std::string> got;
  for (const auto& p : found->pairs) got.push_back(show(p));
  // The 0 m pairs come before the 4.96 m pair. That pair is placed at the midpoint of its points,
  // so the latitude is 50 + 0.0000446 / 2 = 50.0000223.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "plots 1-2 P/Q m=0 h=null at 20,50 -/-",
                     "trees 5-6 -/- m=0 h=0 at 12,51 -/-",
                     "trees 7-8 -/- m=0 h=null at 13,51 -/-",
                     "trees 1-2 A/B m=5 h=null at 10,50.0000223 one.ketlo/two.ketlo",
                 }));
  EXPECT_FALSE(found->truncated);

  // Raising the limit to 1 hour adds pair 11-12 as a fifth pair, at index 3 among the other 0 m
  // pairs.
  auto wider = find_duplicate_pairs(*backup, 5, 1);
  ASSERT_TRUE(wider);
  ASSERT_EQ(wider->pairs.size(), 5u);
  EXPECT_EQ(show(wider->pairs[3]), "trees 11-12 -/- m=0 h=1 at 14,51 -/-");

  // Each serialised pair carries the registry's display name "Trees", and the top-level keys also
  // hold the limits that were used.
  Json j = json::to_value(*found);
  EXPECT_EQ(json::write(j["pairs"][2]),
            R"({"table":"trees","display_name":"Trees","a_fid":7,"b_fid":8,"a_label":null,"b_label":null,)"
            R"("metres":0.0,"hours":null,"lon":13.0,"lat":51.0,"a_source":null,"b_source":null})");
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"pairs", "metres", "hours", "truncated"}));
}

TEST(Duplicates, LargeLayerPairsOnlyItsLowestFids) {
  TempDir tmp;
  auto backup = testing::open_fixture_archive(
      tmp,
      [](GpkgBuilder& b) {
        TableSpec t;
        t.name = "t";
        t.geometry_type = "POINT";
        b.add_table(t);
        // A kilometre apart, except 4999 and 5001, which sit on 5000.
        b.add_features("t", 6000, [](std::int64_t i) {
          std::int64_t fid = i + 1;
          // Points sit 0.01 degrees apart on the equator, about 1.1 km. Moving 4999 and 5001 onto
          // 5000 makes two candidate pairs with 5000, but only 4999-5000 is reported, together
          // with truncated. So fid 5000 is read and fid 5001 is not.
          double x = (fid == 4999 || fid == 5001) ? 5000 * 0.01 : static_cast<double>(fid) * 0.01;
          return std::pair<std::optional<geom::Geometry>, std::vector<V>>{testing::point(x, 0), {}};
        });
      },
      Json{{"data_format_version", "1.0"}});
  auto found = find_duplicate_pairs(*backup, 5, 24);
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_TRUE(found->truncated);
  ASSERT_EQ(found->pairs.size(), 1u);
  EXPECT_EQ(found->pairs[0].a_fid, 4999);
  EXPECT_EQ(found->pairs[0].b_fid, 5000);
}

}  // namespace
}  // namespace ostramere
