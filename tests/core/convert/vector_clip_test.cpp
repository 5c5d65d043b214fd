/*
 * Tests for clip_layers_to_gpkg, which copies chosen tables of a vector source into one
 * GeoPackage. The output is in EPSG:4326, with unique layer names, multi-part geometry, and "id"
 * and "geom" columns, optionally clipped to a GeoJSON cutline that needs GEOS. The fixture writes
 * town.gpkg with a UTM table and a WGS 84 table. clip runs the clip through write_staged and
 * records every progress event. read_output reopens the result to check layer facts and
 * per-feature envelopes. The tests also cover option building with parse_clip_shape and
 * clip_layer_options, and the error text of refused or failed requests.
 */
#include "core/convert/vector_clip.h"

#include <fmt/format.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "core/gdal/gdal.h"
#include "core/gdal/gdal_probe.h"
#include "tests/support/gdal_fixtures.h"
#include "tests/support/staged.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_fixtures.h"

namespace ostramere {
namespace {

namespace fs = std::filesystem;
using testing::VectorLayerSpec;

// What a test checks about one output layer. srs stays empty when the layer has no authority code.
struct OutputLayerFacts {
  std::string name;
  std::string srs;
  std::string type;
  std::string fid;
  std::string geometry;
  std::vector<std::array<double, 4>> envelopes;  // minx, miny, maxx, maxy per feature
};

// Returns nothing when the file cannot be opened. A feature without geometry contributes an
// all-zero envelope because e is zero-initialised.
std::vector<OutputLayerFacts> read_output(const fs::path& gpkg) {
  std::vector<OutputLayerFacts> out;
  GDALDatasetH ds = GDALOpenEx(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (ds == nullptr) return out;
  for (int i = 0; i < GDALDatasetGetLayerCount(ds); ++i) {
    OGRLayerH layer = GDALDatasetGetLayer(ds, i);
    OutputLayerFacts facts;
    facts.name = OGR_L_GetName(layer);
    OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
    // Only builds "AUTH:CODE" when a code exists, so no string is made from a null pointer.
    if (srs && OSRGetAuthorityCode(srs, nullptr)) {
      facts.srs = std::string(OSRGetAuthorityName(srs, nullptr)) + ":" + OSRGetAuthorityCode(srs, nullptr);
    }
    facts.type = OGRGeometryTypeToName(OGR_L_GetGeomType(layer));
    facts.fid = OGR_L_GetFIDColumn(layer);
    facts.geometry = OGR_L_GetGeometryColumn(layer);
    OGRFeatureH f;
    while ((f = OGR_L_GetNextFeature(layer)) != nullptr) {
      OGREnvelope e{};
      if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) OGR_G_GetEnvelope(g, &e);
      facts.envelopes.push_back({e.MinX, e.MinY, e.MaxX, e.MaxY});
      OGR_F_Destroy(f);
    }
    out.push_back(std::move(facts));
  }
  GDALClose(ds);
  return out;
}

struct VectorClip : ::testing::Test {
  testing::TempDir tmp;
  fs::path source;
  std::vector<std::pair<std::string, int>> events;

  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    // roads in UTM 33N near 15 E 48.7 N; roads_2 in WGS 84 further east.
    VectorLayerSpec roads{.name = "roads", .type = wkbLineString, .epsg = 32633};
    // Ten north-running lines, each 10 km long, placed 1 km apart eastward from easting 500000.
    for (int i = 0; i < 10; ++i) {
      roads.features.push_back(
          {fmt::format("LINESTRING ({} 5400000,{} 5410000)", 500000 + i * 1000, 500000 + i * 1000), {}});
    }
    VectorLayerSpec roads_2{.name = "roads_2", .type = wkbLineString};
    roads_2.features.push_back({"LINESTRING (16 48,16.5 48.5)", {}});
    source = testing::write_vector_file(tmp / "town.gpkg", "GPKG", {roads, roads_2});
  }

  // A layer from the fixture source named "town". has_crs false makes the clip assume WGS 84 and
  // add a warning, as the options test shows.
  ClipLayerEntry entry(const std::string& table, bool has_crs = true) {
    return {source, "town", table, has_crs};
  }

