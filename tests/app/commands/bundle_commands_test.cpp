/*
 * Covers the bundle commands against a ZIP holding a manifest and one CSV layer, with the cache
 * redirected into the temporary folder. args() builds the path and an optional entry, and
 * write_bundle writes the ZIP. The tests show that ungranted paths are refused, that entry names
 * are checked before the file, and that a ZIP without a manifest is rejected. They also show that
 * extraction lands in a per-bundle folder under the cache, granted read-write, reused for an
 * unchanged bundle and replaced when the bundle changes.
 */
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "tests/support/archive_builder.h"
#include "tests/support/harness_client.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;

struct BundleCommandsTest : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  fs::path cache;
  void SetUp() override {
    cache = tmp / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
  static std::string args(const fs::path& path, std::optional<std::string> entry = std::nullopt) {
    Json a = Json::object();
    a["path"] = path.string();
    if (entry) a["entry"] = *entry;
    return json::write(a);
  }
  fs::path write_bundle(const std::string& name, const std::string& trees) {
    return tmp.write(name, testing::raw_zip({{"manifest.json", R"({"format":"ketlo-bundle","version":1})"},
                                             {"layers/trees.csv", trees, true}}));
  }
};

TEST_F(BundleCommandsTest, CommandsAnswerOnlyForChosenBundles) {
  const fs::path path = write_bundle("My Trees (2026).zip", "id,T,Id");
  // Both commands refuse the bundle until its folder is granted.
  for (const char* name : {"inspect_bundle", "verify_bundle"}) {
    EXPECT_EQ(call(app, name, args(path)).body,
              path.string() + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
  }
  allow_dir(app->state, tmp.path(), Grant::Read);
  auto inspected = call(app, "inspect_bundle", args(path));
  ASSERT_TRUE(inspected.ok) << inspected.body;
  Json j = Json::parse(inspected.body);
  EXPECT_EQ(j["path"], path.string());
  EXPECT_EQ(j["manifest"]["format"], "ketlo-bundle");
  EXPECT_EQ(call(app, "verify_bundle", args(path)).body, R"({"checked":0,"mismatch":null,"ok":true})");
  EXPECT_EQ(call(app, "read_bundle_text", args(path, "layers/trees.csv")).body, R"("id,T,Id")");
  // The entry name is refused first, even though absent.zip is neither granted nor present.
  EXPECT_EQ(call(app, "read_bundle_text", args(tmp / "absent.zip", "../x")).body, "Entry name \"../x\" is not allowed");

  // The interface tells a survey archive by this text.
  const fs::path archive = tmp.write("survey.ketlo", testing::raw_zip({{"survey.gpkg", "x"}}));
  EXPECT_EQ(call(app, "inspect_bundle", args(archive)).body, "Not a Ketlo bundle: no manifest.json inside");
}

TEST_F(BundleCommandsTest, ExtractionGoesToTheBundlesOwnAllowedFolder) {
  const fs::path path = write_bundle("My Trees (2026).zip", "id,T,Id\nh,N,Height");
  allow_dir(app->state, tmp.path(), Grant::Read);
  auto first = call(app, "extract_bundle_entry", args(path, "layers/trees.csv"));
  ASSERT_TRUE(first.ok) << first.body;
  const std::string written = Json::parse(first.body);
  const std::string bundles = (cache / "org.ostramere.desktop" / "bundles").string();
  std::smatch m;
  // The folder name keeps only the letters and digits of the bundle name, so "My Trees (2026)"
  // becomes "MyTrees2026". Sixteen hex digits follow, and the entry's path is kept beneath the
  // folder.
  ASSERT_TRUE(std::regex_match(written, m, std::regex(bundles + "/MyTrees2026-[0-9a-f]{16}/layers/trees\\.csv")))
      << written;
  EXPECT_EQ(testing::read_all(written), "id,T,Id\nh,N,Height");
  EXPECT_TRUE(is_allowed(app->state, written, Grant::ReadWrite));
  // Extracting from an unchanged bundle again returns the same file.
  EXPECT_EQ(call(app, "extract_bundle_entry", args(path, "layers/trees.csv")).body, first.body);

  // A changed bundle gets a fresh folder.
  write_bundle("My Trees (2026).zip", "id,T,Id\nh,N,Height\nw,N,Width");
  // The write time is pushed 5 seconds later, so the bundle differs in write time as well as in
  // content.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  auto changed = call(app, "extract_bundle_entry", args(path, "layers/trees.csv"));
  ASSERT_TRUE(changed.ok) << changed.body;
  EXPECT_NE(changed.body, first.body);

  // The folder is allowed even when the entry name is then refused.
  const fs::path other = write_bundle("other.zip", "x");
  EXPECT_EQ(call(app, "extract_bundle_entry", args(other, "/x")).body, "Entry name \"/x\" is not allowed");
  App fresh = testing::make_app();
  allow_dir(fresh->state, tmp.path(), Grant::Read);
  // A separate app extracts from the same bundle into the same folder. The first app already
  // allows that folder, so the grant came from the call above, whose entry name was refused.
  auto elsewhere = call(fresh, "extract_bundle_entry", args(other, "layers/trees.csv"));
  ASSERT_TRUE(elsewhere.ok) << elsewhere.body;
  EXPECT_TRUE(is_allowed(app->state, Json::parse(elsewhere.body).get<std::string>(), Grant::ReadWrite));
}

}  // namespace
}  // namespace ostramere
