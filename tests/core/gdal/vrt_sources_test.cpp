/*
 * Tests the checks made before GDAL opens a user's file. check_vrt_sources reads a virtual dataset
 * and refuses it with a message naming a source the supplied predicate will not allow; the dataset
 * may be a plain VRT, a file whose content is a VRT, or VRT members of a zip archive.
 * refuse_special_neighbours refuses a path when a pipe, socket or device lies inside it or beside
 * it. Each test writes its files into a temporary folder, makes FIFOs with mkfifo, and lets only
 * regular files under picked/ be read.
 */
#include "core/gdal/vrt_sources.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/archive_builder.h"

#include "tests/support/gdal_fixtures.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// relativeToVRT 1 resolves the source against the VRT's folder. With 0 the source is taken as
// written, so a relative path then depends on the working folder.
std::string raster_vrt(const std::string& source, bool relative) {
  return R"(<VRTDataset rasterXSize="16" rasterYSize="16"><VRTRasterBand dataType="Byte" band="1"><SimpleSource>)"
         R"(<SourceFilename relativeToVRT=")" +
         std::string(relative ? "1" : "0") + R"(">)" + source +
         R"(</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>)";
}

std::string vector_vrt(const std::string& source) {
  return R"(<OGRVRTDataSource><OGRVRTLayer name="x"><SrcDataSource>)" + source +
         R"(</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>)";
}

// Only files in "picked/" may be read; the FIFO is there too, and refused
// for what it is (it would hang whoever opened it).
TEST(VrtSources, EverySourceMustBeReadableByTheUser) {
  TempDir tmp;
  const fs::path picked = tmp / "picked";
  fs::create_directories(picked);
  testing::write_geotiff(picked / "ok.tif");
  testing::write_geotiff(tmp / "x.tif");
  ASSERT_EQ(::mkfifo((picked / "pipe.tif").c_str(), 0600), 0);
  // lexically_normal folds .. away before the prefix test, and the trailing slash keeps a sibling
  // such as picked2/ from matching. is_regular_file with an error code answers false for a missing
  // path instead of throwing, and a FIFO is never a regular file.
  auto may_read = [&](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && p.lexically_normal().string().starts_with(picked.string() + "/");
  };
  // inner.vrt is itself allowed but reads /etc/passwd, so the nested case must report the inner
  // source and not inner.vrt.
  tmp.write("picked/inner.vrt", raster_vrt("/etc/passwd", false));
  struct Case {
    std::string name;
    std::string text;
    std::string reads;  // the refused source; empty when the VRT passes
  };
  const std::string not_picked = ", which was not chosen through a dialog; a virtual dataset may only read files you picked";
  for (const auto& c : {
           Case{"a picked source", raster_vrt("ok.tif", true), ""},
           Case{"a picked source by its full path", raster_vrt((picked / "ok.tif").string(), false), ""},
           Case{"a system file", raster_vrt("/etc/passwd", false), "/etc/passwd"},
           Case{"a device", raster_vrt("/dev/zero", false), "/dev/zero"},
           Case{"a file beside the folder", raster_vrt("../x.tif", true), "../x.tif"},
           Case{"a relative path read from the working folder", raster_vrt("x.tif", false), "x.tif"},
           Case{"a FIFO in the picked folder", raster_vrt("pipe.tif", true), "pipe.tif"},
           Case{"an address", raster_vrt("/vsicurl/http://127.0.0.1/x.tif", false), "/vsicurl/http://127.0.0.1/x.tif"},
           Case{"a picked VRT that reads further", raster_vrt("inner.vrt", true), "/etc/passwd"},
           Case{"a vector VRT", vector_vrt("/etc/passwd"), "/etc/passwd"},
       }) {
    const fs::path vrt = tmp.write("picked/test.vrt", c.text);
    // The second argument is the name shown to the user; every error text begins with it, not with
    // the path on disk.
    auto checked = check_vrt_sources(vrt, "test.vrt", may_read);
    if (c.reads.empty()) {
      // gtest streams the message only on failure, so error() is read only when the check did not
      // pass.
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().text();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(checked.error().text(), "test.vrt reads " + c.reads + not_picked) << c.name;
    }
  }
  // A VRT by content under another name is still one; other files pass.
  const fs::path disguised = tmp.write("picked/disguised.tif", raster_vrt("/etc/passwd", false));
  // The .tif name does not hide the VRT content, while a real GeoTIFF in picked/ passes.
  EXPECT_FALSE(check_vrt_sources(disguised, "disguised.tif", may_read).has_value());
  EXPECT_TRUE(check_vrt_sources(picked / "ok.tif", "ok.tif", may_read).has_value());
}

