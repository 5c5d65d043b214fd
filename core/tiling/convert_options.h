// The request of one raster-to-MBTiles build, read from the page's JSON or
// from a basemap of a bundle plan, and the two ways a build reports its
// progress: as the job's own phases, or folded into a bundle build's span.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/convert/convert_request.h"
#include "core/json/json_read.h"

namespace ostramere {

enum class TileFormat { Png, Png8, Webp, Jpeg };

// "png", "png8", "webp", "jpeg".
std::string_view tile_format_name(TileFormat format);
// The GDAL MBTiles driver's TILE_FORMAT value: "PNG", "PNG8", "WEBP", "JPEG".
std::string_view tile_format_gdal_name(TileFormat format);

struct ConvertOptions {
  std::string input_path;
  std::string output_path;
  TileFormat format = TileFormat::Png;
  std::optional<std::uint8_t> quality;
  std::uint8_t min_zoom = 0;
  std::uint8_t max_zoom = 0;
  std::optional<double> brightness;
  std::optional<double> min_value;
  std::optional<double> max_value;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::uint32_t> threads;
  // A clip shape as its JSON text; null reads as none.
  std::optional<json::RawJson> cutline;
  // Mosaicked only with two or more entries.
  std::optional<std::vector<std::string>> inputs;
};

// The whole JSON text of a request, messages as the record reader words them.
std::expected<ConvertOptions, std::string> read_convert_options(std::string_view text);

// The part of a bundle build's progress given to one basemap.
struct BasemapProgress {
  std::function<void(const std::string& text, std::uint8_t percent)> callback;
  std::string name;
  std::uint8_t offset = 0;
  std::uint8_t span = 0;
};

// ("basemap {name}", offset + span × percent / 100 in integers) to the
// bundle builder's callback; the build's own phase is not passed on.
void report_basemap_progress(const BasemapProgress& progress, std::uint8_t percent);

// The basemap form of a build's sink: every report through
// `report_basemap_progress`.
PhaseSink basemap_sink(BasemapProgress progress);

}  // namespace ostramere

template <>
struct ostramere::json::ValueReader<ostramere::TileFormat> {
  static void read(Reader& r, ostramere::TileFormat& out);
};

template <>
struct ostramere::json::RecordSpec<ostramere::ConvertOptions> {
  using R = ostramere::ConvertOptions;
  static constexpr std::string_view name = "ConvertOptions";
  static constexpr auto fields = std::to_array<FieldSpec<R>>(
      {req<&R::input_path>("input_path"), req<&R::output_path>("output_path"), req<&R::format>("format"),
       opt<&R::quality>("quality"), req<&R::min_zoom>("min_zoom"), req<&R::max_zoom>("max_zoom"),
       opt<&R::brightness>("brightness"), opt<&R::min_value>("min_value"), opt<&R::max_value>("max_value"),
       opt<&R::name>("name"), opt<&R::description>("description"), opt<&R::threads>("threads"),
       opt<&R::cutline>("cutline"), opt<&R::inputs>("inputs")});
  // In the array form the first eleven values must be there, nulls included.
  static constexpr std::size_t array_required = 11;
};

// The record reader with the array form's stricter length.
template <>
struct ostramere::json::ValueReader<ostramere::ConvertOptions> {
  static void read(Reader& r, ostramere::ConvertOptions& out);
};
