/*
 * Checks convert_file, whose arguments sit under request with job id c1, and the convert:progress
 * events it emits. ConvertCommands installs a RecordedEvents sink as the app's event target before
 * any test runs, so each test can compare the raw event payloads. The tests cover a successful
 * conversion, failures on very long output paths, and refusals that must emit no events and write
 * nothing.
 */
#include <mutex>

#include <gtest/gtest.h>

#include "app/ipc/events.h"
#include "app/services/paths.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;

using Recorded = testing::RecordedEvents;

std::string request_args(const Json& request) {
  return json::write(Json{{"jobId", "c1"}, {"request", request}});
}

struct ConvertCommands : ::testing::Test {
  testing::TempDir tmp;
  std::shared_ptr<Recorded> events = std::make_shared<Recorded>();
  // The lambda runs during member initialisation, after events is constructed, so the app is
  // created with the recorder already attached.
  App app = [this] {
    App a = testing::make_app();
    a->events = events;
    return a;
  }();
};

TEST_F(ConvertCommands, ConvertsAChosenFileAndReportsEachPhase) {
  auto tif = testing::write_geotiff(tmp / "in.tif");
  allow_file(app->state, tif, Grant::Read);
  allow_dir(app->state, tmp / "out");
  fs::create_directory(tmp / "out");
  const std::string png = (tmp / "out/in.png").string();
  auto r = call(app, "convert_file", request_args({{"input", tif.string()}, {"output", png}, {"format", "PNG"}}));
  ASSERT_TRUE(r.ok) << r.body;
  auto j = Json::parse(r.body);
  EXPECT_EQ(j["output"], png);
  // The GeoTIFF written with no spec is 16 by 16, and a raster output reports no vector layers.
  EXPECT_EQ(j["raster"], Json::array({16, 16}));
  EXPECT_TRUE(j["layers"].empty());
  ASSERT_FALSE(events->payloads.empty());
  // The payload text is compared exactly: the event name, then job id, phase and percent in that
  // key order.
  EXPECT_EQ(events->payloads.front(), R"(convert:progress {"job_id":"c1","phase":"inspect","percent":0})");
  EXPECT_EQ(events->payloads.back(), R"(convert:progress {"job_id":"c1","phase":"done","percent":100})");
}

// A failure names the output the user chose, never the hidden folder it is
// staged in. Paths near the system's limit make GDAL (or the staging) fail
// with a message that names the file it tried to write.
TEST_F(ConvertCommands, AFailedWriteNamesTheChosenOutputNotItsStaging) {
  auto tif = testing::write_geotiff(tmp / "in.tif");
  allow_file(app->state, tif, Grant::Read);
  struct Case {
    std::size_t path_length;  // of the output's folder and name together
    std::size_t name_length;
  } cases[] = {{4000, 200}, {4080, 100}};
  for (const auto& c : cases) {
    fs::path deep = tmp / "deep";
    while (deep.string().size() + 212 + c.name_length < c.path_length) deep /= std::string(200, 'd');
    // Pads the folder path to path_length - name_length - 1 characters, so with the slash and the
    // name the output path is exactly path_length long, for example 4000 with a 200-character
    // name.
    deep /= std::string(c.path_length - c.name_length - deep.string().size() - 2, 'e');
    ASSERT_TRUE(fs::create_directories(deep));
    // deep is granted, so the failure comes from the write itself and not from the grant check.
    allow_dir(app->state, deep);
    const fs::path out = deep / (std::string(c.name_length - 4, 'o') + ".tif");
    auto r = call(app, "convert_file",
                  request_args({{"input", tif.string()}, {"output", out.string()}, {"format", "GTiff"}}));
    ASSERT_FALSE(r.ok) << c.path_length;
    EXPECT_NE(r.body.find(deep.string()), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find(".ostramere"), std::string::npos) << r.body;
    // Nothing, staged or final, is left in the chosen folder.
    EXPECT_TRUE(fs::is_empty(deep));
    // Removed after each case so that create_directories returns true for the next, fresh path.
    fs::remove_all(tmp / "deep");
  }
}

TEST_F(ConvertCommands, RefusedRequests) {
  auto gpkg = testing::write_gpkg(tmp / "in.gpkg", {{"Wells"}});
  allow_file(app->state, gpkg, Grant::Read);
  // Only writing out.kml is granted; the first refusal shows the grant check applies to the file
  // actually written.
  allow_file(app->state, tmp / "out.kml");
  struct Case {
    Json request;
    std::string body;
  } cases[] = {
      // Writing out.kml was granted; the KMZ it would be packed into was not.
      {{{"input", gpkg.string()}, {"output", (tmp / "out.kml").string()}, {"format", "KMZ"}},
       (tmp / "out.kmz").string() + " was not chosen through a dialog; Ostramere only opens and writes what you picked"},
      {{{"input", gpkg.string()}, {"output", (tmp / "out.kml").string()}, {"format", "kml"}},
       "Unknown output format kml"},
  };
  for (const auto& c : cases) {
    auto r = call(app, "convert_file", request_args(c.request));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, c.body);
  }
  // With format absent the arguments fail to parse, and the message names the missing field.
  auto missing = call(app, "convert_file", request_args({{"input", gpkg.string()}, {"output", "x"}}));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.body.find("missing field `format`"), std::string::npos) << missing.body;
  // No refused request emitted a progress event or left the KMZ behind.
  EXPECT_TRUE(events->payloads.empty());
  EXPECT_FALSE(fs::exists(tmp / "out.kmz"));
}

}  // namespace
}  // namespace ostramere