// A ".zip" opens through /vsizip/: a VRT member is checked as GDAL would
// read it, and its relative sources must stay inside the archive.
TEST(VrtSources, AVirtualDatasetInsideAnArchive) {
  TempDir tmp;
  const fs::path picked = tmp / "picked";
  fs::create_directories(picked);
  testing::write_geotiff(picked / "ok.tif");
  testing::write_geotiff(tmp / "x.tif");
  ASSERT_EQ(::mkfifo((picked / "pipe.tif").c_str(), 0600), 0);
  const std::string tif = testing::read_file(picked / "ok.tif");
  auto may_read = [&](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && p.lexically_normal().string().starts_with(picked.string() + "/");
  };
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string refused;  // the message's tail; empty when the archive passes
  };
  const std::string not_picked = ", which was not chosen through a dialog; a virtual dataset may only read files you picked";
  const std::string outside =
      ", which lies outside its archive; a virtual dataset in an archive may only read files inside it or files you "
      "picked";
  int n = 0;
  for (const auto& c : {
           // From dir/, sub/../../../x.tif goes into sub, back to dir, up to the root and then
           // above it, so it leaves the archive; ../b.tif from dir/ only reaches the root and
           // stays in. A connection string is judged as a relative path and refused as outside,
           // while absolute paths get the not-picked message.
           Case{"a member beside it", {{"dir/a.vrt", raster_vrt("b.tif", true)}, {"dir/b.tif", tif}}, ""},
           Case{"a member one folder up, still inside", {{"dir/a.vrt", raster_vrt("../b.tif", true)}, {"b.tif", tif}},
                ""},
           Case{"a picked file by its full path", {{"a.vrt", raster_vrt((picked / "ok.tif").string(), false)}}, ""},
           Case{"a system file", {{"a.vrt", raster_vrt("/etc/passwd", false)}}, "/etc/passwd" + not_picked},
           Case{"a file beside the archive", {{"a.vrt", raster_vrt("../x.tif", true)}}, "../x.tif" + outside},
           Case{"out through a folder", {{"dir/a.vrt", raster_vrt("sub/../../../x.tif", true)}},
                "sub/../../../x.tif" + outside},
           Case{"a connection string", {{"a.vrt", raster_vrt("GTIFF_DIR:1:/etc/passwd", true)}},
                "GTIFF_DIR:1:/etc/passwd" + outside},
           Case{"a FIFO in the picked folder", {{"a.vrt", raster_vrt((picked / "pipe.tif").string(), false)}},
                (picked / "pipe.tif").string() + not_picked},
           Case{"a member VRT that reads further",
                {{"a.vrt", raster_vrt("inner.vrt", true)}, {"inner.vrt", vector_vrt("/etc/passwd")}},
                "/etc/passwd" + not_picked},
           Case{"a VRT among other members", {{"readme.txt", "x"}, {"b/c.vrt", raster_vrt("/dev/zero", false)}},
                "/dev/zero" + not_picked},
       }) {
    // A new name each time: GDAL keeps an archive's listing by its name.
    const fs::path zip = testing::write_zip(picked / ("case" + std::to_string(n++) + ".ZIP"), c.entries);
    // The upper-case .ZIP still opens as an archive, as the outside messages show. The shown name
    // survey.zip, not the file's own name, starts every message.
    auto checked = check_vrt_sources(zip, "survey.zip", may_read);
    if (c.refused.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().text();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(checked.error().text(), "survey.zip reads " + c.refused) << c.name;
    }
  }
}

// GDAL reads a folder's files and a file's sidecars; a pipe among them is
// refused before GDAL opens anything (it would wait for a writer for ever).
TEST(VrtSources, APipeBesideOrInsideTheSourceRefusesIt) {
  TempDir tmp;
  const fs::path shapes = tmp / "shapes";
  fs::create_directories(shapes);
  tmp.write("shapes/roads.shp", "x");
  tmp.write("shapes/wells.shp", "x");
  ASSERT_EQ(::mkfifo((shapes / "roads.dbf").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    bool refused;
  };
  // The folder and roads.shp are refused because roads.dbf, a FIFO, sits in the folder and shares
  // the roads stem. wells.shp has no such sidecar, and a missing path is not refused here.
  for (const auto& c : {Case{shapes, true}, Case{shapes / "roads.shp", true}, Case{shapes / "wells.shp", false},
                        Case{tmp / "missing" / "x.shp", false}}) {
    auto checked = refuse_special_neighbours(c.path, "shown.shp");
    EXPECT_EQ(!checked, c.refused) << c.path;
    if (!checked) {
      // Both refusals name roads.dbf by its bare file name after the shown name, the folder case
      // included.
      EXPECT_EQ(checked.error().text(),
                "shown.shp cannot be opened: roads.dbf beside it is not a regular file (a pipe, socket or device)");
    }
  }
}

}  // namespace
}  // namespace ostramere
