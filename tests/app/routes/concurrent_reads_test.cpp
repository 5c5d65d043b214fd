// Tiles, attribute pages, rows and identify of one archive from many threads
// at once: every answer equals the one a lone thread gets, and closing the
// archive under that load ends cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "app/routes/scheme_routes.h"
#include "app/services/paths.h"
#include "core/archive/backup.h"
#include "core/gdal/gdal.h"
#include "tests/support/gpkg_builder.h"
#include "tests/support/harness_client.h"
#include "tests/support/temp_dir.h"

namespace ostramere {
namespace {

using json::Json;
using testing::Value;

// Degrees bounding every generated feature; tile_paths covers the same box.
constexpr double kWest = 10.0, kSouth = 50.0, kEast = 10.02, kNorth = 50.015;
constexpr unsigned kThreads = 16;

// The fixed seed makes the 3000 finds and 400 plots identical on every run, so the expected
// answers never depend on chance.
void write_survey(const std::filesystem::path& path) {
  testing::GpkgBuilder b(path);
  b.add_epsg(3857);
  testing::TableSpec spec;
  spec.name = "finds";
  spec.columns = {{"name", "TEXT"}, {"count", "INTEGER"}, {"ratio", "REAL"}, {"custom_attributes", "TEXT"}};
  b.add_table(spec);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> lon(kWest, kEast), lat(kSouth, kNorth), step(-0.0003, 0.0003);
  b.add_features("finds", 3000, [&](std::int64_t i) -> std::pair<std::optional<geom::Geometry>, std::vector<Value>> {
    const double x = lon(rng), y = lat(rng);
    geom::Geometry g = testing::point(x, y);
    // Index 3 mod 5 becomes a 13-point line and index 4 mod 5 a small square; the rest stay
    // points, so tiles and identify meet all three geometry kinds.
    if (i % 5 == 3) {
      std::vector<geom::Coord> coords{{x, y, 0}};
      // Each of the 12 steps moves up to 0.0003 degrees from the previous point on each axis.
      for (int k = 0; k < 12; ++k) coords.push_back({coords.back().x + step(rng), coords.back().y + step(rng), 0});
      g = testing::line(coords);
    } else if (i % 5 == 4) {
      g = testing::polygon({testing::square(x, y, 0.0002 + std::abs(step(rng)))});
    }
    // Attributes repeat with small moduli, so sorting and filtering meet many ties.
    // custom_attributes holds JSON whose depth the attr.depth sort reads.
    return {g,
            {"find " + std::to_string(i % 97), std::int64_t{i % 13}, static_cast<double>(i % 7) / 4,
             R"({"kind":"k)" + std::to_string(i % 3) + R"(","depth":)" + std::to_string(i % 11) + "}"}};
  });
  // Stored in Web Mercator, so its tiles and identify go through a transform.
  testing::TableSpec plots;
  plots.name = "plots";
  plots.srs_id = 3857;
  plots.columns = {{"code", "TEXT"}};
  b.add_table(plots);
  b.add_features("plots", 400, [&](std::int64_t i) -> std::pair<std::optional<geom::Geometry>, std::vector<Value>> {
    // Spherical Web Mercator in metres: x = lon × R × π/180, so lon 10 gives about 1,113,195 m,
    // and y = R × ln(tan(π/4 + lat × π/360)).
    const double x = lon(rng) * 6378137.0 * std::numbers::pi / 180;
    const double y = std::log(std::tan(std::numbers::pi / 4 + lat(rng) * std::numbers::pi / 360)) * 6378137.0;
    return {testing::point(x, y), {"P" + std::to_string(i)}};
  });
}

// Every tile of zoom 14 to 16 that touches the box, for both tables. The column is the floor of
// (lon + 180)/360 × 2^z, so lon 10 at zoom 14 gives 190/360 × 16384 = 8647.1, which is column
// 8647. Rows grow southward, so the row loop runs from the north edge to the south.
std::vector<std::string> tile_paths(const std::string& id) {
  std::vector<std::string> out;
  for (std::uint32_t z = 14; z <= 16; ++z) {
    const double n = std::ldexp(1.0, static_cast<int>(z));
    auto col = [&](double lon) { return static_cast<std::uint32_t>((lon + 180) / 360 * n); };
    auto row = [&](double lat) {
      const double r = lat * std::numbers::pi / 180;
      return static_cast<std::uint32_t>((1 - std::asinh(std::tan(r)) / std::numbers::pi) / 2 * n);
    };
    for (auto x = col(kWest); x <= col(kEast); ++x) {
      for (auto y = row(kNorth); y <= row(kSouth); ++y) {
        for (const char* table : {"finds", "plots"}) {
          out.push_back("/vtile/" + id + "/survey/" + table + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" +
                        std::to_string(y));
        }
      }
    }
  }
  return out;
}

// One request and its answer as text: a route ("GET path") or a command.
struct Request {
  std::string route;
  std::string command;
  Json args;
};

struct ConcurrentReads : ::testing::Test {
  testing::TempDir tmp;
  App app = testing::make_app();
  std::string id;
  std::vector<Request> requests;

