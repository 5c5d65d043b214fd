/*
 * Checks the CRS and file-inspection commands through the app's dispatcher, each against files
 * written into a fresh temp folder. The app refuses any path outside a folder granted with
 * allow_dir, so every test grants a folder first, except the one that checks the refusal. The
 * zipped-VRT test runs each call on a worker thread with a time limit, because a call that opened
 * a FIFO would block until the test opens the pipe's write end. Answers are compared as exact text
 * or as parsed JSON, down to the order of keys.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::TempDir;

// json::write escapes the path, so a quote or a backslash in it still gives valid JSON: /tmp/a"b
// becomes {"path":"/tmp/a\"b"}.
std::string path_args(const fs::path& p) { return R"({"path":)" + json::write(Json(p.string())) + "}"; }

struct InspectCommands : ::testing::Test {
  TempDir tmp;
  App app = testing::make_app();
};

TEST_F(InspectCommands, CrsInfo) {
  struct Case {
    std::string args;
    bool ok;
    std::string body;
  };
  // The input is trimmed before lookup, as the first answer shows. Blank input gets a hint, and
  // text that GDAL cannot read comes back with GDAL's own error.
  for (const auto& c : {
           Case{R"({"input":"  EPSG:4326 "})", true,
                R"({"input":"EPSG:4326","name":"WGS 84","code":"EPSG:4326","units":"degree","geographic":true})"},
           Case{R"({"input":"   "})", false, "Type a CRS: an EPSG code such as EPSG:28992, or a WKT"},
           Case{R"({"input":"nonsense"})", false,
                "Not a coordinate system GDAL knows: OGR method 'OSRSetFromUserInput' returned error: '5'"},
       }) {
    auto r = call(app, "crs_info", c.args);
    EXPECT_EQ(r.ok, c.ok) << c.args;
    EXPECT_EQ(r.body, c.body);
  }
}

// No folder is granted in this test, so all three commands must refuse the file by its full path.
TEST_F(InspectCommands, PathsMustBeChosenFirst) {
  auto tif = testing::write_geotiff(tmp / "r.tif");
  for (const char* command : {"inspect_raster", "inspect_vector", "inspect_file"}) {
    auto r = call(app, command, path_args(tif));
    EXPECT_FALSE(r.ok) << command;
    EXPECT_EQ(r.body, tif.string() + " was not chosen through a dialog; Ostramere only opens and writes what you picked");
  }
}

// A zipped VRT is opened through /vsizip/; what it names outside the archive
// must be granted like any file, and nothing is opened before the check: a
// FIFO that was opened would hold the call until the watchdog writes to it.
TEST_F(InspectCommands, AZippedVirtualDatasetReadsOnlyWhatWasPicked) {
  // Only picked is granted. x.tif lies beside it in the temp folder, outside the grant, and the
  // FIFO lies inside it.
  const fs::path picked = tmp / "picked";
  fs::create_directories(picked);
  allow_dir(app->state, picked, Grant::Read);
  testing::write_geotiff(tmp / "x.tif");
  const fs::path pipe = picked / "pipe.tif";
  // Opening a FIFO for reading blocks until a writer opens it, so a command that followed the VRT
  // to it would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // relativeToVRT 1 makes GDAL resolve the source against the VRT's own folder, so ../x.tif inside
  // the ZIP names a file beside the archive.
  auto vrt = [](const std::string& source, bool relative) {
    return R"(<VRTDataset rasterXSize="16" rasterYSize="16"><VRTRasterBand dataType="Byte" band="1"><SimpleSource>)"
           R"(<SourceFilename relativeToVRT=")" +
           std::string(relative ? "1" : "0") + R"(">)" + source +
           R"(</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>)";
  };
  struct Case {
    std::string source;
    bool relative;
    std::string reason;
  };
  const std::string not_picked = ", which was not chosen through a dialog; a virtual dataset may only read files you picked";
  int n = 0;
  // The FIFO lies inside the granted folder, yet it is expected to be refused with the same
  // not-picked reason.
  for (const auto& c : {Case{"/etc/passwd", false, not_picked},
                        Case{"../x.tif", true,
                             ", which lies outside its archive; a virtual dataset in an archive may only read files "
                             "inside it or files you picked"},
                        Case{pipe.string(), false, not_picked}}) {
    // Each case gets its own ZIP, map0.zip to map2.zip, inside the granted folder, so the archive
    // itself is allowed.
    const fs::path zip = testing::write_zip(picked / ("map" + std::to_string(n++) + ".zip"), {{"map.vrt", vrt(c.source, c.relative)}});
    for (const char* command : {"inspect_raster", "inspect_file", "open_raster"}) {
      auto answer = std::async(std::launch::async, [&] { return call(app, command, path_args(zip)); });
      // After the time limit, opening the write end with O_NONBLOCK succeeds only if a reader has
      // the FIFO open. Opening and closing it gives that reader end of file, so get below returns
      // instead of blocking the test.
      if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        ADD_FAILURE() << command << " opened what " << c.source << " named";
      }
      auto r = answer.get();
      EXPECT_FALSE(r.ok) << command << " " << c.source;
      // The error names the ZIP and the source exactly as the VRT wrote it.
      EXPECT_EQ(r.body, zip.string() + " reads " + c.source + c.reason) << command;
    }
  }
}

TEST_F(InspectCommands, InspectRasterAndVector) {
  allow_dir(app->state, tmp.path(), Grant::Read);
  testing::GeoTiffSpec spec;
  // Without an EPSG code the raster has no CRS, so its CRS name reads Unknown and it has no WGS 84
  // bounds.
  spec.epsg = std::nullopt;
  auto tif = testing::write_geotiff(tmp / "plain.tif", spec);
  auto raster = call(app, "inspect_raster", path_args(tif));
  ASSERT_TRUE(raster.ok) << raster.body;
  auto j = Json::parse(raster.body);
  EXPECT_EQ(j["path"], tif.string());
  EXPECT_EQ(j["crs_name"], "Unknown");
  EXPECT_TRUE(j["bounds_wgs84"].is_null());
  EXPECT_EQ(j["native_zoom"], 16);

  auto geojson = testing::write_geojson(tmp / "p.geojson");
  EXPECT_EQ(call(app, "inspect_raster", path_args(geojson)).body, "The file has no raster bands");

  auto csv = testing::write_lonlat_csv(tmp / "points.csv");
  auto vector = call(app, "inspect_vector", path_args(csv));
  ASSERT_TRUE(vector.ok) << vector.body;
  auto v = Json::parse(vector.body);
  EXPECT_EQ(v["path"], csv.string());
  EXPECT_EQ(v["driver"], "CSV");
  EXPECT_EQ(v["layers"][0]["geometry_type"], "Point");

  auto missing = tmp / "gone.gpkg";
  auto r = call(app, "inspect_vector", path_args(missing));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "File not found: " + missing.string());
}

// A sound KMZ passes the ZIP door and is described as GDAL reads it whole;
// the answer names the picked file and its size.
TEST_F(InspectCommands, InspectVectorReadsASoundKmz) {
  allow_dir(app->state, tmp.path(), Grant::Read);
  auto kmz = testing::write_zip(tmp / "places.kmz", {{"doc.kml", testing::kml_document("here")}});
  auto r = call(app, "inspect_vector", path_args(kmz));
  ASSERT_TRUE(r.ok) << r.body;
  auto j = Json::parse(r.body);
  EXPECT_EQ(j["path"], kmz.string());
  // LIBKML reads the KMZ whole. file_size is the size of the ZIP on disk, not of the KML inside
  // it.
  EXPECT_EQ(j["driver"], "LIBKML");
  EXPECT_EQ(j["file_size"], fs::file_size(kmz));
  ASSERT_EQ(j["layers"].size(), 1u);
  EXPECT_EQ(j["layers"][0]["feature_count"], 1);
}

TEST_F(InspectCommands, InspectFileAnswersEveryKeyInOrder) {
  allow_dir(app->state, tmp.path(), Grant::Read);
  auto shp = testing::write_shapefile(tmp / "roads.shp", true);
  auto r = call(app, "inspect_file", path_args(shp));
  ASSERT_TRUE(r.ok) << r.body;
  auto j = Json::parse(r.body);
  std::vector<std::string> keys;
  // The expected keys are not in alphabetical order, so this holds only if the parsed object keeps
  // its keys in the order the answer wrote them.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "folder", "file_size", "modified_ms", "kind", "driver",
                                            "driver_long", "sidecars", "raster", "vector", "warnings"}));
  EXPECT_EQ(j["kind"], "vector");
  EXPECT_TRUE(j["raster"].is_null());
  std::vector<std::string> layer_keys;
  const auto& layer = j["vector"]["layers"][0];
  for (auto it = layer.begin(); it != layer.end(); ++it) layer_keys.push_back(it.key());
  EXPECT_EQ(layer_keys, (std::vector<std::string>{"name", "geometry_type", "feature_count", "crs_name", "crs_code",
                                                  "crs_units", "fid_column", "bounds_native", "bounds_wgs84", "fields",
                                                  "spatial_index"}));
  EXPECT_EQ(layer["spatial_index"], true);

  auto junk = tmp.write("junk.dat", "nothing");
  auto bad = call(app, "inspect_file", path_args(junk));
  EXPECT_FALSE(bad.ok);
  // Only the start of the message is fixed.
  EXPECT_TRUE(bad.body.starts_with("Not a file Ostramere can read: vector: ")) << bad.body;
  EXPECT_EQ(call(app, "inspect_file", path_args(tmp / "gone.tif")).body, "File not found: " + (tmp / "gone.tif").string());
}

}  // namespace
}  // namespace ostramere
