#include "core/convert/convert_request.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace ostramere {

json::Json convert_result_json(const ConvertResult& result) {
  json::Json layers = json::Json::array();
  for (const auto& layer : result.layers) {
    json::Json entry = json::Json::object();
    entry["name"] = layer.name;
    entry["feature_count"] = layer.feature_count;
    entry["file"] = layer.file;
    layers.push_back(std::move(entry));
  }
  json::Json out = json::Json::object();
  out["output"] = result.output;
  out["files"] = result.files;
  out["file_size"] = result.file_size;
  out["layers"] = std::move(layers);
  out["raster"] = result.raster ? json::Json::array({result.raster->first, result.raster->second}) : json::Json();
  out["warnings"] = result.warnings;
  return out;
}

std::optional<std::string> raster_format(std::string_view name) {
  for (std::string_view known : {"GTiff", "COG", "PNG", "JPEG"}) {
    if (name == known) return std::string(known);
  }
  return std::nullopt;
}

std::uint64_t total_file_size(std::span<const std::string> paths) {
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) total += size;
  }
  return total;
}

std::uint8_t write_progress_percent(double fraction) {
  double scaled = 96.0 * fraction;
  if (!(scaled > 0)) scaled = 0;
  return static_cast<std::uint8_t>(2 + static_cast<unsigned>(std::min(scaled, 253.0)));
}

PhaseSink scaled_progress(PhaseSink outer, std::string label, std::uint8_t start, std::uint8_t span) {
  if (!outer) return {};
  return [outer = std::move(outer), label = std::move(label), start, span](const std::string& phase,
                                                                          std::uint8_t percent) {
    auto value = static_cast<std::uint8_t>(start + static_cast<unsigned>(span) * percent / 100);
    outer(fmt::format("{}: {}", label, phase), value);
  };
}

}  // namespace ostramere
