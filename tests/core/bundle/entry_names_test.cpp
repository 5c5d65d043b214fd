/*
 * unique_entry_path turns a name into folder/name.ext, lower-cased and with spaces as dashes. When
 * that path is already in the TakenNames set, it appends -2, -3 and so on. The set holds full
 * paths, so a name clashes only within its folder. work_file_name flattens a path by replacing its
 * slash with a dash.
 */
#include "core/bundle/entry_names.h"

#include <gtest/gtest.h>

namespace ostramere::bundle {
namespace {

TEST(EntryNames, NumbersAClashFromTwoWithinItsFolderOnly) {
  TakenNames taken;
  EXPECT_EQ(unique_entry_path("basemaps", "Site", "mbtiles", taken), "basemaps/site.mbtiles");
  EXPECT_EQ(unique_entry_path("basemaps", "site", "mbtiles", taken), "basemaps/site-2.mbtiles");
  EXPECT_EQ(unique_entry_path("basemaps", "SITE", "mbtiles", taken), "basemaps/site-3.mbtiles");

  TakenNames forms;
  EXPECT_EQ(unique_entry_path("forms", "Site", "csv", forms), "forms/site.csv");
  EXPECT_EQ(unique_entry_path("forms", "Site", "csv", forms), "forms/site-2.csv");
  // "Site 2" gives site-2, already taken by the second Site, so it gets -2 in turn.
  EXPECT_EQ(unique_entry_path("forms", "Site 2", "csv", forms), "forms/site-2-2.csv");
  EXPECT_EQ(unique_entry_path("layers", "survey", "csv", forms), "layers/survey.csv");
  EXPECT_EQ(unique_entry_path("forms", "survey", "csv", forms), "forms/survey.csv");

  EXPECT_EQ(work_file_name("basemaps/site.mbtiles"), "basemaps-site.mbtiles");
}

}  // namespace
}  // namespace ostramere::bundle
