/*
 * Turns one tile of a registered web layer into its request address. For WMS it builds a GetMap
 * query over the tile's Web Mercator box. For WMTS it either fills the resource template or builds
 * a GetTile query. web_tile_address holds every result to kWebAddressLimit, and
 * check_web_tile_addresses runs it for the farthest tile of each zoom level.
 */
#include "core/web/web_tile.h"

#include <charconv>

#include <fmt/format.h>

#include "core/geom/tile_math.h"

namespace ostramere {

namespace {

std::string too_long() {
  return fmt::format("The tile address of this web layer would be longer than {} bytes; check its address template",
                     kWebAddressLimit);
}

// Every `from` in `text` becomes `to`, in one pass that stops once the
// result passes the limit (false then, `text` unchanged).
bool replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The result is built in a separate string whose size is checked after each hit, which bounds
  // the work. A template with 100 "{Style}" markers and a 1000-byte style passes the limit at the
  // ninth hit and stops there.
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
    if (out.size() > kWebAddressLimit) return false;
  }
  out.append(text, at);
  if (out.size() > kWebAddressLimit) return false;
  text = std::move(out);
  return true;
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
  // The length is not checked here; web_tile_address checks the finished address.
  return append_query_pairs(s.url, pairs);
}

Result<std::string> wmts_address(const Wmts& s, std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  // With matrix_ids {"a","b"}, zoom 1 gives "b" and zoom 3, which has no entry, gives "3".
  const std::string matrix = s.matrix_ids.size() > z ? s.matrix_ids[z] : std::to_string(z);
  if (s.rest) {
    if (s.url.size() > kWebAddressLimit) return fail(too_long());
    std::string url = s.url;
    // The steps run in this order on the growing url, so text brought in by an earlier step is
    // searched again by the later ones.
    const std::pair<std::string_view, std::string> steps[] = {
        {"{TileMatrixSet}", s.matrix_set}, {"{Style}", s.style},         {"{TileMatrix}", matrix},
        {"{TileRow}", std::to_string(y)},  {"{TileCol}", std::to_string(x)},
    };
    for (const auto& [from, to] : steps) {
      if (!replace_all(url, from, to)) return fail(too_long());
    }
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
  // This also catches -0.0, which to_chars would print as "-0".
  if (value == 0) return "0";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

Result<std::string> web_tile_address(const WebSource& source, std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  std::string address;
  if (const auto* wms = std::get_if<Wms>(&source.service)) {
    address = wms_address(*wms, z, x, y);
  } else {
    OST_TRY(address, wmts_address(std::get<Wmts>(source.service), z, x, y));
  }
  if (address.size() > kWebAddressLimit) return fail(too_long());
  return address;
}

Status check_web_tile_addresses(const WebSource& source) {
  for (std::uint32_t z = 0; z <= tile::kMaxAddressZoom; ++z) {
    // This is 2^z − 1, the last column and row at zoom z; for example, 7 at z = 3.
    const std::uint32_t last = static_cast<std::uint32_t>((std::uint64_t{1} << z) - 1);
    OST_CHECK(web_tile_address(source, z, last, last));
  }
  return {};
}

}  // namespace ostramere
