/*
 * Tests MBTiles reading. write_mbtiles builds a file from an MbtilesSpec of a metadata flag,
 * metadata pairs and tiles. open_mbtiles then reads a summary of bounds, zooms, format, tile count
 * and vector layers. read_mbtiles_tile fetches one tile by z/x/y, and layers_from_tile_data and
 * gzip_inflates_within hold sample tiles to size limits.
 */
#include "core/mbtiles/mbtiles_read.h"

#include <gtest/gtest.h>

#include "tests/support/archive_builder.h"

namespace ostramere {

using testing::FixtureTile;
using testing::MbtilesSpec;
using testing::TempDir;

namespace {
// Each call rewrites the same t.mbtiles. When opening fails, it records the failure and returns an
// empty summary, so the caller's later checks still run.
MbtilesSummary summary_of(const TempDir& tmp, const MbtilesSpec& spec) {
  testing::write_mbtiles(tmp / "t.mbtiles", spec);
  auto s = open_mbtiles(tmp / "t.mbtiles");
  EXPECT_TRUE(s) << (s ? "" : s.error().text());
  return s ? *s : MbtilesSummary{};
}
}  // namespace

TEST(MbtilesRead, ReadsBoundsZoomsAndFormat) {
  TempDir tmp;
  // bounds text, expected bounds (empty: none)
  const std::vector<std::pair<std::string, std::vector<double>>> bounds = {
      {"-10, 40.5, abc, 5, 50", {-10, 40.5, 5, 50}}, {"1,2,3", {}}, {"1,2,3,4,5", {}}};
  for (const auto& [text, want] : bounds) {
    auto s = summary_of(tmp, {true, {{"bounds", text}}, {}});
    if (want.empty()) {
      EXPECT_FALSE(s.bounds.has_value()) << text;
    } else {
      ASSERT_TRUE(s.bounds.has_value()) << text;
      EXPECT_EQ(std::vector<double>(s.bounds->begin(), s.bounds->end()), want);
    }
  }
  // minzoom text, expected (tiles span 2..9)
  std::vector<FixtureTile> tiles = {{2, 0, 0, "a"}, {9, 0, 0, "b"}};
  // A minzoom text that is not a plain number in the 0..255 range falls back to the lowest tile
  // zoom, 2. A leading space counts as not plain, while "+4" is accepted. maxzoom 7 is kept as
  // written even though tiles reach zoom 9.
  const std::vector<std::pair<std::string, int>> zooms = {{" 3", 2}, {"-1", 2}, {"+4", 4}, {"300", 2}, {"", 2}};
  for (const auto& [text, want] : zooms) {
    auto s = summary_of(tmp, {true, {{"minzoom", text}, {"maxzoom", "7"}}, tiles});
    EXPECT_EQ(s.min_zoom, std::optional<std::uint8_t>(want)) << text;
    EXPECT_EQ(s.max_zoom, std::optional<std::uint8_t>(7));
    EXPECT_EQ(s.tile_count, 2u);
  }
  // The format text is kept as written; only pbf and mvt, in any case, mark the tiles as vector.
  for (const auto& [format, vector] : std::vector<std::pair<std::string, bool>>{
           {"PBF", true}, {"mvt", true}, {"pbf2", false}, {"vector", false}, {"png", false}}) {
    auto s = summary_of(tmp, {true, {{"format", format}}, {}});
    EXPECT_EQ(s.is_vector, vector) << format;
    EXPECT_EQ(s.format, format);
  }
}

TEST(MbtilesRead, VectorLayersFromJsonElseFromASampledTile) {
  TempDir tmp;
  // A negative maxzoom reads as absent, an entry without an id is dropped, and field names come
  // out sorted (z, a becomes a, z).
  auto s = summary_of(tmp, {true,
                            {{"format", "pbf"},
                             {"json", R"({"vector_layers":[{"id":"roads","minzoom":2,"maxzoom":-1,
                                          "fields":{"z":"String","a":"Number"}},{"noid":1}]})"}},
                            {}});
  ASSERT_EQ(s.vector_layers.size(), 1u);
  EXPECT_EQ(s.vector_layers[0].id, "roads");
  EXPECT_EQ(s.vector_layers[0].minzoom, std::optional<std::uint8_t>(2));
  EXPECT_FALSE(s.vector_layers[0].maxzoom.has_value());
  EXPECT_EQ(s.vector_layers[0].fields, (std::vector<std::string>{"a", "z"}));

  // Zooms 2..9: the sample is the first tile at zoom 5 or above, gzip or not.
  const std::string tile = testing::vector_tile({{"water", {"kind", "name"}}, {"pois", {}}});
  // The same layers are found whether the sampled tile is plain or gzipped. Their zoom range is
  // taken from the file's tiles (2..9), not from the sample.
  for (const auto& data : {tile, testing::gzip(tile)}) {
    auto v = summary_of(tmp, {true,
                              {{"format", "pbf"}, {"json", R"({"vector_layers":[]})"}},
                              {{2, 0, 0, "not a tile"}, {6, 0, 0, data}, {9, 0, 0, "not a tile"}}});
    ASSERT_EQ(v.vector_layers.size(), 2u);
    EXPECT_EQ(v.vector_layers[0].id, "water");
    EXPECT_EQ(v.vector_layers[0].fields, (std::vector<std::string>{"kind", "name"}));
    EXPECT_EQ(v.vector_layers[0].minzoom, std::optional<std::uint8_t>(2));
    EXPECT_EQ(v.vector_layers[0].maxzoom, std::optional<std::uint8_t>(9));
  }
  // A gzip header followed by junk leaves the layer list empty instead of failing the summary.
  auto broken = summary_of(tmp, {true, {{"format", "pbf"}}, {{0, 0, 0, std::string("\x1F\x8B junk", 7)}}});
  EXPECT_TRUE(broken.vector_layers.empty());
}

