#include "core/web/web_tile.h"

#include <charconv>

#include "core/geom/tile_math.h"

namespace ostramere {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string wms_address(const Wms& s, std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  const auto b = tile::tile_bounds_mercator(z, x, y);
  const std::string bbox =
      bbox_number(b[0]) + "," + bbox_number(b[1]) + "," + bbox_number(b[2]) + "," + bbox_number(b[3]);
  std::vector<std::pair<std::string, std::string>> pairs{
      {"SERVICE", "WMS"},
      {"VERSION", s.version},
      {"REQUEST", "GetMap"},
      {"LAYERS", s.layers},
      {"STYLES", s.styles},
      {s.version.starts_with("1.3") ? "CRS" : "SRS", "EPSG:3857"},
      {"BBOX", bbox},
      {"WIDTH", "256"},
      {"HEIGHT", "256"},
      {"FORMAT", s.format},
  };
  if (s.transparent) pairs.emplace_back("TRANSPARENT", "TRUE");
  return append_query_pairs(s.url, pairs);
}

std::string wmts_address(const Wmts& s, std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  const std::string matrix = s.matrix_ids.size() > z ? s.matrix_ids[z] : std::to_string(z);
  if (s.rest) {
    std::string url = s.url;
    replace_all(url, "{TileMatrixSet}", s.matrix_set);
    replace_all(url, "{Style}", s.style);
    replace_all(url, "{TileMatrix}", matrix);
    replace_all(url, "{TileRow}", std::to_string(y));
    replace_all(url, "{TileCol}", std::to_string(x));
    return url;
  }
  return append_query_pairs(s.url, {
                                       {"SERVICE", "WMTS"},
                                       {"VERSION", "1.0.0"},
                                       {"REQUEST", "GetTile"},
                                       {"LAYER", s.layer},
                                       {"STYLE", s.style},
                                       {"FORMAT", s.format},
                                       {"TILEMATRIXSET", s.matrix_set},
                                       {"TILEMATRIX", matrix},
                                       {"TILEROW", std::to_string(y)},
                                       {"TILECOL", std::to_string(x)},
                                   });
}

}  // namespace

std::string bbox_number(double value) {
  if (value == 0) return "0";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string web_tile_address(const WebSource& source, std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  if (const auto* wms = std::get_if<Wms>(&source.service)) return wms_address(*wms, z, x, y);
  return wmts_address(std::get<Wmts>(source.service), z, x, y);
}

}  // namespace ostramere
