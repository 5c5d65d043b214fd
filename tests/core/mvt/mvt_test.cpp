/*
 * Tests Mapbox Vector Tile decoding and encoding. decode_mvt_tile parses protobuf bytes into
 * layers with features and values. write_tile_geometry turns tile::Geometry into command integers.
 * encode_tile_feature collects features into TileLayerTables whose key and value tables are
 * shared. encode_tile writes a layer, and the last test decodes that output again.
 */
#include <gtest/gtest.h>

#include <protozero/pbf_writer.hpp>

#include "core/mvt/mvt_decode.h"
#include "core/mvt/mvt_encode.h"

namespace ostramere {

using namespace mvt;

namespace {

// tile::Geometry is built as kind, points, rings and parts; each helper fills only the slot its
// kind uses.
tile::Geometry line(std::vector<tile::Point> pts) { return {tile::Kind::LineString, std::move(pts), {}, {}}; }
tile::Geometry point(double x, double y) { return {tile::Kind::Point, {{x, y}}, {}, {}}; }
// The ring closes on its first point: five points for four corners.
tile::Geometry square(double x0, double y0, double s) {
  return {tile::Kind::Polygon, {}, {{{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}, {x0, y0}}}, {}};
}

}  // namespace

TEST(MvtDecode, WireRulesAndDefaults) {
  // Empty bytes are a valid tile with no layers.
  auto empty = decode_mvt_tile("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // A layer without version or extent, tags as single varints, an unknown
  // field on the tile, a value that sets two fields and one text twice.
  std::string layer;
  {
    protozero::pbf_writer w(layer);
    w.add_string(field::layer_name, "roads");
    {
      protozero::pbf_writer f(w, field::layer_features);
      f.add_uint32(field::feature_tags, 0);
      f.add_uint32(field::feature_tags, 1);
      // Type 9 lies outside the standard geometry types; the decoder keeps the number as given.
      f.add_int32(field::feature_type, 9);
    }
    {
      protozero::pbf_writer v(w, field::layer_values);
      v.add_string(field::value_string, "first");
      v.add_string(field::value_string, "second");
      v.add_int64(field::value_int, -4);
    }
  }
  std::string tile;
  {
    protozero::pbf_writer t(tile);
    t.add_message(field::tile_layers, layer);
    // Field 16 is not a tile field; the decoder skips it.
    t.add_uint32(16, 5);
  }
  auto layers = decode_mvt_tile(tile);
  ASSERT_TRUE(layers) << layers.error().text();
  ASSERT_EQ(layers->size(), 1u);
  const Layer& l = layers->front();
  EXPECT_EQ(l.name, "roads");
  // With no version field the layer reads as version 1, and the extent stays absent.
  EXPECT_EQ(l.version, 1u);
  EXPECT_FALSE(l.extent);
  ASSERT_EQ(l.features.size(), 1u);
  EXPECT_EQ(l.features[0].tags, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(l.features[0].type, 9);
  ASSERT_EQ(l.values.size(), 1u);
  // The later string replaces the earlier one, and the int set in the same value is kept alongside
  // it.
  EXPECT_EQ(l.values[0].string_value, "second");
  EXPECT_EQ(l.values[0].int_value, -4);

  // Cut anywhere inside the layer, the tile no longer decodes.
  for (std::size_t cut : {tile.size() - 4, std::size_t{3}, std::size_t{1}})
    EXPECT_FALSE(decode_mvt_tile(std::string_view(tile).substr(0, cut))) << cut;
  // A known field with the wrong wire type, and a name that is not UTF-8.
  std::string wrong;
  // tile_layers carries a length-delimited message, so a varint under that number is refused.
  protozero::pbf_writer(wrong).add_uint32(field::tile_layers, 1);
  EXPECT_FALSE(decode_mvt_tile(wrong));
  std::string bad_name, bad_tile;
  protozero::pbf_writer(bad_name).add_string(field::layer_name, "\xff");
  protozero::pbf_writer(bad_tile).add_message(field::tile_layers, bad_name);
  EXPECT_FALSE(decode_mvt_tile(bad_tile));
}

TEST(MvtEncode, CommandsFollowTheCursorAndRounding) {
  // y rounds upwards, x floors; the cursor carries from part to part.
  auto p = write_tile_geometry(point(10.8, 10.2));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, GeomType::Point);
  // A command word is id | count << 3, so MoveTo with one point is 9. Parameters are zigzag coded.
  // x 10.8 floors to 10 (code 20), and y 10.2 rounds up to 11 (code 22).
  EXPECT_EQ(p->geometry, (std::vector<std::uint32_t>{9, 20, 22}));

  auto l = write_tile_geometry(line({{0, 0}, {3, 0}, {3, 2}}));
  ASSERT_TRUE(l);
  // LineTo with two points is 2 | 2 << 3 = 18, and the deltas +3,0 and 0,+2 zigzag to 6,0 and 0,4.
  EXPECT_EQ(l->geometry, (std::vector<std::uint32_t>{9, 0, 0, 18, 6, 0, 0, 4}));

  auto poly = write_tile_geometry(square(1, 1, 2));
  ASSERT_TRUE(poly);
  EXPECT_EQ(poly->type, GeomType::Polygon);
  // MoveTo(1) 1,1; LineTo(3) +2,0 0,+2 -2,0; ClosePath.
  EXPECT_EQ(poly->geometry, (std::vector<std::uint32_t>{9, 2, 2, 26, 4, 0, 0, 4, 3, 0, 15}));

  // A line needs at least two points and a ring more than two, or nothing is written.
  EXPECT_FALSE(write_tile_geometry(line({{0, 0}})));
  tile::Geometry short_ring{tile::Kind::Polygon, {}, {{{0, 0}, {1, 1}}}, {}};
  EXPECT_FALSE(write_tile_geometry(short_ring));
}

TEST(MvtEncode, CollectionWritesOnlyMembersOfItsOneType) {
  tile::Geometry c{tile::Kind::Collection, {}, {}, {square(0, 0, 4), point(1, 1), line({{0, 0}, {5, 5}})}};
  auto cmds = write_tile_geometry(c);
  ASSERT_TRUE(cmds);
  // Here the square and the point are left out. The line's move 0,0 to 5,5 gives LineTo 10 and the
  // deltas 10,10.
  EXPECT_EQ(cmds->type, GeomType::LineString);
  EXPECT_EQ(cmds->geometry, (std::vector<std::uint32_t>{9, 0, 0, 10, 10, 10}));
  // Nested collections are looked through; each point member is one MoveTo.
  tile::Geometry nested{tile::Kind::Collection, {}, {}, {line({{0, 0}, {1, 1}}), point(1, 1), c, point(2, 2)}};
  nested.parts[2] = tile::Geometry{tile::Kind::Collection, {}, {}, {point(3, 3)}};
  auto n = write_tile_geometry(nested);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->type, GeomType::Point);
  // The cursor carries across point members. 1,1 from the origin gives 2,2, 3,3 gives the delta
  // +2,+2 (4,4), and 2,2 gives -1,-1 (1,1).
  EXPECT_EQ(n->geometry, (std::vector<std::uint32_t>{9, 2, 2, 9, 4, 4, 9, 1, 1}));
}

TEST(MvtEncode, TablesShareKeysAndKeepValueKindsApart) {
  TileLayerTables tables;
  // Null and array properties are written to no table. Of "skip" and "list", neither appears in
  // keys.
  PropertyMap a{{"kind", "oak"}, {"n", 3}, {"skip", nullptr}, {"list", json::Json::array({1})}};
  PropertyMap b{{"kind", "oak"}, {"n", 3.0}, {"big", json::Json(std::uint64_t{1} << 63)}, {"ok", true}};
  ASSERT_TRUE(encode_tile_feature(tables, std::nullopt, *write_tile_geometry(point(1, 1)), 1, a));
  ASSERT_TRUE(encode_tile_feature(tables, std::nullopt, *write_tile_geometry(point(2, 2)), -2, b));
  // Empty commands are refused and add no feature, so only two features are decoded later.
  EXPECT_FALSE(encode_tile_feature(tables, std::nullopt, TileCommands{}, 3, a));
  EXPECT_EQ(tables.keys, (std::vector<std::string>{"kind", "n", "big", "ok"}));
  ASSERT_EQ(tables.values.size(), 5u);
  EXPECT_EQ(tables.values[1], TileValue{std::int64_t{3}});
  // Properties come in name order: "big" is met before "n" of the second.
  EXPECT_EQ(tables.values[2], TileValue{9223372036854775808.0});
  EXPECT_EQ(tables.values[3], TileValue{3.0});

  // A filter name absent from the properties is ignored; an empty filter writes no keys and no
  // tags.
  PropertyFilter only_kind = std::unordered_set<std::string>{"kind", "absent"};
  TileLayerTables filtered;
  encode_tile_feature(filtered, only_kind, *write_tile_geometry(point(1, 1)), 1, a);
  EXPECT_EQ(filtered.keys, (std::vector<std::string>{"kind"}));
  TileLayerTables none;
  encode_tile_feature(none, PropertyFilter{std::unordered_set<std::string>{}}, *write_tile_geometry(point(1, 1)), 1, a);
  EXPECT_TRUE(none.keys.empty());
  EXPECT_TRUE(none.features[0].tags.empty());

  // What the encoder writes, the decoder reads back field for field.
  auto bytes = encode_tile(tables, "trees");
  auto layers = decode_mvt_tile(bytes);
  ASSERT_TRUE(layers);
  ASSERT_EQ(layers->size(), 1u);
  const auto& l = layers->front();
  EXPECT_EQ(l.name, "trees");
  // The encoder writes extent 4096 and version 2, where the decoder alone defaulted to version 1
  // with no extent.
  EXPECT_EQ(l.extent, 4096u);
  EXPECT_EQ(l.version, 2u);
  ASSERT_EQ(l.features.size(), 2u);
  // The negative id is written as its u64 bit pattern.
  EXPECT_EQ(l.features[1].id, static_cast<std::uint64_t>(-2));
  EXPECT_EQ(l.features[1].type, 1);
  // Tags pair key and value indices: kind→"oak" is 0,0 and n→3 is 1,1.
  EXPECT_EQ(l.features[0].tags, (std::vector<std::uint32_t>{0, 0, 1, 1}));
  EXPECT_EQ(l.values[1].int_value, 3);
  EXPECT_FALSE(l.values[1].double_value);
  EXPECT_EQ(l.values[3].double_value, 3.0);
  EXPECT_EQ(l.values[4].bool_value, true);
}

}  // namespace ostramere
