/*
 * Checks the exact VRT text that write_raster_view_vrt produces for five kinds of source rasters:
 * palette, float with no-data, six bands, an ampersand in the path, and an unusual data type. Each
 * text is then written to disk and read back with gdalinfo. The expected texts are built from
 * string macros and then filled in with the escaped CRS WKT and source path. xml_escape is tested
 * on its own at the end.
 */
#include "core/raster/view_vrt.h"

#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/gdal_tools.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::GeoTiffSpec;

// Columns are 0.5 wide and rows -0.25 high, starting at (10, 50). HEAD prints the same six numbers
// with 12 decimals.
constexpr std::array<double, 6> kTransform = {10, 0.5, 0, 50, 0, -0.25};

// Each search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop forever.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct GoldenCase {
  const char* name;
  const char* file;
  GeoTiffSpec spec;
  const char* golden;  // {SRS} and {P} stand for the escaped WKT and path
  // The exact warnings the writer must append for this case.
  std::vector<std::string> warnings;
};

// Every source is 4 × 3 pixels with the shared transform; only bands, data type, palette and
// no-data vary.
GeoTiffSpec spec_of(int bands, const char* type, bool palette = false, std::optional<double> no_data = {}) {
  GeoTiffSpec s;
  s.width = 4;
  s.height = 3;
  s.bands = bands;
  s.geotransform = kTransform;
  s.data_type = type;
  s.palette = palette;
  s.no_data = no_data;
  return s;
}

// The macros rely on adjacent string literals joining, so each expected VRT is one literal at
// compile time.
#define HEAD                                           \
  "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">\n" \
  "  <SRS>{SRS}</SRS>\n"                               \
  "  <GeoTransform>10.000000000000, 0.500000000000, 0.000000000000, 50.000000000000, 0.000000000000, -0.250000000000</GeoTransform>\n"
// Each source copies the whole 4 × 3 window of the source to the same window of the VRT.
#define SOURCE_HEAD(band)                                                 \
  "      <SourceFilename relativeToVRT=\"0\">{P}</SourceFilename>\n"     \
  "      <SourceBand>" band "</SourceBand>\n"                              \
  "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"4\" ySize=\"3\" />\n"    \
  "      <DstRect xOff=\"0\" yOff=\"0\" xSize=\"4\" ySize=\"3\" />\n"
// Palette output band k reads source band 1 through colour table component k.
#define PALETTE_BAND(k, color)                                      \
  "  <VRTRasterBand dataType=\"Byte\" band=\"" k "\">\n"            \
  "    <ColorInterp>" color "</ColorInterp>\n"                     \
  "    <ComplexSource>\n" SOURCE_HEAD("1")                          \
  "      <ColorTableComponent>" k "</ColorTableComponent>\n"       \
  "    </ComplexSource>\n"                                          \
  "  </VRTRasterBand>\n"
// n is the output band number, band the source band it copies.
#define SIMPLE_BAND(n, color, band)                     \
  "  <VRTRasterBand dataType=\"Byte\" band=\"" n "\">\n" \
  "    <ColorInterp>" color "</ColorInterp>\n"          \
  "    <SimpleSource>\n" SOURCE_HEAD(band)              \
  "    </SimpleSource>\n"                               \
  "  </VRTRasterBand>\n"

