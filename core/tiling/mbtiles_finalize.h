// The last step of an MBTiles build: the program's own metadata rows, the
// extent rows, and the summary read back from what the file now says.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/json/typed_write.h"
#include "core/raster/raster_inspect.h"
#include "core/sqlite/sqlite.h"
#include "core/tiling/convert_options.h"

namespace ostramere {

struct MbtilesResult {
  std::string output_path;
  std::uint64_t file_size = 0;
  std::uint64_t tile_count = 0;
  std::string format;
  std::uint8_t min_zoom = 0;
  std::uint8_t max_zoom = 0;
  std::optional<std::array<double, 4>> bounds;
  std::vector<std::string> warnings;
};

// Writes "generator", "ostramere:source", "ostramere:source_crs",
// "ostramere:created", "name" (when given), "format" (for WebP tiles),
// "bounds" and "center" (when the working bounds exist) into the MBTiles
// file at `path` (absolute), then
// reads back format, zooms, bounds and the tile count. Database errors.
Result<MbtilesResult> finalize_mbtiles(const std::filesystem::path& path, const ConvertOptions& options,
                                       const RasterInspection& inspection,
                                       const std::optional<std::array<double, 4>>& working_bounds,
                                       std::string_view version);

// The file name without its last extension, as GDAL names a new MBTiles
// file when no name is given ("" for a path without a file name).
std::string mbtiles_default_name(const std::filesystem::path& path);

// Replaces the one row of `key`.
Status set_metadata(const sqlite::Connection& conn, std::string_view key, std::string_view value);
// The row's value; none when missing or unreadable.
std::optional<std::string> get_metadata(const sqlite::Connection& conn, std::string_view key);
Result<std::uint64_t> count_tile_rows(const sqlite::Connection& conn);
std::string format_or_default(const std::optional<std::string>& format, TileFormat requested);
// Digits with one optional leading "+", at most 255; nothing else.
std::optional<std::uint8_t> parse_zoom_text(const std::optional<std::string>& text);
// Exactly four numbers among the ","-separated pieces; others skipped.
std::optional<std::array<double, 4>> parse_bounds_text(const std::optional<std::string>& text);

}  // namespace ostramere

template <>
struct ostramere::json::RecordSpec<ostramere::MbtilesResult> {
  using R = ostramere::MbtilesResult;
  static constexpr std::string_view name = "MbtilesResult";
  static constexpr auto fields = std::to_array<FieldSpec<R>>({
      field<&R::output_path>("output_path"),
      field<&R::file_size>("file_size"),
      field<&R::tile_count>("tile_count"),
      field<&R::format>("format"),
      field<&R::min_zoom>("min_zoom"),
      field<&R::max_zoom>("max_zoom"),
      field<&R::bounds>("bounds"),
      field<&R::warnings>("warnings"),
  });
};