  void SetUp() override {
    ASSERT_TRUE(require_gdal(gdal_setup_for_process()).has_value());
    const auto path = tmp / "survey.gpkg";
    write_survey(path);
    // Read access to the file is granted before open_backup is called with its path.
    allow_file(app->state, path, Grant::Read);
    auto r = testing::call(app, "open_backup", json::write(Json{{"path", path.string()}}));
    ASSERT_TRUE(r.ok) << r.body;
    id = Json::parse(r.body).at("id");

    for (auto& p : tile_paths(id)) requests.push_back({p, "", nullptr});
    // Four pages each of a descending sort by name and of a filtered, ascending sort on a custom
    // attribute.
    for (std::uint32_t page = 0; page < 4; ++page) {
      requests.push_back({"", "query_rows",
                          {{"id", id}, {"table", "finds"},
                           {"query", {{"page", page}, {"page_size", 50}, {"sort_column", "name"}, {"sort_desc", true}}}}});
      requests.push_back({"", "query_rows",
                          {{"id", id}, {"table", "finds"},
                           {"query", {{"page", page}, {"page_size", 20}, {"sort_column", "attr.depth"},
                                      {"sort_desc", false}, {"filter_column", "name"}, {"filter_text", "find 1"}}}}});
    }
    for (std::int64_t fid : {1, 777, 2999}) {
      requests.push_back({"", "get_row", {{"id", id}, {"table", "finds"}, {"fid", fid}}});
    }
    // Six points stepping diagonally through the box, each querying both tables; the plots go
    // through the transform from Web Mercator.
    for (int k = 0; k < 6; ++k) {
      requests.push_back({"", "identify",
                          {{"id", id}, {"lon", kWest + 0.003 * k}, {"lat", kSouth + 0.002 * k}, {"zoom", 15},
                           {"tables", Json::array({Json{{"source", "survey"}, {"table", "finds"}},
                                                   Json{{"source", "survey"}, {"table", "plots"}}})}}});
    }
  }

  // Reduces each answer to one string, so a lone thread's answer and a threaded one compare
  // directly.
  std::string answer(const Request& r) {
    if (!r.route.empty()) {
      auto a = answer_protocol_request(app->state, r.route, {});
      return std::to_string(a.status) + " " + a.body;
    }
    auto c = testing::call(app, r.command, json::write(r.args));
    return (c.ok ? "ok " : "error ") + c.body;
  }

  // Clears the tiles that the single-thread pass built, so the threads must build them again
  // concurrently instead of reading stored results.
  void forget_built_tiles() {
    auto backup = get_backup(app->state, id);
    ASSERT_TRUE(backup);
    backup->vector_tiles.with([](VectorTileCache& tiles) { tiles.clear(); });
  }
};

TEST_F(ConcurrentReads, SixteenThreadsGetTheAnswersOfOne) {
  std::vector<std::string> expected;
  std::size_t tiles_with_features = 0;
  for (const auto& r : requests) {
    expected.push_back(answer(r));
    if (!r.route.empty() && expected.back().starts_with("200 ")) ++tiles_with_features;
    if (r.route.empty()) {
      EXPECT_TRUE(expected.back().starts_with("ok ")) << r.command << ": " << expected.back();
    }
  }
  // Guards against a run where nearly every tile is empty, which would leave tile building barely
  // exercised.
  ASSERT_GT(tiles_with_features, 20u);
  forget_built_tiles();

  std::atomic<std::size_t> mismatches{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks the list from its own starting point, so tiles,
      // pages and identify of the same GeoPackage overlap.
      for (std::size_t k = 0; k < requests.size(); ++k) {
        // Spreads the start points evenly: with 160 requests, thread 3 starts at 3 × 160 / 16 = 30
        // and wraps round to the start.
        const std::size_t i = (k + t * requests.size() / kThreads) % requests.size();
        // Compared by index, since the threads visit requests in different orders.
        if (answer(requests[i]) != expected[i]) {
          ADD_FAILURE() << "request " << i << " answered differently on thread " << t;
          mismatches.fetch_add(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0u);
}

TEST_F(ConcurrentReads, ClosingUnderLoadEndsCleanly) {
  std::vector<std::string> expected;
  for (const auto& r : requests) expected.push_back(answer(r));
  forget_built_tiles();

  auto closed_answer = [&](const Request& r) {
    // The answers once the archive is closed: commands fail with an error, and routes answer 404.
    return r.route.empty() ? std::string("error Backup is not open") : std::string("404 backup not open");
  };
  std::atomic<bool> closed{false};
  std::atomic<std::size_t> after_close{0}, wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Until the archive is closed, then a few more requests.
      std::size_t seen_closed = 0;
      // Runs until this thread has sent 20 requests after the close was marked.
      for (std::size_t k = 0; seen_closed < 20; ++k) {
        const std::size_t i = (k + t * 7) % requests.size();
        // Read before the request is sent. If the close was already marked, only the closed answer
        // is right. Otherwise the close may land during the request, so either answer is accepted.
        const bool was_closed = closed.load();
        const std::string got = answer(requests[i]);
        if (was_closed) {
          ++seen_closed;
          after_close.fetch_add(1);
          if (got != closed_answer(requests[i])) wrong.fetch_add(1);
        } else if (got != expected[i] && got != closed_answer(requests[i])) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  // Lets the threads build up load before the close.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto r = testing::call(app, "close_backup", json::write(Json{{"id", id}}));
  // Marked only after close_backup returns, so some requests sent before this line already see the
  // closed answer, which the check above allows.
  closed.store(true);
  EXPECT_TRUE(r.ok) << r.body;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(after_close.load(), 0u);
  // The first request is a tile route and the last an identify command, so both kinds are checked
  // once more after the threads end.
  EXPECT_EQ(answer(requests.front()), "404 backup not open");
  EXPECT_EQ(answer(requests.back()), "error Backup is not open");
}

}  // namespace
}  // namespace ostramere
