// One feature of a layer with all its properties and its geometry, as the
// object panel shows it, and the one JSON form of it that the archive viewer
// and the vector sessions share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/json/typed_write.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

class Gpkg;

struct FeatureRow {
  // The fid that was asked for.
  std::int64_t fid = 0;
  // Ascending byte order of the names; custom attributes as "attr.{}".
  std::map<std::string, json::Json> properties;
  // GeoJSON in WGS 84 longitude and latitude.
  std::optional<json::Json> geometry;
  // GeoJSON in the layer's own system; none for WGS 84 layers.
  std::optional<json::Json> native_geometry;
};


// Reads one row by its fid: "Unknown table {}", "Invalid identifier",
// "No row {} in {}" (fid, table), database errors. Thumbnails
// ("thumbnail_base64" and the items' "thumb") only when asked for; columns
// ending in "_thumb" never. Geometry problems leave the geometry none.
Result<FeatureRow> read_feature(const Gpkg& gpkg, std::string_view table, std::int64_t fid, bool thumbs);

// Columns 0 and 1 of the current row as texts; a column that is not text is
// a database error (column 0 is looked at first).
Result<std::pair<std::string, std::string>> text_of_first_columns(const sqlite::Statement& stmt);

// The (value, count) rows of a statement without parameters, in its order:
// column 0 as JSON (integer, finite real, text; anything else null), column 1
// as a count.
Result<std::vector<std::pair<json::Json, std::int64_t>>> query_rows_as_values(sqlite::Statement& stmt);

}  // namespace ostramere

// Absent geometries are written as null.
template <>
struct ostramere::json::RecordSpec<ostramere::FeatureRow> {
  using R = ostramere::FeatureRow;
  static constexpr std::string_view name = "Feature";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::fid>("fid"),
      field<&R::properties>("properties"),
      field<&R::geometry>("geometry"),
      field<&R::native_geometry>("native_geometry"),
  });
};
