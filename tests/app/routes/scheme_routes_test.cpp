/*
 * Checks the order in which answer_protocol_request refuses paths. A known id on a path of the
 * wrong length gets 400 with the expected shape, an unknown id gets 404 whatever its shape, and
 * tiles of a known id beyond its zooms get an empty 204.
 */
#include "app/routes/scheme_routes.h"

#include "core/raster/raster_view.h"

#include <gtest/gtest.h>

#include "core/vector/vector_session.h"

namespace ostramere {

namespace {

// A registry entry for a kind of object this test never touches: the handle
// only has to be there.
template <class T>
std::shared_ptr<T> stand_in_handle() {
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// Status and body joined into one string, so each case compares a single value.
std::string answer(AppState& state, std::string_view path) {
  auto r = answer_protocol_request(state, path, {});
  return std::to_string(r.status) + " " + r.body;
}

}  // namespace

TEST(SchemeRoutes, UnknownIdsWinOverMalformedPaths) {
  AppState state;
  auto raster = std::make_shared<RasterView>();
  raster->is_mbtiles = true;
  state.rasters.insert("R", raster);
  state.vectors.insert("V", std::make_shared<VectorSession>());
  state.web_layers.insert("W", stand_in_handle<WebSource>());
  // Bare "/" and unknown prefixes fall to the backup route, so they answer "backup not open".
  // 4294967295 is the largest 32-bit unsigned value.
  const std::pair<const char*, const char*> cases[] = {
      {"/rtile/R/1/2", "400 expected /rtile/<id>/<z>/<x>/<y>"},
      {"/rtile/Q/1/2", "404 raster not open"},
      {"/rtile/Q/1/2/3", "404 raster not open"},
      {"/vlayer/V/t/1/2", "400 expected /vlayer/<id>/<table>/<z>/<x>/<y>"},
      {"/vlayer/Q/t/1/2", "404 vector layers not open"},
      {"/web/W/1/2", "400 expected /web/<id>/<z>/<x>/<y>"},
      {"/web/Q/1/2/3", "404 web layer not registered"},
      {"/", "404 backup not open"},
      {"/nothing", "404 backup not open"},
      {"/tile/Q/1/2", "404 backup not open"},
      {"/vtile/Q/survey/t/1/2/3", "404 backup not open"},
      {"/photo/Q/a.jpg", "404 backup not open"},
      {"/rtile/R/31/0/0", "204 "},
      {"/web/W/3/8/0", "204 "},
      {"/vlayer/V/t/4294967295/0/0", "204 "},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(answer(state, path), want) << path;
  auto r = answer_protocol_request(state, "/", {});
  // Even this 404 carries two headers, the first of them text/plain.
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].second, "text/plain");
}

}  // namespace ostramere
