/*
 * Tests two things computed when a GeoPackage is opened: each layer's minimum zoom, and the
 * full-text search index held in the attached idx database. fts_rows and count_rows read that
 * index directly through the search connection. The cases check which layers get indexed, and with
 * what title, body and WGS 84 position. They cover coordinate systems that resolve and ones that
 * do not, tables with and without an R*Tree, rowid-keyed tables, and tables and columns whose
 * names are no identifier.
 */
#include "core/survey/survey_registry.h"
#include "core/gpkg/search_index.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/gpkg/gpkg.h"
#include "core/gpkg/min_zoom.h"
#include "tests/support/temp_dir.h"
#include "tests/support/gpkg_builder.h"

namespace ostramere {
namespace {

using testing::TempDir;
using testing::GpkgBuilder;
using testing::TableSpec;

// gps_points gets 16 with only three features. For trees, 2,500 features still fit at zoom 0 and
// one more moves the layer to 1. 10,000 features in a 0.001-degree box give 16.
TEST(MinZoom, FirstEstimate) {
  EXPECT_EQ(min_zoom_for_layer("gps_points", 3, std::nullopt), 16);
  EXPECT_EQ(min_zoom_for_layer("trees", 2500, std::nullopt), 0);
  EXPECT_EQ(min_zoom_for_layer("trees", 2501, std::nullopt), 1);
  EXPECT_EQ(min_zoom_for_layer("trees", 10000, geom::Bbox{10, 50, 10.001, 50.001}), 16);
  // An extent that is not finite counts as no extent, not as a huge number.
  EXPECT_EQ(min_zoom_for_layer("trees", 2501, geom::Bbox{0, 0, INFINITY, NAN}), 1);
  // The budget depends on the geometry type regardless of case. With no type it is 2,500, the same
  // count at which trees still get zoom 0.
  EXPECT_EQ(tile_feature_budget("MultiPoint"), 12000u);
  EXPECT_EQ(tile_feature_budget("linestring"), 6000u);
  EXPECT_EQ(tile_feature_budget(std::nullopt), 2500u);
}

TEST(MinZoom, LargeWgs84LayerIsRefinedFromItsRtree) {
  TempDir dir;
  const auto path = dir / "zoom.gpkg";
  {
    GpkgBuilder b(path);
    TableSpec crowded;
    crowded.name = "crowded";
    crowded.geometry_type = "POINT";
    b.add_table(crowded);
    // 13,000 points on one street corner, two outliers stretching the extent.
    b.add_features("crowded", 13000, [](std::int64_t i) {
      std::optional<geom::Geometry> g = testing::point(10 + (i % 100) * 1e-6, 50 + (i / 100) * 1e-6);
      if (i == 0) g = testing::point(-170, -80);
      if (i == 1) g = testing::point(170, 80);
      return std::pair{g, std::vector<testing::Value>{}};
    });
    TableSpec gps;
    gps.name = "gps_points";
    b.add_table(gps);
    b.add_feature("gps_points", testing::point(1, 1));
  }
  auto gpkg = open_survey_gpkg(path, "survey", false);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  const LayerInfo* crowded = find_layer((*gpkg)->layers(), "crowded");
  // From the stretched extent alone the estimate is 2, yet the opened layer reports 16, so opening
  // must have used more than the extent.
  EXPECT_EQ(min_zoom_for_layer("crowded", 13000, crowded->bounds), 2);
  EXPECT_EQ(crowded->min_zoom, 16);
  // gps_points also keeps zoom 16 after opening.
  EXPECT_EQ(find_layer((*gpkg)->layers(), "gps_points")->min_zoom, 16);
}

// One row of idx.fts. lon and lat stay empty when the column is NULL, and so can title.
struct FtsRow {
  std::int64_t fid;
  std::optional<double> lon, lat;
  std::optional<std::string> title;
  std::string body;
};

std::vector<FtsRow> fts_rows(const Gpkg& gpkg, const std::string& table) {
  auto conn = gpkg.search_connection();
  // The index keeps every layer in one table, told apart by table_name.
  auto stmt = conn->prepare("SELECT fid, lon, lat, title, body FROM idx.fts WHERE table_name = ?1 ORDER BY fid");
  EXPECT_TRUE(stmt.has_value());
  EXPECT_TRUE(stmt->bind_text(1, table).has_value());
  std::vector<FtsRow> rows;
  // A failed step ends the loop just as the end of rows does.
  while (stmt->step().value_or(false)) {
    FtsRow r{stmt->column_int64(0), {}, {}, stmt->column_text_or_null(3), stmt->column_text(4)};
    if (stmt->column_type(1) != SQLITE_NULL) r.lon = stmt->column_double(1);
    if (stmt->column_type(2) != SQLITE_NULL) r.lat = stmt->column_double(2);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::int64_t count_rows(const Gpkg& gpkg, const std::string& table) {
  auto conn = gpkg.search_connection();
  auto stmt = conn->prepare("SELECT COUNT(*) FROM idx.fts WHERE table_name = ?1");
  EXPECT_TRUE(stmt->bind_text(1, table).has_value());
  EXPECT_TRUE(stmt->step().value_or(false));
  return stmt->column_int64(0);
}

TEST(SearchIndex, TakesLayersUpTo200000Features) {
  TempDir dir;
  const auto path = dir / "big.gpkg";
  {
    GpkgBuilder b(path);
    // Two layers either side of 200,000 features. Only the one at the limit is marked indexed, has
    // a lookup and gets rows at open.
    for (auto [name, count] : {std::pair{"at_limit", std::int64_t{200000}}, {"over_limit", std::int64_t{200001}}}) {
      TableSpec spec;
      spec.name = name;
      spec.rtree = false;
      spec.columns = {{"name", "TEXT"}};
      b.add_table(spec);
      b.add_features(name, count, [](std::int64_t) {
        return std::pair{std::optional<geom::Geometry>{}, std::vector<testing::Value>{std::string("x")}};
      });
    }
  }
  auto gpkg = open_survey_gpkg(path, "survey", true);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  EXPECT_TRUE(find_layer((*gpkg)->layers(), "at_limit")->search_indexed);
  EXPECT_TRUE(lookup_locked(**gpkg, "at_limit"));
  EXPECT_EQ(count_rows(**gpkg, "at_limit"), 200000);
  EXPECT_FALSE(find_layer((*gpkg)->layers(), "over_limit")->search_indexed);
  EXPECT_FALSE(lookup_locked(**gpkg, "over_limit"));
  EXPECT_EQ(count_rows(**gpkg, "over_limit"), 0);
}

TEST(SearchIndex, RowsTitlesBodiesAndPositions) {
  TempDir dir;
  const auto path = dir / "index.gpkg";
  {
    GpkgBuilder b(path);
    // 3857 is added so that merc can resolve. 99999 is defined only as "undefined", so local's
    // metres cannot become degrees.
    b.add_epsg(3857);
    b.add_srs(99999, "Local grid", "NONE", 99999, "undefined");

    TableSpec wgs;
    wgs.name = "wgs";
    wgs.columns = {{"title", "TEXT"}, {"name", "TEXT"}, {"note", "TEXT"}, {"photo_thumb", "TEXT"},
                   {"custom_attributes", "TEXT"}};
    b.add_table(wgs);
    b.add_feature("wgs", testing::point(10, 50),
                  {std::string("T"), std::string("Oak"), {}, std::string("AAAA"), std::string(R"({"a":"x","b":2})")});
    // This row has no geometry, and its custom_attributes is "[", which is not a JSON object.
    b.add_feature("wgs", std::nullopt, {std::string("T2"), std::string("Ash"), std::string("tall"), {}, std::string("[")});

    TableSpec merc = wgs;
    merc.name = "merc";
    merc.srs_id = 3857;
    merc.columns = {{"name", "TEXT"}};
    b.add_table(merc);
    // Web Mercator metres of (10, 50).
    b.add_feature("merc", testing::point(1113194.9079327357, 6446275.841017158), {std::string("m1")});

    TableSpec local = merc;
    local.name = "local";
    local.srs_id = 99999;
    b.add_table(local);
    b.add_feature("local", testing::point(500, 600), {std::string("l1")});

    // No R*Tree: positions from the geometry's envelope; a NULL geometry must
    // not stop the layer from being indexed.
    TableSpec bare = merc;
    bare.name = "bare";
    bare.srs_id = 4326;
    bare.rtree = false;
    b.add_table(bare);
    b.add_feature("bare", testing::point(3, 4), {std::string("b1")});
    b.add_feature("bare", std::nullopt, {std::string("b2")});

    // Keyed by rowid, with an integer first column that is not the id.
    TableSpec by_rowid;
    by_rowid.name = "by_rowid";
    by_rowid.fid.reset();
    by_rowid.geometry_column.reset();
    by_rowid.data_type = "attributes";
    by_rowid.columns = {{"code", "INTEGER"}, {"label", "TEXT"}};
    b.add_table(by_rowid);
    b.add_feature("by_rowid", std::nullopt, {std::int64_t{1000}, std::string("first")});
    b.add_feature("by_rowid", std::nullopt, {std::int64_t{2000}, std::string("second")});

    TableSpec numbers;
    numbers.name = "numbers";
    numbers.columns = {{"value", "REAL"}};
    b.add_table(numbers);
    b.add_feature("numbers", testing::point(1, 1), {1.5});

    b.add_registry_row("wgs", "Small registry", "POINT", "{}");
  }
  auto gpkg = open_survey_gpkg(path, "survey", true);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  const Gpkg& g = **gpkg;

  auto wgs = fts_rows(g, "wgs");
  ASSERT_EQ(wgs.size(), 2u);
  // The registry gives "wgs" a row, so its label is its "name" column.
  EXPECT_EQ(wgs[0].title, "Oak");
  // The body joins column values, then attribute values, with " | ", and a NULL shows as an empty
  // part. photo_thumb is left out. In row 2, the unparsable custom_attributes leaves one trailing
  // empty part.
  EXPECT_EQ(wgs[0].body, "T | Oak |  | x | 2");
  EXPECT_EQ(wgs[1].body, "T2 | Ash | tall | ");
  ASSERT_TRUE(wgs[0].lon && wgs[0].lat);
  EXPECT_NEAR(*wgs[0].lon, 10, 1e-5);
  EXPECT_NEAR(*wgs[0].lat, 50, 1e-5);
  // A feature without geometry has no position.
  EXPECT_FALSE(wgs[1].lon.has_value());

  auto merc = fts_rows(g, "merc");
  ASSERT_EQ(merc.size(), 1u);
  ASSERT_TRUE(merc[0].lon && merc[0].lat);
  // Mercator coordinates come back as degrees.
  EXPECT_NEAR(*merc[0].lon, 10, 1e-4);
  EXPECT_NEAR(*merc[0].lat, 50, 1e-4);

  auto local = fts_rows(g, "local");
  ASSERT_EQ(local.size(), 1u);
  // An unresolvable system gives no position, rather than metres stored as degrees.
  EXPECT_FALSE(local[0].lon.has_value());

  auto bare = fts_rows(g, "bare");
  ASSERT_EQ(bare.size(), 2u);
  // Without an R*Tree, the point's envelope gives its exact coordinates.
  EXPECT_EQ(bare[0].lon, 3);
  EXPECT_EQ(bare[0].lat, 4);
  EXPECT_FALSE(bare[1].lon.has_value());

  auto by_rowid = fts_rows(g, "by_rowid");
  ASSERT_EQ(by_rowid.size(), 2u);
  // The fids are rowids 1 and 2, not the code values 1000 and 2000, and the title comes from the
  // label text column.
  EXPECT_EQ(by_rowid[0].fid, 1);
  EXPECT_EQ(by_rowid[1].fid, 2);
  EXPECT_EQ(by_rowid[1].title, "second");

  // A layer whose only column is REAL counts as indexed but contributes no rows.
  EXPECT_TRUE(find_layer(g.layers(), "numbers")->search_indexed);
  EXPECT_EQ(count_rows(g, "numbers"), 0);
  // The ketlo_survey_layers table gets neither a lookup nor index rows.
  EXPECT_FALSE(lookup_locked(g, "ketlo_survey_layers"));
  EXPECT_EQ(count_rows(g, "ketlo_survey_layers"), 0);
  // Position tables live only while a layer is filled.
  auto conn = g.search_connection();
  // Any table whose name starts with pos_ must be gone from idx once opening ends.
  auto stmt = conn->prepare("SELECT COUNT(*) FROM idx.sqlite_master WHERE name LIKE 'pos_%'");
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_EQ(stmt->column_int64(0), 0);
}

// Tables, keys and columns named as no plain identifier are indexed like any
// other, each from its own rows, with positions from its R*Tree or, without
// one, from its geometry column.
TEST(SearchIndex, IndexesTablesWhateverTheirNames) {
  TempDir dir;
  const auto path = dir / "names.gpkg";
  const auto& names = testing::hostile_names();
  {
    GpkgBuilder b(path);
    // rtree alternates, so the hostile names cover both position paths: from the R*Tree and from
    // the geometry column.
    bool rtree = true;
    for (const auto& name : names) {
      TableSpec t;
      t.name = name;
      t.fid = name + " id";
      t.geometry_column = name + " geom";
      t.columns = {{name + " text", "TEXT"}, {"attributes", "TEXT"}};
      t.rtree = rtree;
      rtree = !rtree;
      b.add_table(t);
      // The text column holds the table's own name, and the attributes column's JSON adds only its
      // value v. Each body therefore shows which table its row came from.
      b.add_feature(name, testing::point(3, 4), {name, std::string(R"({"k":"v"})")});
    }
    TableSpec y;
    y.name = "y";
    b.add_table(y);
  }
  // Opened with open_gpkg under the source name "x" rather than as a survey.
  auto gpkg = open_gpkg(path, "x", true);
  ASSERT_TRUE(gpkg.has_value()) << gpkg.error().text();
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const LayerInfo* layer = find_layer((*gpkg)->layers(), name);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->search_indexed);
    auto rows = fts_rows(**gpkg, name);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fid, 1);
    EXPECT_EQ(rows[0].body, name + " | v");
    EXPECT_EQ(rows[0].lon, 3);
    EXPECT_EQ(rows[0].lat, 4);
  }
  // y must still appear among the layers after all the hostile names.
  EXPECT_TRUE(find_layer((*gpkg)->layers(), "y"));
}

}  // namespace
}  // namespace ostramere
