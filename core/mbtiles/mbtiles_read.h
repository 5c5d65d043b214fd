// Reading MBTiles files: the summary of a tileset (metadata, tile count, zoom
// range, bounds, vector layers) and single tiles by their XYZ address.
// Files are only read; each call opens and closes its own connection.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/json/typed_write.h"

namespace ostramere {

struct MbtilesVectorLayer {
  std::string id;
  std::optional<std::uint8_t> minzoom;
  std::optional<std::uint8_t> maxzoom;
  std::vector<std::string> fields;
};

struct MbtilesSummary {
  std::optional<std::string> name;
  std::optional<std::string> format;  // as stored
  std::optional<std::array<double, 4>> bounds;  // west, south, east, north
  std::optional<std::uint8_t> min_zoom;
  std::optional<std::uint8_t> max_zoom;
  std::uint64_t tile_count = 0;
  std::map<std::string, std::string> metadata;  // by name
  bool is_vector = false;
  std::vector<MbtilesVectorLayer> vector_layers;
};

// A file that cannot be opened, or whose "metadata" table cannot be queried,
// is a database error; every later problem falls back quietly.
Result<MbtilesSummary> open_mbtiles(const std::filesystem::path& path);

// The stored bytes of one tile (vector tiles stay compressed), none when the
// tile is missing. The row is flipped: tile_row = 2^z - 1 - y.
Result<std::optional<std::string>> read_mbtiles_tile(const std::filesystem::path& path, std::uint32_t z,
                                                     std::uint32_t x, std::uint32_t y);

// The layers of a "vector_layers" JSON array: elements without a text "id"
// are left out; "fields" keys in byte order.
std::vector<MbtilesVectorLayer> mbtiles_vector_layers(const json::Json& array);

// The layers of one encoded vector tile (name and property keys, in tile
// order), with the zoom range of the whole file; none when it cannot be
// decoded.
std::optional<std::vector<MbtilesVectorLayer>> layers_from_tile_data(const std::string& tile,
                                                                     std::optional<std::int64_t> min_zoom,
                                                                     std::optional<std::int64_t> max_zoom);

// Whether a gzip member inflates whole to at most `limit` bytes; counted as
// it inflates, nothing kept. A map page inflates what it is served.
bool gzip_inflates_within(const std::string& data, std::size_t limit);

// The most a vector tile of a tileset may inflate to.
constexpr std::size_t kMaxServedTileBytes = 16u << 20;

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::MbtilesVectorLayer> {
  using R = ostramere::MbtilesVectorLayer;
  static constexpr std::string_view name = "MbtilesVectorLayer";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::id>("id"),
      field<&R::minzoom>("minzoom"),
      field<&R::maxzoom>("maxzoom"),
      field<&R::fields>("fields"),
  });
};

// The tileset summary as replies hold it (the "info" object).
template <>
struct ostramere::json::RecordSpec<ostramere::MbtilesSummary> {
  using R = ostramere::MbtilesSummary;
  static constexpr std::string_view name = "MbtilesSummary";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::name>("name"),
      field<&R::format>("format"),
      field<&R::bounds>("bounds"),
      field<&R::min_zoom>("min_zoom"),
      field<&R::max_zoom>("max_zoom"),
      field<&R::tile_count>("tile_count"),
      field<&R::metadata>("metadata"),
      field<&R::is_vector>("is_vector"),
      field<&R::vector_layers>("vector_layers"),
  });
};
