/*
 * Builds Mapbox vector tiles from a fixture GeoPackage and checks them through the project's own
 * decoder and through GDAL's MVT driver. The fixture is written and opened once in SetUpTestSuite
 * and shared by every test through static members; layer() and build() rely on that having run.
 * build() asks for the fixture tile address, or one of its descendants, with no field filter. Some
 * tiles are also written under the build directory with the features they must hold, for a
 * front-end test to read.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/vector_tile.h"

#include <fstream>

#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>

#include "core/gdal/gdal.h"
#include "core/json/json_write.h"
#include "core/mvt/mvt_decode.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tile_fixture.h"
#include "tests/support/project_dirs.h"

namespace ostramere {

namespace {

using testing::tile_fixture_address;

// The static members live for the whole suite, so each test sees the same open package.
struct VectorTileTest : ::testing::Test {
  static inline std::unique_ptr<testing::TempDir> dir;
  static inline std::shared_ptr<Gpkg> gpkg;

  static void SetUpTestSuite() {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
    dir = std::make_unique<testing::TempDir>();
    testing::write_tile_fixture_gpkg(*dir / "survey.gpkg");
    auto opened = open_survey_gpkg(*dir / "survey.gpkg", "survey", false);
    ASSERT_TRUE(opened) << opened.error().text();
    gpkg = *opened;
  }
  // The package is released before the temporary directory that holds its file.
  static void TearDownTestSuite() {
    gpkg.reset();
    dir.reset();
  }

  const LayerInfo& layer(std::string_view table) {
    const LayerInfo* l = find_layer(gpkg->layers(), table);
    EXPECT_TRUE(l) << table;
    return *l;
  }
  // dz moves the request down dz zoom levels to the top-left descendant. For example, dz = 1 turns
  // (z, x, y) into (z + 1, 2x, 2y). An error is reported and then collapses to nullopt, just as
  // "no tile" does.
  std::optional<BuiltTile> build(std::string_view table, std::uint32_t dz = 0) {
    auto t = tile_fixture_address();
    auto r = build_vector_tile(*gpkg, layer(table), t.z + dz, t.x << dz, t.y << dz, std::nullopt);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : std::nullopt;
  }
  // Each built tile is expected to hold exactly one layer, and that layer is returned.
  mvt::Layer decoded(const BuiltTile& tile) {
    auto layers = mvt::decode_mvt_tile(tile.bytes);
    EXPECT_TRUE(layers);
    EXPECT_EQ(layers->size(), 1u);
    return layers->front();
  }
};

// The number of points each MoveTo/LineTo run of a polygon feature draws,
// summed per ring.
std::vector<std::size_t> ring_sizes(const std::vector<std::uint32_t>& g) {
  // In each command integer the low three bits are the id and the rest is the count. MoveTo (1)
  // starts a ring, LineTo (2) adds to it, and ClosePath (7) takes no parameters. Every other
  // command is followed by 2 * count zigzag numbers. For example, 9, x, y, 26, six numbers, 15
  // gives one ring of 4 points.
  std::vector<std::size_t> rings;
  for (std::size_t i = 0; i < g.size();) {
    const std::uint32_t id = g[i] & 7, count = g[i] >> 3;
    ++i;
    if (id == 1) rings.push_back(count);
    // LineTo adds to the last ring, so the geometry must start with a MoveTo.
    if (id == 2) rings.back() += count;
    if (id != 7) i += 2 * count;
  }
  return rings;
}

// Each part of a line starts with one MoveTo, so the total of MoveTo points counts the parts.
std::size_t move_to_count(const std::vector<std::uint32_t>& g) {
  std::size_t moves = 0;
  for (std::size_t i = 0; i < g.size();) {
    const std::uint32_t id = g[i] & 7, count = g[i] >> 3;
    if (id == 1) moves += count;
    i += 1 + (id == 7 ? 0 : 2 * count);
  }
  return moves;
}

// Writes a tile where the front-end test finds it, with what it must hold.
void keep_for_front_end(const std::string& name, const BuiltTile& tile, const json::Json& expected) {
  // Each tile is written as <name>.mvt in raw bytes, next to <name>.expected.json, under
  // test-artifacts/vtile in the build directory.
  const auto folder = testing::build_dir() / "test-artifacts" / "vtile";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / (name + ".mvt"), std::ios::binary) << tile.bytes;
  std::ofstream(folder / (name + ".expected.json")) << json::write_pretty(expected);
}

}  // namespace

TEST_F(VectorTileTest, ZoomLimitsAndEmptyTiles) {
  auto t = tile_fixture_address();
  const LayerInfo& trees = layer("trees");
  // This maps the fixture tile at zoom 18 onto zoom z. Lower zooms shift right to reach the
  // parent, for example zoom 12 shifts by 6. Higher zooms shift left to reach the top-left child.
  auto at = [&](std::uint32_t z, const LayerInfo& l) {
    const std::uint32_t shift = 18 - std::min<std::uint32_t>(z, 18);
    auto r = build_vector_tile(*gpkg, l, z, z > 18 ? t.x << (z - 18) : t.x >> shift,
                               z > 18 ? t.y << (z - 18) : t.y >> shift, std::nullopt);
    EXPECT_TRUE(r);
    return r && r->has_value();
  };
  EXPECT_TRUE(at(18, trees));
  EXPECT_FALSE(at(19, trees));
  // With min_zoom 12 the layer answers at zoom 12 and refuses zoom 11.
  LayerInfo from_twelve = trees;
  from_twelve.min_zoom = 12;
  EXPECT_TRUE(at(12, from_twelve));
  EXPECT_FALSE(at(11, from_twelve));
  // No rows, rows elsewhere, and addresses outside the grid: no tile.
  EXPECT_FALSE(build_vector_tile(*gpkg, layer("empty"), 18, t.x, t.y, std::nullopt)->has_value());
  // Five columns east of the fixture tile there are no rows.
  EXPECT_FALSE(build_vector_tile(*gpkg, trees, 18, t.x + 5, t.y, std::nullopt)->has_value());
  // At zoom 3 the grid has columns 0 to 7, so x = 8 lies outside it.
  EXPECT_FALSE(build_vector_tile(*gpkg, trees, 3, 8, 0, std::nullopt)->has_value());
  EXPECT_FALSE(build_vector_tile(*gpkg, trees, 18, 4294967295u, 4294967295u, std::nullopt)->has_value());
  // The box read's errors come back unchanged.
  LayerInfo unknown = trees;
  unknown.table = "nope";
  // An unknown table is an error result, not an empty tile.
  auto err = build_vector_tile(*gpkg, unknown, 18, t.x, t.y, std::nullopt);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().text(), "Unknown table nope");
}

TEST_F(VectorTileTest, PointsCarryTheValuesTheGeoPackageHolds) {
  auto tile = build("trees");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->feature_count, 3u);
  // byte_count must agree with the length of the bytes.
  EXPECT_EQ(tile->byte_count, tile->bytes.size());
  auto l = decoded(*tile);
  EXPECT_EQ(l.name, "trees");
  EXPECT_EQ(l.extent, 4096u);
  EXPECT_EQ(l.version, 2u);
  ASSERT_EQ(l.features.size(), 3u);

  // INTEGER 3 and REAL 3.0 stay an integer value and a double value.
  auto value_of = [&](const mvt::Feature& f, std::string_view key) -> const mvt::Value* {
    for (std::size_t i = 0; i + 1 < f.tags.size(); i += 2)
      if (l.keys.at(f.tags[i]) == key) return &l.values.at(f.tags[i + 1]);
    return nullptr;
  };
  json::Json expected_features = json::Json::array();
  for (std::size_t i = 0; i < 3; ++i) {
    const auto want = testing::fixture_trees()[i];
    const auto& f = l.features[i];
    EXPECT_EQ(f.id, static_cast<std::uint64_t>(want.fid));
    EXPECT_EQ(f.type, 1);
    EXPECT_EQ(value_of(f, "name")->string_value, want.name);
    EXPECT_EQ(value_of(f, "ratio")->double_value, want.ratio);
    EXPECT_FALSE(value_of(f, "ratio")->int_value);
    // The fid is the feature's id, not one of its properties.
    EXPECT_EQ(value_of(f, "fid"), nullptr);
    json::Json props = {{"name", want.name}, {"ratio", want.ratio}};
    if (want.height < 0) {
      EXPECT_EQ(value_of(f, "height"), nullptr);  // NULL carries no tag
    } else {
      EXPECT_EQ(value_of(f, "height")->int_value, want.height);
      EXPECT_FALSE(value_of(f, "height")->double_value);
      props["height"] = want.height;
    }
    expected_features.push_back({{"id", want.fid}, {"type", 1}, {"properties", props}});
  }
  // Two features share the text "oak": one value entry.
  EXPECT_EQ(std::count_if(l.values.begin(), l.values.end(),
                          [](const mvt::Value& v) { return v.string_value == "oak"; }),
            1);
  keep_for_front_end("trees", *tile, {{"layer", "trees"}, {"features", expected_features}});

  // The same bytes through GDAL's own MVT reader.
  const auto file = *dir / "trees.mvt";
  std::ofstream(file, std::ios::binary) << tile->bytes;
  auto t = tile_fixture_address();
  const std::string ox = "X=" + std::to_string(t.x), oy = "Y=" + std::to_string(t.y), oz = "Z=18";
  const char* drivers[] = {"MVT", nullptr};
  const char* options[] = {ox.c_str(), oy.c_str(), oz.c_str(), nullptr};
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr);
  ASSERT_TRUE(ds);
  ASSERT_EQ(GDALDatasetGetLayerCount(ds), 1);
  OGRLayerH gl = GDALDatasetGetLayer(ds, 0);
  EXPECT_STREQ(OGR_L_GetName(gl), "trees");
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(gl);
  auto field_type = [&](const char* name) {
    int i = OGR_FD_GetFieldIndex(defn, name);
    return i < 0 ? -1 : static_cast<int>(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, i)));
  };
  EXPECT_TRUE(field_type("height") == OFTInteger || field_type("height") == OFTInteger64);
  EXPECT_EQ(field_type("ratio"), OFTReal);
  EXPECT_EQ(field_type("name"), OFTString);
  std::vector<std::string> seen;
  OGR_L_ResetReading(gl);
  auto text = [&](OGRFeatureH f, const char* name) -> std::string {
    const int i = OGR_FD_GetFieldIndex(defn, name);
    return i >= 0 && OGR_F_IsFieldSetAndNotNull(f, i) ? std::string(OGR_F_GetFieldAsString(f, i)) : "-";
  };
  // Each feature becomes "id name ratio height", with "-" for a field that is unset or null. REAL
  // 3.0 prints as "3", and the third tree's NULL height prints as "-".
  while (OGRFeatureH f = OGR_L_GetNextFeature(gl)) {
    seen.push_back(text(f, "mvt_id") + " " + text(f, "name") + " " + text(f, "ratio") + " " + text(f, "height"));
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  EXPECT_EQ(seen, (std::vector<std::string>{"1 oak 3 3", "2 elm 0.5 12", "3 oak 1.25 -"}));
}

TEST_F(VectorTileTest, LinesAndLargePolygonsAreFittedToTheTile) {
  auto roads = build("roads");
  ASSERT_TRUE(roads);
  auto l = decoded(*roads);
  ASSERT_EQ(l.features.size(), 1u);
  EXPECT_EQ(l.features[0].type, 2);
  // The line leaves through the south edge and comes back: two parts.
  EXPECT_EQ(move_to_count(l.features[0].geometry), 2u);
  keep_for_front_end("roads", *roads,
                     {{"layer", "roads"},
                      {"features", {{{"id", 1}, {"type", 2}, {"properties", {{"name", "ring road"}}}}}}});

  // 100,000 vertices stored in Web Mercator: moved to WGS 84, then simplified
  // until the polygon has at most 65,535 points.
  const LayerInfo& parcels = layer("parcels");
  // Parcels are stored in Web Mercator, not WGS 84.
  EXPECT_FALSE(parcels.wgs84);
  auto tile = build("parcels");
  ASSERT_TRUE(tile);
  auto p = decoded(*tile);
  ASSERT_EQ(p.features.size(), 1u);
  EXPECT_EQ(p.features[0].type, 3);
  auto rings = ring_sizes(p.features[0].geometry);
  ASSERT_EQ(rings.size(), 1u);
  // Points written plus the closing point the command list leaves out.
  EXPECT_LE(rings[0] + 1, 65535u);
  EXPECT_GT(rings[0], 1000u);
  keep_for_front_end("parcels", *tile,
                     {{"layer", "parcels"},
                      {"features", {{{"id", 1}, {"type", 3}, {"properties", {{"code", "P-1"}}}}}}});
}

TEST_F(VectorTileTest, FieldFilterChoosesProperties) {
  auto t = tile_fixture_address();
  // "none" is not a column, so it adds no key.
  auto only_name = build_vector_tile(*gpkg, layer("trees"), 18, t.x, t.y, std::vector<std::string>{"name", "none"});
  ASSERT_TRUE(only_name && *only_name);
  EXPECT_EQ(decoded(**only_name).keys, (std::vector<std::string>{"name"}));
  // An empty list keeps every feature but gives it no properties at all.
  auto nothing = build_vector_tile(*gpkg, layer("trees"), 18, t.x, t.y, std::vector<std::string>{});
  ASSERT_TRUE(nothing && *nothing);
  auto l = decoded(**nothing);
  EXPECT_TRUE(l.keys.empty());
  EXPECT_TRUE(l.values.empty());
  EXPECT_EQ(l.features.size(), 3u);
}

}  // namespace ostramere
