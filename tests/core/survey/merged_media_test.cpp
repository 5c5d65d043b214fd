/*
 * Checks merged_surveyors against GeoPackages built on the fly. surveyors_of writes one layer per
 * list of names into a temporary file, reopens it with open_survey_gpkg and returns what
 * merged_surveyors makes of it. The cases fix the rules: each name once, in first-seen order
 * across layers; empty and null names skipped; six names at most, then a count; no result when
 * nobody is named or when the layers lack the qv_source column.
 */
#include "core/survey/merged_media.h"

#include <gtest/gtest.h>

#include "core/survey/survey_registry.h"
#include "tests/support/archive_builder.h"

namespace ostramere {
namespace {

using testing::FixtureLayer;
using testing::GpkgSpec;
using testing::TempDir;
using json::Json;

// A GeoPackage with one layer per list of per-row surveyors; without the
// source column its layers are no merge's.
std::optional<std::string> surveyors_of(const std::vector<Json>& layers, bool with_source = true) {
  // The file lives only while tmp does, so merged_surveyors must read it before this function
  // returns.
  TempDir tmp;
  GpkgSpec spec{{}};
  for (std::size_t i = 0; i < layers.size(); ++i) {
    FixtureLayer l;
    l.table = "layer" + std::to_string(i);
    // One row per listed value, so each value lands in its own row of qv_surveyor.
    l.rows = static_cast<int>(layers[i].size());
    l.columns = {{"qv_surveyor", "TEXT", layers[i]}};
    // Only the presence of qv_source matters here, so it gets no values.
    if (with_source) l.columns.push_back({"qv_source", "TEXT", Json::array()});
    spec.layers.push_back(std::move(l));
  }
  testing::write_gpkg(tmp / "m.gpkg", spec);
  auto gpkg = open_survey_gpkg(tmp / "m.gpkg", "survey", false);
  EXPECT_TRUE(gpkg) << gpkg.error().text();
  // A failed open also yields nullopt, the same as a file naming nobody, so only the EXPECT above
  // tells the two apart.
  return gpkg ? merged_surveyors(**gpkg) : std::nullopt;
}

// In the fourth case nine values hold eight distinct names, A to H with A repeated; six are listed
// and 8 − 6 gives "and 2 more".
TEST(MergedSurveyors, EachOnceInMergeOrderAsAListIsShown) {
  struct Case {
    const char* name;
    std::vector<Json> layers;
    std::optional<std::string> expected;
  } cases[] = {
      {"one surveyor", {Json::array({"Ann", "Ann"})}, "Ann"},
      {"in the order the rows were appended, across layers",
       {Json::array({"Bo", "Ann", "Bo"}), Json::array({"Cy", "Ann"})},
       "Bo, Ann, Cy"},
      {"empty and missing names left out", {Json::array({"", nullptr, "Ann"})}, "Ann"},
      {"six shown, the rest counted",
       {Json::array({"A", "B", "C", "D", "E", "F", "G", "H", "A"})},
       "A, B, C, D, E, F and 2 more"},
      {"nobody named", {Json::array({"", nullptr})}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(surveyors_of(c.layers), c.expected) << c.name;
  // The same single name that gives "Ann" with qv_source present gives nothing once that column is
  // gone.
  EXPECT_EQ(surveyors_of({Json::array({"Ann"})}, false), std::nullopt) << "no merge's layer";
}

}  // namespace
}  // namespace ostramere