  // The cutline text is passed as raw JSON. write_staged supplies the staged path the clip writes
  // to, and every progress callback is appended to events as (phase, percent).
  Result<VectorOutput> clip(const std::vector<ClipLayerEntry>& entries, const fs::path& output,
                            std::optional<std::string> cutline = std::nullopt, bool geos = true) {
    std::optional<json::RawJson> raw;
    if (cutline) raw = json::RawJson{*cutline};
    return testing::write_staged(output, [&](const fs::path& staged) {
      return clip_layers_to_gpkg(entries, output.string(), raw, geos, staged,
                                 [this](const std::string& phase, std::uint8_t p) { events.emplace_back(phase, p); });
    });
  }
};

// The second "roads" becomes "roads_2", which clashes with the real roads_2 table, so that table
// becomes "roads_2_2". Expected progress is one inspect event, then one rising layers event per
// layer, with no staged "out.gpkg." leftovers afterwards.
TEST_F(VectorClip, TablesBecomeWgs84LayersWithUniqueNames) {
  const fs::path out = tmp / "out.gpkg";
  auto r = clip({entry("roads"), entry("roads"), entry("roads_2")}, out);
  ASSERT_TRUE(r) << r.error().text();
  auto layers = read_output(out);
  ASSERT_EQ(layers.size(), 3u);
  const char* names[] = {"roads", "roads_2", "roads_2_2"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layers[i].name, names[i]);
    EXPECT_EQ(layers[i].srs, "EPSG:4326");
    EXPECT_EQ(layers[i].type, "Multi Line String");
    EXPECT_EQ(layers[i].fid, "id");
    EXPECT_EQ(layers[i].geometry, "geom");
    EXPECT_EQ(r->layers[i].name, names[i]);
    EXPECT_EQ(r->layers[i].source, "town");
  }
  EXPECT_EQ(r->layers[0].feature_count, 10);
  EXPECT_EQ(r->layers[2].feature_count, 1);
  EXPECT_EQ(r->output, out.string());
  EXPECT_EQ(r->file_size, fs::file_size(out));
  EXPECT_EQ(events, (std::vector<std::pair<std::string, int>>{{"inspect", 0}, {"layers", 0}, {"layers", 31},
                                                              {"layers", 63}}));
  EXPECT_EQ(testing::entries_named(tmp.path(), "out.gpkg.").size(), 0u);
}

// The triangle covers part of the UTM roads, so some but fewer than all 10 features remain. Each
// kept envelope must lie within the triangle's bounding box, allowing 1e-9 for rounding.
TEST_F(VectorClip, ACutlineKeepsEveryFeatureInsideItsBox) {
  if (!probe_gdal(gdal_setup_for_process()).geos) GTEST_SKIP() << "GDAL without GEOS";
  const fs::path out = tmp / "cut.gpkg";
  // Around the middle of the UTM roads (about 15.0 to 15.12 E, 48.75 to 48.84 N).
  const std::string cut = R"({"type":"Polygon","coordinates":[[[15.02,48.76],[15.08,48.76],[15.05,48.8],[15.02,48.76]]]})";
  auto r = clip({entry("roads")}, out, cut);
  ASSERT_TRUE(r) << r.error().text();
  auto layers = read_output(out);
  ASSERT_EQ(layers.size(), 1u);
  ASSERT_FALSE(layers[0].envelopes.empty());
  EXPECT_LT(layers[0].envelopes.size(), 10u);
  for (const auto& e : layers[0].envelopes) {
    EXPECT_GE(e[0], 15.02 - 1e-9);
    EXPECT_GE(e[1], 48.76 - 1e-9);
    EXPECT_LE(e[2], 15.08 + 1e-9);
    EXPECT_LE(e[3], 48.8 + 1e-9);
  }
}

// A bow tie (an outline crossing itself) is cut as the two triangles it
// encloses, not refused by GEOS.
TEST_F(VectorClip, ASelfCrossingCutlineIsRepairedFirst) {
  // Only the x range is checked, since each triangle of the bow tie spans the same 15.02 to 15.08
  // longitudes.
  if (!probe_gdal(gdal_setup_for_process()).geos) GTEST_SKIP() << "GDAL without GEOS";
  const fs::path out = tmp / "bowtie.gpkg";
  const std::string bow_tie =
      R"({"type":"Polygon","coordinates":[[[15.02,48.76],[15.08,48.8],[15.08,48.76],[15.02,48.8],[15.02,48.76]]]})";
  auto r = clip({entry("roads")}, out, bow_tie);
  ASSERT_TRUE(r) << r.error().text();
  auto layers = read_output(out);
  ASSERT_EQ(layers.size(), 1u);
  ASSERT_FALSE(layers[0].envelopes.empty());
  for (const auto& e : layers[0].envelopes) {
    EXPECT_GE(e[0], 15.02 - 1e-9);
    EXPECT_LE(e[2], 15.08 + 1e-9);
  }
}

