/*
 * Checks how deserialize_build_plan turns JSON text into a build plan. An object with only the
 * required keys fills every other member with its default. Unknown keys and their values are
 * skipped, and a repeated key keeps its last value. A top-level JSON array is read by position
 * instead. The second test pairs bad inputs with the exact error text each must give.
 */
#include "core/bundle/build_plan.h"

#include <gtest/gtest.h>

namespace ostramere::bundle {
namespace {

TEST(BuildPlan, ReadsWithDefaultsAndSkipsUnknownKeys) {
  // Besides the required out_path and title, this text carries unknown keys (note, x) with values
  // of several shapes, explicit nulls for optional members, and out_path twice, so one read
  // exercises skipping, null-as-absent and duplicates together.
  auto plan = deserialize_build_plan(R"({"out_path":"a.ketlo","title":"T","note":1,"out_path":"b.ketlo",
    "min_app_version":null,"view":{"center":null,"x":[]},
    "basemaps":[{"source_path":"s.mbtiles","name":"S","convert":null,"note":{}}],
    "online_basemaps":[{"name":"O","url_template":"https://t/{z}/{x}/{y}.png"}],
    "datasets":[{"session_id":"v","table":"t","name":"D","style":{"color":4278190080,"show_fill":true}}],
    "geofences":[{"name":"G"}]})");
  // On failure, error() holds the message text, so it is streamed to show why the read failed.
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->out_path, "b.ketlo");  // a repeated key counts with its last value
  // generator was absent, so it becomes an empty string; description, min_app_version and cutline
  // are optional and stay unset.
  EXPECT_EQ(plan->generator, "");
  EXPECT_FALSE(plan->description);
  EXPECT_FALSE(plan->min_app_version);
  EXPECT_FALSE(plan->cutline);
  // view was given as an object, so it is set even though its one known key, center, was null and
  // the unknown x was skipped.
  ASSERT_TRUE(plan->view);
  EXPECT_FALSE(plan->view->center);
  // Defaults inside list records: a basemap's opacity is 1.0, and convert given as null stays
  // unset; an online basemap gets zooms 0 to 18 and tms off.
  EXPECT_EQ(plan->basemaps[0].opacity, 1.0);
  EXPECT_FALSE(plan->basemaps[0].convert);
  EXPECT_EQ(plan->online_basemaps[0].max_zoom, 18);
  EXPECT_EQ(plan->online_basemaps[0].min_zoom, 0);
  EXPECT_FALSE(plan->online_basemaps[0].tms);
  // This color is above the signed 32-bit range and must come back unchanged.
  EXPECT_EQ(plan->datasets[0].style.color, 4278190080);
  EXPECT_FALSE(plan->geofences[0].features);
  EXPECT_FALSE(plan->geofences[0].from);

  // An array is read by position: the two elements fill out_path and title, and every later member
  // takes its default, so layers is empty.
  auto array = deserialize_build_plan(R"(["a.ketlo","T"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->title, "T");
  EXPECT_TRUE(array->layers.empty());
}

TEST(BuildPlan, FirstFailureInByteOrderIsTheOneText) {
  const struct {
    std::string plan, error;
  } cases[] = {
      {R"(["x"])", "invalid length 1, expected struct BuildPlan with 16 elements"},
      {R"({"out_path":"x"})", "missing field `title`"},
      {R"({"title":"t"})", "missing field `out_path`"},
      {R"({"out_path":"x","title":"t","basemaps":null})", "invalid type: null, expected a sequence"},
      {R"({"title":5,"basemaps":null,"out_path":"x"})", "invalid type: null, expected a sequence"},
      {R"({"out_path":"x","title":"t","generator":null})", "invalid type: null, expected a string"},
      {R"({"out_path":"x","title":"t","view":{"center":[1]}})",
       "invalid length 1, expected an array of length 2"},
      {R"({"out_path":"x","title":"t","basemaps":[{"source_path":"s","name":"n","order":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"out_path":"x","title":"t","basemaps":[{"source_path":"s","name":"n","order":2.0}]})",
       "invalid type: floating point `2.0`, expected u32"},
      {R"({"out_path":"x","title":"t","geofences":[{"name":"g","from":{"session_id":"v","table":"t","radius":"5"}}]})",
       "invalid type: string \"5\", expected f64"},
      {R"({"out_path":"x","title":"t","layers":[{"definition":{"name":"n","table_slug":"s"}}]})",
       "missing field `geometry`"},
      {R"(5)", "invalid type: integer `5`, expected struct BuildPlan"},
  };
  // Each case must fail with exactly this text. The two null-basemaps cases give the same message
  // whether basemaps comes before or after out_path, even with title holding an integer. The first
  // case shows the array form needs 16 elements.
  for (const auto& c : cases) {
    auto plan = deserialize_build_plan(c.plan);
    ASSERT_FALSE(plan) << c.plan;
    EXPECT_EQ(plan.error(), c.error) << c.plan;
  }
}

}  // namespace
}  // namespace ostramere::bundle
