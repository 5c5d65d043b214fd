/*
 * Tests that probe_gdal reports GDAL's state as a GdalStatus for a failed set-up, a bundle without
 * proj.db and the loaded bundle of this process. It also checks how build_info_value_in picks one
 * key out of GDAL's build-info text, and that the status's JSON keeps the record's field order.
 * The cases that need a loaded GDAL assert the set-up first.
 */
#include "core/gdal/gdal_probe.h"

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "core/json/json_write.h"
#include "tests/support/process.h"

namespace ostramere {
namespace {

TEST(GdalProbe, FailedSetUpReportsNotLoadedWithoutGdal) {
  const std::string why = "no GDAL bundle was given to this process (OSTRAMERE_GDAL_DIR, or the shell's bundle folder)";
  // GdalSetup is built positionally as bundle, error, bundled. With an error and no bundle, the
  // probe reports the error text as its location.
  GdalStatus s = probe_gdal(GdalSetup{std::nullopt, why, false});
  EXPECT_FALSE(s.available);
  EXPECT_EQ(s.version, "not loaded");
  EXPECT_EQ(s.location, why);
  EXPECT_FALSE(s.bundled);
  // With GDAL not loaded, every driver the probe looks for is listed as missing, in this order.
  EXPECT_EQ(s.missing_drivers, (std::vector<std::string>{"GTiff", "MBTiles", "WEBP", "PNG", "JPEG", "VRT"}));
  EXPECT_FALSE(s.mbtiles_driver || s.webp_driver || s.geos);
  EXPECT_EQ(s.proj_version, "");
  EXPECT_EQ(s.geos_version, "");
}

TEST(GdalProbe, LoadedGdalWithItsBundleIsAvailable) {
  GdalSetup setup = gdal_setup_for_process();
  ASSERT_TRUE(require_gdal(setup));
  GdalStatus s = probe_gdal(setup);
  EXPECT_TRUE(s.available);
  EXPECT_TRUE(s.version.starts_with("GDAL ")) << s.version;
  EXPECT_EQ(s.location, setup.bundle->string());
  EXPECT_TRUE(s.mbtiles_driver && s.webp_driver && s.geos);
  EXPECT_FALSE(s.proj_version.empty());
  EXPECT_FALSE(s.geos_version.empty());
}

TEST(GdalProbe, BundleWithoutProjDbIsNotAvailable) {
  ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
  testing::TempDir dir;
  // An empty temporary folder serves as the bundle. The drivers are still found, but without
  // proj.db the status is not available and the location says why.
  GdalStatus s = probe_gdal(GdalSetup{dir.path(), std::nullopt, true});
  EXPECT_FALSE(s.available);
  EXPECT_EQ(s.location, dir.path().string() + " (proj.db missing)");
  EXPECT_TRUE(s.mbtiles_driver && s.webp_driver);

  // With neither a bundle nor an error, the location falls back to a fixed text.
  GdalStatus none = probe_gdal(GdalSetup{std::nullopt, std::nullopt, false});
  EXPECT_FALSE(none.available);
  EXPECT_EQ(none.location, "no GDAL bundle");
}

TEST(GdalProbe, BuildInfoValues) {
  // The text mixes \r\n and \n line ends and holds an empty value, a padded value and a repeated
  // key. The value is trimmed, the first GEOS_VERSION wins, and a key matches only whole, so
  // "PROJ" finds nothing.
  const std::string info =
      "PAM_ENABLED=YES\r\nPROJ_BUILD_VERSION=9.1.1\nPROJ_RUNTIME_VERSION=\nGEOS_VERSION=  3.11.1-CAPI-1.17.1 \r\n"
      "GEOS_VERSION=second\nCURL_ENABLED=YES";
  struct Case {
    const char* key;
    const char* value;
  };
  for (auto [key, value] : {Case{"PROJ_BUILD_VERSION", "9.1.1"}, Case{"PROJ_RUNTIME_VERSION", ""},
                            Case{"GEOS_VERSION", "3.11.1-CAPI-1.17.1"}, Case{"PAM_ENABLED", "YES"},
                            Case{"CURL_ENABLED", "YES"}, Case{"PROJ", ""}, Case{"MISSING", ""}}) {
    EXPECT_EQ(build_info_value_in(info, key), value) << key;
  }
}

TEST(GdalProbe, JsonKeepsTheRecordOrder) {
  // Aggregate initialisation follows the record's field order, and the pretty JSON must list the
  // keys in that same order with two-space indentation.
  GdalStatus s{true, "GDAL 3.6.2", "/opt/bundle", true, true, true, {}, true, "9.1.1", "3.11.1"};
  EXPECT_EQ(json::write_pretty(json::to_value(s)),
            "{\n  \"available\": true,\n  \"version\": \"GDAL 3.6.2\",\n  \"location\": \"/opt/bundle\",\n"
            "  \"bundled\": true,\n  \"mbtiles_driver\": true,\n  \"webp_driver\": true,\n"
            "  \"missing_drivers\": [],\n  \"geos\": true,\n  \"proj_version\": \"9.1.1\",\n"
            "  \"geos_version\": \"3.11.1\"\n}");
}

}  // namespace
}  // namespace ostramere