// With a shape, the options add the reprojection, a nine-decimal -spat box (1,2 to 3,4 here) in
// EPSG:4326, -makevalid, and -clipdst pointing at the shape's file, ending with the table name.
// The second call leaves out -makevalid and -t_srs. Because its table name starts with "-", the
// last argument is replaced by a query beginning with 'S'. The no-CRS warning is appended to the
// same vector.
TEST_F(VectorClip, OptionsWithAndWithoutGeos) {
  auto shape = parse_clip_shape(json::Json::parse(R"({"type":"Polygon","coordinates":[[[1,2],[3,2],[3,4],[1,2]]]})"),
                                kWorldClipLimit);
  ASSERT_TRUE(shape);
  std::vector<std::string> warnings;
  auto with = clip_layer_options(entry("roads"), "roads", &*shape, true, true, warnings);
  ASSERT_TRUE(with);
  EXPECT_EQ(*with, (std::vector<std::string>{"-f", "GPKG", "-nln", "roads", "-nlt", "PROMOTE_TO_MULTI", "-lco",
                                             "FID=id", "-lco", "GEOMETRY_NAME=geom", "-makevalid", "-t_srs",
                                             "EPSG:4326", "-spat", "1.000000000", "2.000000000", "3.000000000",
                                             "4.000000000", "-spat_srs", "EPSG:4326", "-clipdst", shape->path(),
                                             "-update", "roads"}));
  EXPECT_TRUE(warnings.empty());
  auto without = clip_layer_options(entry("-dash", false), "dash", nullptr, false, false, warnings);
  ASSERT_TRUE(without);
  EXPECT_EQ(std::find(without->begin(), without->end(), "-makevalid"), without->end());
  EXPECT_EQ(std::find(without->begin(), without->end(), "-t_srs"), without->end());
  EXPECT_EQ(without->back().front(), 'S') << "a name that reads as an option is picked by a query";
  EXPECT_EQ(warnings, (std::vector<std::string>{"-dash: no coordinate system declared; taken as WGS 84"}));

  // A null cutline is no cutline, so GDAL without GEOS still copies.
  const fs::path out = tmp / "plain.gpkg";
  // The literal JSON null counts as no cutline, so this succeeds even with GEOS off.
  auto r = clip({entry("roads_2")}, out, std::string("null"), false);
  ASSERT_TRUE(r) << r.error().text();
}

// Each case must fail with exactly its message. The cases cover no layers, a non-.gpkg name, a
// missing folder, a cutline without GEOS, a shape with no polygon, and a polygon enclosing no
// area.
TEST_F(VectorClip, RefusedRequestsAndFailures) {
  const std::string cut = R"({"type":"Polygon","coordinates":[[[1,2],[3,2],[3,4],[1,2]]]})";
  struct Case {
    std::vector<ClipLayerEntry> entries;
    fs::path output;
    std::optional<std::string> cutline;
    bool geos;
    std::string error;
  } cases[] = {
      {{}, tmp / "a.gpkg", std::nullopt, true, "No visible vector layer to clip"},
      {{entry("roads")}, tmp / "x.gpkg.bak", std::nullopt, true, "The output must be a .gpkg file"},
      {{entry("roads")}, tmp / "no" / "a.gpkg", std::nullopt, true, "Output folder does not exist"},
      {{entry("roads")}, tmp / "a.gpkg", cut, false, "This GDAL build has no GEOS; clipping vector layers needs it"},
      {{entry("roads")}, tmp / "a.gpkg", std::string(R"({"type":"Point","coordinates":[1,2]})"), true,
       "The clip shape has no polygon"},
      // An outline that runs out and back along one line encloses nothing.
      {{entry("roads")}, tmp / "a.gpkg",
       std::string(R"({"type":"Polygon","coordinates":[[[1,2],[3,4],[5,6],[3,4],[1,2]]]})"), true,
       "A polygon of the clip shape crosses itself or encloses no area; draw it again"},
  };
  for (const auto& c : cases) {
    auto r = clip(c.entries, c.output, c.cutline, c.geos);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // The extension check ignores case, so .GPKG is accepted.
  auto upper = clip({entry("roads_2")}, tmp / "OUT.GPKG");
  EXPECT_TRUE(upper) << upper.error().text();

  // A failure on the second layer: the old output stays, nothing is left beside it.
  const fs::path out = tmp.write("old.gpkg", "an older file");
  // The missing table fails on the second layer. The error starts with the source name, a
  // separator and the table. The existing file keeps its old contents, and no "old.gpkg." staged
  // file remains beside it.
  auto failed = clip({entry("roads"), entry("nope"), entry("roads_2")}, out);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("town \u203a nope: ")) << failed.error().text();
  EXPECT_EQ(testing::read_all(out), "an older file");
  EXPECT_EQ(testing::entries_named(tmp.path(), "old.gpkg.").size(), 0u);
}

}  // namespace
}  // namespace ostramere
