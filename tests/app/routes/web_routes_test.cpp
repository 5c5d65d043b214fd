/*
 * Tests the route that answers "/web/<id>/<z>/<x>/<y>" tiles by fetching them from a web map
 * service, checked against a local test web server. Layers are parsed from JSON into
 * AppState.web_layers with add. Paths on the LocalWeb singleton are given fixed answers, and
 * answer_protocol_request is then called. One test compares the query each tile produced, through
 * asked. The other compares the status and body the route returned for good images, bad answers
 * and refused addresses.
 */
#include "app/routes/web_routes.h"

#include <gtest/gtest.h>

#include "app/routes/scheme_routes.h"
#include "core/web/web_source.h"
#include "tests/support/local_web.h"

namespace ostramere {

namespace {

using testing::LocalWeb;

// The whole EPSG:3857 square as minx,miny,maxx,maxy, which is the bounding box of the single tile
// at zoom 0.
constexpr const char* kWorld =
    "-20037508.342789244,-20037508.342789244,20037508.342789244,20037508.342789244";

// ASSERT_TRUE in a void helper only returns from add, so a layer whose JSON fails to parse is left
// out and the calling test goes on.
void add(AppState& state, const std::string& id, std::string_view source_json) {
  auto source = json::from_value_text<WebSource>(source_json);
  ASSERT_TRUE(source) << source.error();
  state.web_layers.insert(id, std::make_shared<WebSource>(std::move(*source)));
}

// The query the service received for one tile.
std::string asked(AppState& state, const std::string& service_path, const std::string& tile) {
  auto& web = LocalWeb::instance();
  // The count taken before the call lets the check below accept exactly one new request, so a
  // stale earlier request to the same path can never be mistaken for this tile's.
  const auto before = web.requests(service_path).size();
  auto r = answer_protocol_request(state, tile, {});
  EXPECT_EQ(r.status, 200) << tile << ": " << r.body;
  auto seen = web.requests(service_path);
  if (seen.size() != before + 1) return "(not asked)";
  // The recorded target is path plus query, so cutting the service path leaves the query text
  // starting at "?".
  return seen.back().target.substr(service_path.size());
}

}  // namespace

TEST(WebRoute, TilesBecomeGetMapAndGetTileRequests) {
  auto& web = LocalWeb::instance();
  // "/wr/rest/7/3/5/7" is what the rest layer's template expands to for tile 3/7/5, so that
  // request gets an answer too.
  for (const char* path : {"/wr/wms", "/wr/wmts", "/wr/rest/7/3/5/7"}) {
    web.answer(path, {200, {{"Content-Type", "image/png"}}, "png"});
  }
  AppState state;
  const std::string wms = web.url("/wr/wms?map=x");
  // The address already carries "?map=x", which must stay first in the query. With no version
  // given, w13 gets 1.3.0 with CRS and TRANSPARENT=TRUE. w11's 1.1.1 switches to SRS, and its
  // transparent:false drops TRANSPARENT. wv's empty version is sent empty, with SRS.
  add(state, "w13", R"({"kind":"wms","url":")" + wms + R"(","layers":"roads","format":"image/png"})");
  add(state, "w11", R"({"kind":"wms","url":")" + wms + R"(","layers":"a b","format":"image/png","version":"1.1.1","transparent":false})");
  add(state, "wv", R"({"kind":"wms","url":")" + wms + R"(","layers":"r","format":"image/jpeg","version":""})");
  // matrix_ids names zooms 0 to 2, so zoom 1 is sent as m1, and zoom 5, past the list, is sent as
  // the number itself.
  add(state, "kvp", R"({"kind":"wmts","url":")" + web.url("/wr/wmts") +
                        R"(","layer":"L","style":"default","format":"image/png","matrix_set":"GM","matrix_ids":["m0","m1","m2"]})");
  // {TileCol} appears twice and both are filled. {Other} is no tile field and is left for the
  // check at the end.
  add(state, "rest", R"({"kind":"wmts","rest":true,"url":")" + web.url("/wr/rest") +
                         R"(/{TileCol}/{TileMatrix}/{TileRow}/{TileCol}?o={Other}","matrix_set":"GM"})");

  // Worked box for 2/1/1: each tile spans 40075016.69/4 = 10018754.17 m. Column 1 gives minx
  // -20037508.34+10018754.17 = -10018754.17 and maxx 0. Rows count down from the top, so row 1
  // gives maxy 20037508.34-10018754.17 = 10018754.17 and miny 0. The space in "a b" is sent as
  // %20.
  const std::pair<std::string, std::string> cases[] = {
      {"/web/w13/0/0/0",
       std::string("?map=x&SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=roads&STYLES=&CRS=EPSG:3857&BBOX=") + kWorld +
           "&WIDTH=256&HEIGHT=256&FORMAT=image/png&TRANSPARENT=TRUE"},
      {"/web/w13/1/1/0",
       "?map=x&SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=roads&STYLES=&CRS=EPSG:3857&BBOX=0,0,"
       "20037508.342789244,20037508.342789244&WIDTH=256&HEIGHT=256&FORMAT=image/png&TRANSPARENT=TRUE"},
      {"/web/w13/2/1/1",
       "?map=x&SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=roads&STYLES=&CRS=EPSG:3857&BBOX=-10018754.171394622,0,"
       "0,10018754.171394622&WIDTH=256&HEIGHT=256&FORMAT=image/png&TRANSPARENT=TRUE"},
      {"/web/w11/0/0/0", std::string("?map=x&SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=a%20b&STYLES=&SRS=EPSG:3857&BBOX=") +
                             kWorld + "&WIDTH=256&HEIGHT=256&FORMAT=image/png"},
      {"/web/wv/0/0/0", std::string("?map=x&SERVICE=WMS&VERSION=&REQUEST=GetMap&LAYERS=r&STYLES=&SRS=EPSG:3857&BBOX=") +
                            kWorld + "&WIDTH=256&HEIGHT=256&FORMAT=image/jpeg&TRANSPARENT=TRUE"},
  };
  for (const auto& [tile, want] : cases) EXPECT_EQ(asked(state, "/wr/wms", tile), want) << tile;

  // TILEROW carries y and TILECOL carries x, so tile 1/1/0 gives row 0, column 1.
  EXPECT_EQ(asked(state, "/wr/wmts", "/web/kvp/1/1/0"),
            "?SERVICE=WMTS&VERSION=1.0.0&REQUEST=GetTile&LAYER=L&STYLE=default&FORMAT=image/png&TILEMATRIXSET=GM"
            "&TILEMATRIX=m1&TILEROW=0&TILECOL=1");
  EXPECT_EQ(asked(state, "/wr/wmts", "/web/kvp/5/3/4"),
            "?SERVICE=WMTS&VERSION=1.0.0&REQUEST=GetTile&LAYER=L&STYLE=default&FORMAT=image/png&TILEMATRIXSET=GM"
            "&TILEMATRIX=5&TILEROW=4&TILECOL=3");
  // A placeholder that is no tile field stays (the client may encode its braces).
  const std::string rest = asked(state, "/wr/rest/7/3/5/7", "/web/rest/3/7/5");
  EXPECT_TRUE(rest == "?o={Other}" || rest == "?o=%7BOther%7D") << rest;
}

