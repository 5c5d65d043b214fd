// Tile properties are read straight from the row into the tile's key and
// value tables; the tile must be the one the JSON properties of the box read
// give, byte for byte, whatever the columns hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/gdal/gdal.h"
#include "core/geom/tile_math.h"
#include "core/gpkg/bbox_read.h"
#include "core/gpkg/vector_tile.h"
#include "core/survey/survey_registry.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::Value;

// Every tile in this test is built at zoom 16.
constexpr std::uint32_t kZ = 16;

// The tile through the JSON properties of the box read.
std::optional<std::string> tile_through_json(const Gpkg& gpkg, const LayerInfo& layer, std::uint32_t x,
                                             std::uint32_t y, const std::optional<std::vector<std::string>>& fields) {
  // This mirrors the direct build step by step. It reads rows from the grown tile box in degrees,
  // projects each geometry into tile space, then adds it with its fid and its JSON properties, so
  // the only difference is where the properties come from.
  const auto ctx = tile::tile_context(kZ, x, y);
  const auto box = tile::grown_tile_box_degrees(ctx);
  auto rows = features_in_bbox(gpkg, layer.table, box[0], box[1], box[2], box[3], false);
  EXPECT_TRUE(rows) << rows.error().text();
  tile::TileLayerBuilder builder(layer.table, fields);
  for (const auto& row : *rows) {
    auto g = geom::read_gpkg_geometry(row.geometry);
    // A row whose geometry does not parse is skipped rather than failing the whole tile.
    if (g) builder.add(tile::project_geometry_to_tile(*g, ctx), row.fid, row.properties);
  }
  auto built = builder.finish();
  // An empty tile from finish becomes nullopt, and the test below asserts that both paths give a
  // tile.
  return built ? std::optional<std::string>(built->bytes) : std::nullopt;
}

TEST(TileProperties, SameTileAsTheJsonPropertiesForEveryKindOfColumn) {
  ASSERT_TRUE(require_gdal(gdal_setup_for_process()));
  testing::TempDir dir;
  const auto path = dir / "survey.gpkg";
  {
    testing::GpkgBuilder b(path);
    testing::TableSpec spec;
    spec.name = "finds";
    // "attr.colour" before the custom attributes and "attr.size" after them:
    // the later column wins a clash, as in a map filled column by column.
    spec.columns = {{"name", "TEXT"},      {"attr.colour", "TEXT"}, {"custom_attributes", "TEXT"},
                    {"attr.size", "TEXT"}, {"count", ""},          {"ratio", "REAL"},
                    {"photo_items", "TEXT"}, {"photo_count", "INTEGER"}, {"photo_thumb", "TEXT"},
                    {"raw", "BLOB"},       {"Zeta", "TEXT"}};
    b.add_table(spec);
    // This ends in a lone 0xE9 byte, which is not valid UTF-8.
    const std::string bad_utf8 = std::string("caf") + static_cast<char>(0xE9);
    // The rows mix nested JSON, a JSON null, an integer above the int64 range, malformed JSON,
    // NaN, negative zero, text in a blob column, an empty string and type clashes in the untyped
    // "count" column. Any divergence in how either path turns such values into tile values shows
    // up as a byte difference.
    const std::vector<std::vector<Value>> rows = {
        {std::string("oak"), std::string("red"), std::string(R"({"colour":"blue","size":3,"deep":{"a":1},"n":null,"big":18446744073709551615,"f":1.0})"),
         std::string("large"), std::int64_t{3}, 3.0, std::string(R"([{"name":"a.jpg","thumb":"QUJD"}])"),
         std::int64_t{1}, std::string("QUJD"), testing::Blob{"\x01\x02"}, std::string("z")},
        {bad_utf8, Value(), std::string("not json"), Value(), 3.0, std::numeric_limits<double>::quiet_NaN(),
         std::string("[broken"), Value(), Value(), Value(), Value()},
        {std::string("ash"), testing::Blob{"x"}, std::string(R"({"colour":"green","size":"s"})"), Value(),
         std::string("3"), 3.5, Value(), std::int64_t{0}, Value(), std::string("text in a blob column"), Value()},
        {Value(), Value(), std::string("[1,2]"), std::string("tiny"), std::int64_t{-7}, -0.0, Value(),
         Value(), Value(), Value(), std::string("")},
    };
    // All four rows go in at the same latitude and only 0.0001 degrees apart in longitude, so at
    // zoom 16 they fall into the one tile the address below computes.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      b.add_feature("finds", testing::point(10.001 + 0.0001 * static_cast<double>(i), 50.001), rows[i]);
    }
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg) << gpkg.error().text();
  const LayerInfo* layer = find_layer((*gpkg)->layers(), "finds");
  ASSERT_TRUE(layer && layer->json_column);
  // The layer is copied with min_zoom 0, so a zoom limit cannot refuse zoom 16 and the layer list
  // of the opened package stays as it was.
  LayerInfo any_zoom = *layer;
  any_zoom.min_zoom = 0;

  // This is the usual Web Mercator tile address with n = 2^16 columns. For x, (10.001 + 180) / 360
  // * 65536 is about 34588.6, which truncates to 34588. The y value follows from the latitude in
  // radians through asinh(tan(r)).
  const double n = std::ldexp(1.0, kZ);
  const auto x = static_cast<std::uint32_t>((10.001 + 180) / 360 * n);
  const double r = 50.001 * std::numbers::pi / 180;
  const auto y = static_cast<std::uint32_t>((1 - std::asinh(std::tan(r)) / std::numbers::pi) / 2 * n);

  // The filters are: no filter, an empty list, and two disjoint lists that together name every
  // column. The third also names a column "absent" that the table does not have.
  const std::vector<std::optional<std::vector<std::string>>> filters = {
      std::nullopt,
      std::vector<std::string>{},
      std::vector<std::string>{"name", "attr.colour", "custom_attributes", "absent"},
      std::vector<std::string>{"attr.size", "count", "ratio", "photo_items", "photo_thumb", "raw", "Zeta"},
  };
  for (std::size_t i = 0; i < filters.size(); ++i) {
    auto direct = build_vector_tile(**gpkg, any_zoom, kZ, x, y, filters[i]);
    ASSERT_TRUE(direct) << direct.error().text();
    auto expected = tile_through_json(**gpkg, any_zoom, x, y, filters[i]);
    ASSERT_TRUE(*direct && expected) << "filter " << i;
    // The two tiles must match byte for byte, not just decode to the same features.
    EXPECT_EQ((*direct)->bytes, *expected) << "filter " << i;
  }
}

}  // namespace
}  // namespace ostramere
