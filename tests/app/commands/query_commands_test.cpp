/*
 * Checks that vector_layer_tilejson refuses an unknown session id, even an empty one, with the
 * same message whatever table is named.
 */
#include <gtest/gtest.h>

#include "tests/support/harness_client.h"

namespace ostramere {
namespace {

using testing::call;

TEST(VectorLayerTileJson, UnknownSessionWhateverTheTable) {
  auto app = testing::make_app();
  for (const char* args : {R"({"id":"nope","table":"roads"})", R"({"id":"","table":""})"}) {
    auto r = call(app, "vector_layer_tilejson", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_EQ(r.body, "vector layers not open") << args;
  }
}

}  // namespace
}  // namespace ostramere
