/*
 * Tests that Registry entries stay alive while held, and which level the log filter chooses for a
 * target.
 */
#include "app/services/state.h"

#include <gtest/gtest.h>

#include "core/base/log.h"

namespace ostramere {

struct Thing {
  int n;
};

// get hands out shared ownership, so an entry replaced by insert or dropped by remove lives on in
// the handle.
TEST(Registry, HandlesOutliveTheirEntries) {
  Registry<Thing> r;
  r.insert("a", std::make_shared<Thing>(Thing{1}));
  auto held = r.get("a");
  r.insert("a", std::make_shared<Thing>(Thing{2}));  // replaced while held
  EXPECT_EQ(held->n, 1);
  EXPECT_EQ(r.get("a")->n, 2);
  EXPECT_EQ(r.get("A"), nullptr);  // ids are exact byte strings
  r.remove("a");
  r.remove("a");  // twice: nothing happens
  EXPECT_EQ(r.get("a"), nullptr);
  EXPECT_EQ(held->n, 1);
}

TEST(LogFilter, LongestMatchingDirectiveWins) {
  using spdlog::level::level_enum;
  // Of the directives whose target is a prefix, the longest wins. ostramere_core::gdal falls to
  // ostramere_core=warn. A filter with no default level, or an empty one, gives off.
  const std::vector<std::tuple<std::string, std::string, level_enum>> cases = {
      {"info", "ostramere_core::gpkg", spdlog::level::info},
      {"info,ostramere_core::gpkg=debug", "ostramere_core::gpkg", spdlog::level::debug},
      {"info,ostramere_core=warn,ostramere_core::gpkg=trace", "ostramere_core::gdal", spdlog::level::warn},
      {"ostramere_core::gpkg=debug", "ostramere_lib::commands::system", spdlog::level::off},
      {"warn,ostramere_core=loud", "ostramere_core::gpkg", spdlog::level::warn},  // bad directive skipped
      {"", "x", spdlog::level::off},
  };
  for (const auto& [filter, target, level] : cases) EXPECT_EQ(log::level_for(filter, target), level) << filter;
}

}  // namespace ostramere
