/*
 * Tests count_media, which totals photos and videos across a survey GeoPackage. The totals take in
 * the dedicated photos table, the media fields of registered layers with their count columns or
 * child tables, and set values. Each fixture is written to a temporary file, opened as a survey,
 * and then counted, and the totals are compared with expected (photos, videos) pairs.
 */
#include "core/survey/survey_registry.h"
#include "core/survey/media_count.h"

#include <gtest/gtest.h>

#include "core/gpkg/gpkg.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere {

using testing::FixtureLayer;
using testing::FixtureMedia;
using testing::GpkgSpec;
using testing::TempDir;

namespace {
// The count runs while the temporary directory still exists; only the finished totals are
// returned.
Result<MediaCounts> counts_of(const GpkgSpec& spec) {
  TempDir tmp;
  testing::write_gpkg(tmp / "s.gpkg", spec);
  auto gpkg = open_survey_gpkg(tmp / "s.gpkg", "survey", false);
  EXPECT_TRUE(gpkg) << gpkg.error().text();
  return count_media(**gpkg);
}
// Builds a layer named table with the given number of rows and one media field.
FixtureLayer layer_with(std::string table, FixtureMedia media, int rows) {
  FixtureLayer l;
  l.table = std::move(table);
  l.rows = rows;
  l.media = {std::move(media)};
  return l;
}
}  // namespace

// With counted on 3 rows, the two set photos give 3 plus 1 for the NULL count, so 4, and the unset
// row's 5 is ignored. The child fixture gives 4, not its count of 9. Adding walks gives videos 2 +
// 1 = 3 and photos 4 + 2 table rows = 6. A negative count adds nothing, and so does a layer with
// no geometry type.
TEST(MediaCount, AddsTablesChildTablesCountColumnsAndSetValues) {
  using V = std::vector<std::pair<bool, std::optional<std::int64_t>>>;
  // A count column: the sum over set photos, a NULL count counting 1.
  FixtureMedia counted{"photo", "photo", true, false, false, std::nullopt, V{{true, 3}, {true, std::nullopt}, {false, 5}}};
  // A child table counts its rows whatever the count column says.
  FixtureMedia child{"photo", "photo", true, false, false, 4, V{{true, 9}}};
  FixtureMedia video{"clip", "video", true, false, false, std::nullopt, V{{true, 2}, {true, 1}}};
  FixtureMedia negative{"photo", "photo", true, false, false, std::nullopt, V{{true, -3}}};
  FixtureLayer no_geometry = layer_with("notes", {"photo", "photo", true, false, false, 7, V{{true, 1}}}, 1);
  no_geometry.geometry_type.reset();

  // layers, photos table rows, expected (photos, videos)
  const std::vector<std::tuple<std::vector<FixtureLayer>, int, MediaCounts>> cases = {
      {{}, 12, {12, 0}},
      {{layer_with("trees", counted, 3)}, 0, {4, 0}},
      {{layer_with("trees", child, 1)}, 0, {4, 0}},
      {{layer_with("trees", counted, 3), layer_with("walks", video, 2)}, 2, {6, 3}},
      {{layer_with("trees", negative, 1)}, 0, {0, 0}},
      {{no_geometry}, 0, {0, 0}},
  };
  for (const auto& [layers, photos, expected] : cases) {
    GpkgSpec spec;
    spec.layers = layers;
    spec.photos = photos;
    auto counts = counts_of(spec);
    ASSERT_TRUE(counts) << counts.error().text();
    EXPECT_EQ(*counts, expected) << layers.size() << " layers";
  }
}

// A count column holding the text "1.5" fails the whole count with a database error, instead of
// being rounded or skipped.
TEST(MediaCount, ACountThatIsNotAnIntegerFails) {
  TempDir tmp;
  {
    // The builder is scoped so it is destroyed before the file is opened for counting.
    testing::GpkgBuilder b(tmp / "s.gpkg");
    testing::TableSpec t;
    t.name = "trees";
    t.columns = {{"photo", "TEXT"}, {"photo_count", "TEXT"}};
    b.add_table(t);
    b.add_feature("trees", testing::point(1, 1), {std::string("photos/a.jpg"), std::string("1.5")});
    b.add_registry_row("trees", "Trees", "POINT", R"({"fields":[{"id":"photo","type":"P"}]})");
  }
  auto gpkg = open_survey_gpkg(tmp / "s.gpkg", "survey", false);
  ASSERT_TRUE(gpkg);
  auto counts = count_media(**gpkg);
  ASSERT_FALSE(counts);
  EXPECT_TRUE(counts.error().text().starts_with("Database error: ")) << counts.error().text();
}

}  // namespace ostramere
