#include "core/gdal/dataset_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// What the path door relies on: the neighbours GDAL finds by a dataset's
// name are listed once it is open, also the overview and mask it opens only
// when they are used, and members of a ".zip" carry the archive's path.
TEST(DatasetFiles, ListsTheNeighboursGdalReadsByItself) {
  ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
  testing::TempDir tmp;
  testing::GeoTiffSpec small;
  small.width = small.height = 8;
  testing::write_geotiff(tmp / "s.tif");
  testing::write_geotiff(tmp / "s.tif.ovr", small);
  testing::write_geotiff(tmp / "s.tif.msk");
  tmp.write("s.tif.aux.xml", R"(<PAMDataset><Metadata><MDI key="K">v</MDI></Metadata></PAMDataset>)");
  testing::GeoTiffSpec bare;
  bare.geotransform = std::nullopt;
  testing::write_geotiff(tmp / "w.tif", bare);
  tmp.write("w.tfw", "1\n0\n0\n-1\n0\n0\n");
  testing::write_geotiff(tmp / "alone.tif");
  testing::write_shapefile(tmp / "p.shp", false);
  std::vector<std::pair<std::string, std::string>> members;
  for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) {
    members.emplace_back(std::string("p") + ext, testing::read_all(tmp / (std::string("p") + ext)));
  }
  testing::write_zip(tmp / "p.zip", members);
  tmp.write("notes.txt", "no dataset");
  tmp.write("r.geojson", R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                         R"("geometry":{"type":"Point","coordinates":[1,2]}}]})");
  tmp.write("r.geojson.aux.xml", "<PAMDataset/>");

  const std::string t = tmp.path().string() + "/";
  const std::string zip = "/vsizip/" + t + "p.zip/";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"s.tif", {t + "s.tif", t + "s.tif.aux.xml", t + "s.tif.msk", t + "s.tif.ovr"}},
      {"w.tif", {t + "w.tfw", t + "w.tif"}},
      {"alone.tif", {t + "alone.tif"}},
      {"p.shp", {t + "p.dbf", t + "p.prj", t + "p.shp", t + "p.shx"}},
      {"p.zip", {zip + "p.dbf", zip + "p.prj", zip + "p.shp", zip + "p.shx"}},
      {"r.geojson", {t + "r.geojson"}},
      {"notes.txt", {}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(sorted(gdal_dataset_files(tmp / name)), expected) << name;
}

// GDAL looks for a satellite's metadata under names of its own while it
// lists a GeoTIFF's files; a pipe under such a name is no neighbour and does
// not hold the listing (the watchdog releases it when it does).
TEST(DatasetFiles, APipeUnderAMetadataNameHoldsNothing) {
  ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
  testing::TempDir tmp;
  testing::write_geotiff(tmp / "s.tif");
  for (const char* name : {"s_rpc.txt", "METADATA.DIM"}) ASSERT_EQ(::mkfifo((tmp / name).c_str(), 0600), 0);
  auto listed = std::async(std::launch::async, [&] { return gdal_dataset_files(tmp / "s.tif"); });
  if (listed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    for (const char* name : {"s_rpc.txt", "METADATA.DIM"}) {
      int fd = ::open((tmp / name).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    ADD_FAILURE() << "the listing opened a pipe";
  }
  EXPECT_EQ(listed.get(), std::vector<std::string>{(tmp / "s.tif").string()});
}

}  // namespace
}  // namespace ostramere
