/*
 * Exercises the archive query commands against a small survey GeoPackage opened as a backup. SetUp
 * builds the file with three tables, grants read access to it, opens it through open_backup and
 * keeps the returned id. run() adds that id to any arguments that lack one. The tests compare
 * exact JSON from query_rows and get_row, including reprojection and hidden thumbnails, then check
 * layer_tilejson and identify, and finally the error text of each failing call.
 */
#include <gtest/gtest.h>

#include "app/services/paths.h"
#include "core/gdal/gdal.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using testing::call;
using testing::GpkgBuilder;
using testing::TableSpec;
using testing::TempDir;
using testing::Value;

// A bare survey GeoPackage opened as an archive: "trees" in WGS 84 with a
// thumbnail, "plots" in Web Mercator, "notes" without geometry.
struct ArchiveQueries : ::testing::Test {
  TempDir tmp;
  App app = testing::make_app();
  std::string id;

  void SetUp() override {
    // GDAL must be ready before the builder writes the GeoPackage or the command opens it.
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()).has_value());
    const auto path = tmp / "survey.gpkg";
    {
      GpkgBuilder b(path);
      b.add_epsg(3857);
      TableSpec trees;
      trees.name = "trees";
      trees.columns = {{"name", "TEXT"}, {"thumbnail_base64", "TEXT"}};
      b.add_table(trees);
      b.add_feature("trees", testing::point(10, 50), {Value(std::string("oak")), Value(std::string("QUJD"))});
      b.add_feature("trees", testing::point(10.0003, 50), {Value(std::string("ash")), Value()});
      TableSpec plots;
      plots.name = "plots";
      plots.srs_id = 3857;
      plots.columns = {{"name", "TEXT"}};
      b.add_table(plots);
      // These Web Mercator coordinates are longitude 10, latitude 50. get_row checks that the
      // point comes back as latitude 50.
      b.add_feature("plots", testing::point(1113194.9079327357, 6446275.841017158), {Value(std::string("p1"))});
      TableSpec notes;
      notes.name = "notes";
      notes.data_type = "attributes";
      notes.geometry_column = std::nullopt;
      notes.rtree = false;
      notes.srs_id = std::nullopt;
      notes.columns = {{"text", "TEXT"}};
      b.add_table(notes);
      b.add_feature("notes", std::nullopt, {Value(std::string("hello"))});
    }
    // Without this grant, open_backup refuses the path.
    allow_file(app->state, path, Grant::Read);
    auto r = call(app, "open_backup", json::write(Json{{"path", path.string()}}));
    ASSERT_TRUE(r.ok) << r.body;
    id = Json::parse(r.body).at("id");
  }

  testing::CallResult run(const std::string& command, Json args) {
    // An explicit id wins, which lets the failure cases pass "nope".
    if (!args.contains("id")) args["id"] = id;
    return call(app, command, json::write(args));
  }
};

TEST_F(ArchiveQueries, RowsAndOneRow) {
  // page_size 0 comes back as 1, with a single row out of the total of 2. The thumbnail column
  // appears in neither rows nor columns.
  auto page = run("query_rows", {{"table", "trees"}, {"query", {{"page", 0}, {"page_size", 0}, {"sort_desc", false}}}});
  ASSERT_TRUE(page.ok) << page.body;
  EXPECT_EQ(page.body, R"({"rows":[{"fid":1,"name":"oak"}],"total":2,"page":0,"page_size":1,"columns":["fid","name"]})");

  auto plot = run("get_row", {{"source", "survey"}, {"table", "plots"}, {"fid", 1}});
  ASSERT_TRUE(plot.ok) << plot.body;
  Json row = Json::parse(plot.body);
  // geometry is in WGS 84, while native_geometry keeps the layer's own Web Mercator numbers.
  EXPECT_NEAR(row["geometry"]["coordinates"][1].get<double>(), 50.0, 1e-6);
  EXPECT_NEAR(row["native_geometry"]["coordinates"][1].get<double>(), 6446275.841017158, 1e-6);

  auto hidden = run("get_row", {{"table", "trees"}, {"fid", 1}});
  auto shown = run("get_row", {{"table", "trees"}, {"fid", 1}, {"thumbs", true}});
  ASSERT_TRUE(hidden.ok && shown.ok);
  // A layer already stored in WGS 84 gets a null native_geometry. The thumbnail appears only when
  // thumbs is true.
  EXPECT_EQ(hidden.body,
            R"({"fid":1,"properties":{"fid":1,"name":"oak"},"geometry":{"type":"Point","coordinates":[10.0,50.0]},)"
            R"("native_geometry":null})");
  EXPECT_EQ(Json::parse(shown.body)["properties"]["thumbnail_base64"], "QUJD");
}

TEST_F(ArchiveQueries, LayerDescriptionAndIdentify) {
  auto notes = run("layer_tilejson", {{"table", "notes"}});
  ASSERT_TRUE(notes.ok) << notes.body;
  Json t = Json::parse(notes.body);
  // A table without geometry gets world bounds with latitude clipped to ±85, maxzoom 18 and a null
  // geometry_type.
  EXPECT_EQ(json::write(t["bounds"]), "[-180.0,-85.0,180.0,85.0]");
  EXPECT_EQ(t["maxzoom"], 18);
  EXPECT_TRUE(t["geometry_type"].is_null());

  // The second tree is about 21 m east of the first; an array form and an
  // unknown table ride along.
  auto hits = run("identify", {{"lon", 10.0001}, {"lat", 50}, {"zoom", 14},
                               {"tables", Json::array({Json{{"source", "survey"}, {"table", "nope"}},
                                                       Json::array({"survey", "trees"})})}});
  // At latitude 50, 0.0001° of longitude is about 7 m, so the click lands about 7 m from oak and
  // 14 m from ash. The unknown table yields neither a hit nor a failure.
  ASSERT_TRUE(hits.ok) << hits.body;
  Json list = Json::parse(hits.body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["title"], "oak");
  EXPECT_EQ(list[1]["title"], "ash");
  // identify leaves thumbnails out of the properties.
  EXPECT_FALSE(list[0]["properties"].contains("thumbnail_base64"));
}

TEST_F(ArchiveQueries, FailuresAnswerTheirText) {
  const Json query = {{"page", 0}, {"page_size", 10}, {"sort_desc", false}};
  // Each case must fail, and the body must equal its error text exactly.
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"query_rows", {{"id", "nope"}, {"table", "trees"}, {"query", query}}, "Backup is not open"},
      {"query_rows", {{"source", "layers/x.gpkg"}, {"table", "trees"}, {"query", query}}, "Unknown GeoPackage source"},
      {"query_rows", {{"table", "trees"}, {"query", {{"page", 0}, {"page_size", 10}, {"sort_desc", false},
                                                    {"filter_column", "nope"}, {"filter_text", "x"}}}},
       "Unknown column nope"},
      {"get_row", {{"table", "trees"}, {"fid", 42}}, "No row 42 in trees"},
      {"layer_tilejson", {{"table", "nope"}}, "Unknown table nope"},
      {"identify", {{"id", "nope"}, {"lon", 0}, {"lat", 0}, {"zoom", 3}, {"tables", Json::array()}},
       "Backup is not open"},
  };
  for (const auto& c : cases) {
    auto r = run(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.body, c.error) << c.command;
  }
}

}  // namespace
}  // namespace ostramere
