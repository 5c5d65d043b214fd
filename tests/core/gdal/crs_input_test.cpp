/*
 * Tests that parse_crs_input trims the typed text, describes a CRS given by code or by WKT as a
 * JSON record, and refuses blank text, unknown definitions, file paths and PROJ or WKT parameters
 * that name files. Every case goes through described, which turns either outcome into one
 * comparable string. The fixture sets GDAL up before each test and stops the test when
 * require_gdal fails, so no case runs without GDAL. The FIFO cases depend on the refusal coming
 * before any file is opened.
 */
#include "core/gdal/crs_input.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "core/gdal/gdal_handles.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

class CrsInput : public ::testing::Test {
 protected:
  // ASSERT in SetUp ends the test before its body when GDAL cannot be set up for this process.
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
};

// Folds both outcomes into one string, either the JSON of the description or "error: " plus the
// error text, so that each case is a single equality.
std::string described(std::string_view text) {
  auto info = parse_crs_input(text);
  return info ? json::write_value(*info) : "error: " + info.error().text();
}

TEST_F(CrsInput, DescribesCodesAndWkt) {
  struct Case {
    std::string input, json;
  };
  // A local grid has no authority code, so the third case expects "code":null, and its name and
  // units come from the WKT itself.
  const std::string local_wkt =
      R"(LOCAL_CS["Site grid",LOCAL_DATUM["site",32767],UNIT["metre",1],AXIS["Easting",EAST],AXIS["Northing",NORTH]])";
  // The recorded input is the text without its surrounding spaces, tab and newline. In the WKT
  // case the input appears with its quotes escaped, as JSON writes them.
  for (const auto& [input, expected] : {
           Case{"  EPSG:4326 ", R"({"input":"EPSG:4326","name":"WGS 84","code":"EPSG:4326","units":"degree","geographic":true})"},
           Case{"EPSG:28992",
                R"({"input":"EPSG:28992","name":"Amersfoort / RD New","code":"EPSG:28992","units":"metre","geographic":false})"},
           Case{"\t" + local_wkt + "\n",
                R"({"input":")" + std::string(R"(LOCAL_CS[\"Site grid\",LOCAL_DATUM[\"site\",32767],UNIT[\"metre\",1],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]])") +
                    R"(","name":"Site grid","code":null,"units":"metre","geographic":false})"},
       }) {
    EXPECT_EQ(described(input), expected) << input;
  }
}

TEST_F(CrsInput, RefusesBlankNonsenseAndFileNames) {
  // A file holding a valid definition: the typed text is never read as a path.
  testing::TempDir tmp;
  // The .prj holds a complete WGS 84 definition. The refusal checked below is therefore explained
  // only by the typed text never being read as a path.
  auto file = tmp.write("wgs84.prj",
                        R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                        R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])");
  struct Case {
    std::string input, error;
  };
  // Empty and all-whitespace text share one message that says what to type. The length 11 keeps
  // the NUL byte and the "x" after it, which a plain C string would drop, and such text gets its
  // own message.
  for (const auto& [input, error] : {
           Case{"", "Type a CRS: an EPSG code such as EPSG:28992, or a WKT"},
           Case{" \t\n ", "Type a CRS: an EPSG code such as EPSG:28992, or a WKT"},
           Case{std::string("EPSG:4326\0x", 11), "Not a coordinate system GDAL knows: NulError"},
       }) {
    EXPECT_EQ(described(input), "error: " + error);
  }
  // Only the fixed prefix and the closing quote are checked, since GDAL's own message inside the
  // quotes may vary. The path to a real definition fails just like nonsense does.
  for (const std::string& input : std::vector<std::string>{"nonsense", "EPSG:99999999", file.string()}) {
    std::string text = described(input);
    EXPECT_TRUE(text.starts_with("error: Not a coordinate system GDAL knows: OGR method 'OSRSetFromUserInput' returned error: '"))
        << text;
    EXPECT_TRUE(text.ends_with("'")) << text;
  }
}

TEST_F(CrsInput, CodesOfAnyAuthorityAreWrittenAsEpsg) {
  // The CRS is set through GDAL directly, so srs_epsg_code is tested on its own, apart from
  // parse_crs_input. The last check shows that the description keeps the ESRI prefix.
  SrsPtr srs(OSRNewSpatialReference(nullptr));
  ASSERT_EQ(OSRSetFromUserInput(handle(srs), "ESRI:54009"), OGRERR_NONE);
  EXPECT_EQ(srs_epsg_code(handle(srs)), "EPSG:54009");
  EXPECT_EQ(described("ESRI:54009").find(R"("code":"ESRI:54009")") != std::string::npos, true);
}

// PROJ parameters and WKT parameters that name files: refused before GDAL or
// PROJ sees them. The files are FIFOs, so an opening would hang the test.
TEST_F(CrsInput, TextsThatNameFilesAreRefusedUnread) {
  testing::TempDir tmp;
  const std::string fifo = (tmp / "grid.gsb").string();
  // mkfifo makes a named pipe, and an open for reading would wait for a writer. A hang here would
  // therefore mean the text was read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string input, error;
  };
  // Each refusal names the PROJ parameter or WKT keyword that pointed at a file.
  const std::string refused = "error: A typed CRS cannot name a file: ";
  // Besides paths to the FIFO, a catalogue name (+init=epsg:4326), a relative path, a
  // home-relative path and a grid list that begins with @null are refused too.
  for (const auto& [input, error] : {
           Case{"+init=" + fifo + ":1", refused + "+init"},
           Case{"+proj=longlat +ellps=WGS84 +init=epsg:4326", refused + "+init"},
           Case{"+proj=longlat +ellps=GRS80 +nadgrids=" + fifo, refused + "+nadgrids"},
           Case{"+proj=longlat +ellps=GRS80 +nadgrids=@null,../x.gsb", refused + "+nadgrids"},
           Case{"+proj=pipeline +step +proj=vgridshift +grids=" + fifo, refused + "+grids"},
           Case{"+proj=longlat +geoidgrids=~/g.gtx", refused + "+geoidgrids"},
           Case{"+proj=tinshift +file=" + fifo, refused + "+file"},
           Case{R"(BOUNDCRS[SOURCECRS[GEOGCRS["a",DATUM["b",ELLIPSOID["c",6378137,298]],CS[ellipsoidal,2],)"
                R"(AXIS["lat",north],AXIS["lon",east],UNIT["degree",0.0174532925199433]]],)"
                R"(ABRIDGEDTRANSFORMATION["t",METHOD["NTv2"],PARAMETERFILE["Latitude and longitude difference file",")" +
                    fifo + R"("]]])",
                refused + "PARAMETERFILE"},
           Case{R"(GEOGCS["x",DATUM["y",SPHEROID["z",6378137,298.257223563]],PRIMEM["Greenwich",0],)"
                R"(UNIT["degree",0.0174532925199433],EXTENSION["PROJ4_GRIDS",")" +
                    fifo + R"("]])",
                refused + "PROJ4_GRIDS"},
       }) {
    // The whole error text is compared, so the name of the refused parameter has to match exactly.
    EXPECT_EQ(described(input), error) << input;
  }
  // Grids by bare name come from PROJ's own folders and stay allowed.
  std::string merc = described(
      "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +no_defs");
  // Only the absence of an error is checked, since the description itself comes from GDAL.
  EXPECT_FALSE(merc.starts_with("error")) << merc;
}

}  // namespace
}  // namespace ostramere