TEST(WebRoute, AnswersPassImagesOnAndExplainTheRest) {
  auto& web = LocalWeb::instance();
  const std::string report = "  <ServiceExceptionReport>" + std::string(400, 'x') + "</ServiceExceptionReport>";
  // The charset parameter is cut from the Content-Type passed on, while the body goes through
  // unchanged.
  web.answer("/wr/charset", {200, {{"Content-Type", "image/png; charset=x"}}, "PNGDATA"});
  web.answer("/wr/report", {200, {{"Content-Type", "text/xml"}}, report});
  web.answer("/wr/gone", {404, {}, "gone"});
  AppState state;
  for (const char* name : {"charset", "report", "gone"}) {
    add(state, name, R"({"kind":"wmts","rest":true,"url":")" + web.url(std::string("/wr/") + name) + R"("})");
  }
  add(state, "nowhere", R"({"kind":"wmts","rest":true,"url":"file:///etc/passwd"})");
  // Expanded, 400 MB for every tile; the route stops at the address limit.
  std::string repeated;
  for (int i = 0; i < 20'000; ++i) repeated += "{Style}";
  add(state, "long", R"({"kind":"wmts","rest":true,"url":")" + web.url("/wr/gone/") + repeated + R"(","style":")" +
                         std::string(20'000, 's') + R"("})");

  auto png = answer_protocol_request(state, "/web/charset/0/0/0", {});
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.body, "PNGDATA");
  ASSERT_FALSE(png.headers.empty());
  EXPECT_EQ(png.headers[0], (std::pair<std::string, std::string>{"Content-Type", "image/png"}));

  // A non-image answer is reported as 502 with its content type and an excerpt that starts after
  // the two leading spaces and holds 298 bytes. Zoom 31, and column 4 at zoom 2 (where only
  // columns 0 to 3 exist), both get 204 with an empty body.
  const std::pair<const char*, std::string> cases[] = {
      {"/web/report/0/0/0", "502 not an image (text/xml): " + report.substr(2, 298)},
      {"/web/gone/0/0/0", "502 the server answered 404: gone"},
      {"/web/nowhere/0/0/0", "502 the address must start with http:// or https://"},
      {"/web/unknown/0/0/0", "404 web layer not registered"},
      {"/web/long/0/0/0",
       "502 The tile address of this web layer would be longer than 8192 bytes; check its address template"},
      {"/web/report/31/0/0", "204 "},
      {"/web/report/2/4/0", "204 "},
  };
  for (const auto& [tile, want] : cases) {
    auto r = answer_protocol_request(state, tile, {});
    EXPECT_EQ(std::to_string(r.status) + " " + r.body, want) << tile;
  }
}

}  // namespace ostramere
