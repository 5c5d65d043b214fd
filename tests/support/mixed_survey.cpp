/*
 * Writes the benchmark survey GeoPackage: a "features" table whose rows GpkgBuilder::add_features
 * generates by index, then, when big_rows is above 0, an attribute table "big". Positions, shapes
 * and names come from mt19937 generators with fixed seeds, so the same arguments always give the
 * same rows. The thumbnail text is made once and shared by every photographed row.
 */
#include "tests/support/mixed_survey.h"

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "tests/support/gpkg_builder.h"

namespace ostramere::testing {

void write_mixed_survey(const std::filesystem::path& path, std::int64_t features, const MixedSurveyArea& area,
                        std::int64_t big_rows, std::size_t thumb_bytes) {
  GpkgBuilder b(path);
  TableSpec spec;
  spec.name = "features";
  spec.geometry_type = "GEOMETRY";
  spec.columns = {{"name", "TEXT"}, {"count", "INTEGER"}, {"ratio", "REAL"}};
  // The photo columns follow the three base columns, in the same order the values are pushed
  // below.
  if (thumb_bytes > 0) spec.columns.insert(spec.columns.end(), {{"photo", "TEXT"}, {"photo_count", "INTEGER"}, {"photo_thumb", "TEXT"}});
  b.add_table(spec);
  // Base64 of noise: what a JPEG thumbnail looks like to the database.
  std::string thumb;
  static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Its own seed keeps the thumbnail apart from rng, so the features' geometry is the same
  // whatever thumb_bytes is.
  std::mt19937 noise(3);
  for (std::size_t k = 0; k < thumb_bytes; ++k) thumb += kBase64[noise() % 64];
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lon(area.west, area.east), lat(area.south, area.north),
      step(-0.0004, 0.0004);
  b.add_features("features", features, [&](std::int64_t i) -> std::pair<std::optional<geom::Geometry>, std::vector<Value>> {
    const double x = lon(rng), y = lat(rng);
    std::optional<geom::Geometry> g;
    // Of every 20 indices, 0 to 11 are points, 12 to 16 lines and 17 to 19 polygons. For example,
    // index 45 has kind 5 and is a point, and index 53 has kind 13 and is a line.
    const int kind = static_cast<int>(i % 20);
    if (kind < 12) {
      g = point(x, y);
    } else if (kind < 17) {
      std::vector<geom::Coord> coords{{x, y, 0}};
      // A random walk of 20 steps, each under 0.0004 degrees on each axis, giving 21 vertices.
      for (int k = 0; k < 20; ++k) coords.push_back({coords.back().x + step(rng), coords.back().y + step(rng), 0});
      g = line(coords);
    } else {
      std::vector<geom::Coord> ring;
      for (int k = 0; k < 24; ++k) {
        // The radius is 0.0003 plus up to 0.0004 and y is squashed to 0.7, giving a rough ellipse.
        // The first vertex is repeated to close the ring.
        const double a = 2 * std::numbers::pi * k / 24, r = 0.0003 + std::abs(step(rng));
        ring.push_back({x + r * std::cos(a), y + r * 0.7 * std::sin(a), 0});
      }
      ring.push_back(ring.front());
      g = polygon({ring});
    }
    // Name cycles over 500 values, count over 97 and ratio from 0 to 3 in quarter steps; row 14
    // gets "feature 14", 14 and 0.25.
    std::vector<Value> values{std::string("feature ") + std::to_string(i % 500), std::int64_t{i % 97},
                              static_cast<double>(i % 13) * 0.25};
    if (thumb_bytes > 0) {
      // Rows 0, 4, 8 and so on get a photo path, a count of 1 and the thumbnail; the others get
      // NULL, 0 and NULL.
      const bool photographed = i % 4 == 0;
      values.push_back(photographed ? Value{"photos/p" + std::to_string(i) + ".jpg"} : Value{});
      values.push_back(std::int64_t{photographed ? 1 : 0});
      values.push_back(photographed ? Value{thumb} : Value{});
    }
    return {g, values};
  });
  if (big_rows <= 0) return;
  TableSpec big;
  big.name = "big";
  big.data_type = "attributes";
  big.geometry_column = std::nullopt;
  big.rtree = false;
  big.srs_id = std::nullopt;
  big.columns = {{"name", "TEXT"}, {"n", "INTEGER"}};
  b.add_table(big);
  // rng carries on from the features, so the names in "big" also depend on how many features were
  // drawn.
  std::uniform_int_distribution<int> letter(0, 25);
  b.add_features("big", big_rows, [&](std::int64_t i) -> std::pair<std::optional<geom::Geometry>, std::vector<Value>> {
    std::string name(12, 'a');
    for (auto& c : name) c = static_cast<char>('a' + letter(rng));
    return {std::nullopt, {name, std::int64_t{i}}};
  });
}

}  // namespace ostramere::testing