TEST(MbtilesRead, ReadsTilesByXyzAddress) {
  TempDir tmp;
  testing::write_mbtiles(tmp / "t.mbtiles", {true, {}, {{3, 1, 7, "z3-row7"}, {0, 0, 0, "z0"}}});
  // Rows are stored flipped. At zoom 3 the xyz row y is row 2^3-1-y, so y 0 finds the tile stored
  // at row 7.
  auto t = read_mbtiles_tile(tmp / "t.mbtiles", 3, 1, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, std::optional<std::string>("z3-row7"));
  EXPECT_EQ(*read_mbtiles_tile(tmp / "t.mbtiles", 0, 0, 0), std::optional<std::string>("z0"));
  EXPECT_EQ(*read_mbtiles_tile(tmp / "t.mbtiles", 3, 1, 1), std::nullopt);
  // A row outside the grid gives no tile, not an error.
  EXPECT_EQ(*read_mbtiles_tile(tmp / "t.mbtiles", 3, 1, 99), std::nullopt);  // beyond the grid
}

// A sample tile describes layers only within bounds an honest tile keeps:
// the summary's size follows from those, not from what the file claims.
TEST(MbtilesRead, SampleTilesBeyondTheBoundsDescribeNoLayers) {
  std::vector<std::pair<std::string, std::vector<std::string>>> many_layers;
  for (int i = 0; i < 1001; ++i) many_layers.push_back({"l" + std::to_string(i), {"k"}});
  std::vector<std::string> many_keys;
  for (int i = 0; i < 1001; ++i) many_keys.push_back("k" + std::to_string(i));
  struct Case {
    std::string name, tile;
    bool described;
  };
  for (const auto& c : {
           Case{"a few layers", testing::gzip(testing::vector_tile({{"roads", {"name", "name", "lanes"}}})), true},
           Case{"1,001 layers", testing::vector_tile(many_layers), false},
           Case{"1,001 keys in a layer", testing::vector_tile({{"wide", many_keys}}), false},
           Case{"17 MiB inflated", testing::gzip(std::string(17u << 20, '\0')), false},
       }) {
    // The first case shows repeated keys in a layer are kept once, so "name, name, lanes" becomes
    // two fields.
    auto layers = layers_from_tile_data(c.tile, 0, 14);
    EXPECT_EQ(layers.has_value(), c.described) << c.name;
    if (layers && c.name == "a few layers") {
      ASSERT_EQ(layers->size(), 1u);
      EXPECT_EQ(layers->front().fields, (std::vector<std::string>{"name", "lanes"}));
    }
  }
  // The limit includes its bound: 1000 inflated bytes pass and 1001 fail. A truncated stream fails
  // even when it is small.
  EXPECT_TRUE(gzip_inflates_within(testing::gzip(std::string(1000, 'x')), 1000));
  EXPECT_FALSE(gzip_inflates_within(testing::gzip(std::string(1001, 'x')), 1000));
  EXPECT_FALSE(gzip_inflates_within(testing::gzip(std::string(1000, 'x')).substr(0, 10), 1000));
}

TEST(MbtilesRead, AFileWithoutMetadataIsADatabaseError) {
  TempDir tmp;
  testing::write_mbtiles(tmp / "t.mbtiles", {false, {}, {}});
  auto s = open_mbtiles(tmp / "t.mbtiles");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "Database error: no such table: metadata");
}

}  // namespace ostramere
