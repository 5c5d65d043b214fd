/*
 * Checks the bounding-box read on a GeoPackage table keyed by rowid, and the JSON properties it
 * returns per row. The first row's attributes object spreads into "attr." keys, while photo_thumb
 * and the blob column leave no key and thumbs inside photo_items are dropped unless asked for. The
 * second row shows that text which is not a JSON object stays text. Unknown and unindexed tables
 * come back as errors with fixed texts.
 */
#include "core/identify.h"

#include <gtest/gtest.h>

#include "tests/support/gpkg_builder.h"
#include "tests/support/temp_dir.h"

namespace ostramere {

using testing::Value;

TEST(FeaturesInBbox, PropertiesAndRowidTables) {
  testing::TempDir dir;
  {
    testing::GpkgBuilder b(dir / "f.gpkg");
    // A table keyed by its rowid whose first column is text.
    testing::TableSpec plain;
    plain.name = "plain";
    plain.fid = std::nullopt;
    plain.geometry_type = "POINT";
    plain.columns = {{"label", "TEXT"}, {"attributes", "TEXT"}, {"photo_thumb", "TEXT"}, {"photo", "TEXT"},
                     {"photo_count", "INTEGER"}, {"photo_items", "TEXT"}, {"raw", "BLOB"}};
    b.add_table(plain);
    b.add_feature("plain", testing::point(10, 50),
                  {std::string("a"), std::string(R"({"colour":"red","n":2})"), std::string("AAAA"),
                   std::string("p.jpg"), std::int64_t{1}, std::string(R"([{"path":"p.jpg","thumb":"AAAA"}])"),
                   testing::Blob{"xyz"}});
    b.add_feature("plain", testing::point(10.001, 50), {std::string("b"), std::string("[1]"), Value{}, Value{},
                                                        Value{}, std::string("not json"), Value{}});
    b.add_feature("plain", testing::point(30, 50), {std::string("far")});
    // A row with no geometry is never in the result of a box read.
    b.add_feature("plain", std::nullopt, {std::string("no geometry")});
    testing::TableSpec unindexed;
    unindexed.name = "unindexed";
    unindexed.rtree = false;
    b.add_table(unindexed);
  }
  auto gpkg = open_gpkg(dir / "f.gpkg", "survey", false);
  ASSERT_TRUE(gpkg) << gpkg.error().text();

  // The box spans longitude 9 to 11 and latitude 49 to 51. It takes the first two rows, in fid
  // order, and leaves out the point at longitude 30 and the row without geometry.
  auto rows = features_in_bbox(**gpkg, "plain", 9, 49, 11, 51, false);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].fid, 1);
  EXPECT_EQ((*rows)[1].fid, 2);
  EXPECT_EQ(json::write(json::Json((*rows)[0].properties)),
            R"({"attr.colour":"red","attr.n":2,"label":"a","photo":"p.jpg","photo_count":1,"photo_items":[{"path":"p.jpg"}]})");
  EXPECT_EQ(json::write(json::Json((*rows)[1].properties)),
            R"({"attributes":"[1]","label":"b","photo":null,"photo_count":null,"photo_items":"not json","raw":null})");
  // With the last argument true, photo_items keeps each item's thumb.
  auto with_thumbs = features_in_bbox(**gpkg, "plain", 9, 49, 11, 51, true);
  ASSERT_TRUE(with_thumbs);
  EXPECT_EQ(json::write((*with_thumbs)[0].properties.at("photo_items")), R"([{"path":"p.jpg","thumb":"AAAA"}])");

  // Each case pairs a table with the exact error text it must produce.
  const std::pair<const char*, const char*> errors[] = {
      {"nope", "Unknown table nope"},
      {"unindexed", "unindexed has no spatial index; it cannot be queried by bounding box"},
  };
  for (const auto& [table, text] : errors) {
    auto r = features_in_bbox(**gpkg, table, 9, 49, 11, 51, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text);
  }
}

}  // namespace ostramere