std::vector<GoldenCase> golden_cases() {
  // The six-band source is shown as bands 3, 2, 1 in RGB order, with a warning. Int64 is passed
  // straight through as Gray, with its own warning. The float source keeps its -9999 no-data and
  // gets output no-data 0.
  return {
      {"palette", "palette.tif", spec_of(1, "Byte", true),
       HEAD PALETTE_BAND("1", "Red") PALETTE_BAND("2", "Green") PALETTE_BAND("3", "Blue")
           PALETTE_BAND("4", "Alpha") "</VRTDataset>\n",
       {}},
      {"float with no-data", "float.tif", spec_of(1, "Float32", false, -9999),
       HEAD
       "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n"
       "    <ColorInterp>Gray</ColorInterp>\n"
       "    <NoDataValue>0</NoDataValue>\n"
       "    <ComplexSource>\n" SOURCE_HEAD("1")
       "      <NODATA>-9999</NODATA>\n"
       "      <ScaleOffset>0</ScaleOffset>\n"
       "      <ScaleRatio>850</ScaleRatio>\n"
       "    </ComplexSource>\n"
       "  </VRTRasterBand>\n"
       "</VRTDataset>\n",
       {}},
      {"six bands", "six.tif", spec_of(6, "Byte"),
       HEAD SIMPLE_BAND("1", "Red", "3") SIMPLE_BAND("2", "Green", "2") SIMPLE_BAND("3", "Blue", "1")
       "</VRTDataset>\n",
       {"6 bands; showing bands 3, 2, 1 as RGB."}},
      {"ampersand in the path", "a&b/grey.tif", spec_of(1, "Byte"),
       HEAD SIMPLE_BAND("1", "Gray", "1") "</VRTDataset>\n", {}},
      {"unusual type", "wide.tif", spec_of(1, "Int64"),
       HEAD SIMPLE_BAND("1", "Gray", "1") "</VRTDataset>\n", {"Unusual data type Int64; shown as 0-255."}},
  };
}

class ViewVrt : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(require_gdal(gdal_setup_for_process())); }
  testing::TempDir tmp;
};

TEST_F(ViewVrt, GoldenTextsThatGdalReads) {
  for (const auto& c : golden_cases()) {
    SCOPED_TRACE(c.name);
    fs::path source = tmp / c.file;
    fs::create_directories(source.parent_path());
    testing::write_geotiff(source, c.spec);
    auto inspection = inspect_raster_file(source.string());
    ASSERT_TRUE(inspection) << inspection.error().text();
    std::vector<std::string> warnings;
    auto text = write_raster_view_vrt(source.string(), *inspection, warnings);
    ASSERT_TRUE(text) << text.error().text();
    // {SRS} and {P} are replaced with xml_escape output, so these expectations depend on
    // xml_escape, which is checked on its own below.
    std::string want = replace_all(replace_all(c.golden, "{SRS}", xml_escape(inspection->crs_wkt)), "{P}",
                                   xml_escape(source.string()));
    EXPECT_EQ(*text, want);
    EXPECT_EQ(warnings, c.warnings);
    // The escaped ampersand is also checked literally, independent of xml_escape.
    if (std::string(c.file).find('&') != std::string::npos) {
      EXPECT_NE(text->find("a&amp;b/grey.tif"), std::string::npos);
    }

    fs::path vrt = tmp.write(std::string(c.name) + ".vrt", *text);
    // -stats makes gdalinfo read the pixels through each source, not just the header.
    auto info = testing::gdalinfo_json(vrt, {"-stats"});
    const auto& bands = info["bands"];
    if (std::string(c.name) == "palette") {
      ASSERT_EQ(bands.size(), 4u);
      for (int k = 0; k < 4; ++k) {
        // The expected interpretations are indexed by band position 0 to 3.
        EXPECT_EQ(bands[k]["colorInterpretation"], (std::array{"Red", "Green", "Blue", "Alpha"}[k]));
        EXPECT_EQ(bands[k]["type"], "Byte");
      }
    } else if (std::string(c.name) == "float with no-data") {
      ASSERT_EQ(bands.size(), 1u);
      EXPECT_EQ(bands[0]["noDataValue"], 0);
    } else if (std::string(c.name) == "six bands") {
      ASSERT_EQ(bands.size(), 3u);
      EXPECT_EQ(bands[2]["colorInterpretation"], "Blue");
    } else {
      ASSERT_EQ(bands.size(), 1u);
      EXPECT_EQ(bands[0]["colorInterpretation"], "Gray");
    }
  }
}

TEST(ViewVrtText, EscapesAmpersandFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"a&b", "a&amp;b"}, {"<\"x\">", "&lt;&quot;x&quot;&gt;"}, {"it's", "it's"}, {"&amp;", "&amp;amp;"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(xml_escape(in), want) << in;
}

}  // namespace
}  // namespace ostramere
