/*
 * Parses request paths of the scheme into one request type per route and builds the shared pieces
 * of answers. A path is split into kind, id and rest, and the rest is cut into pieces whose
 * numbers become tile coordinates and whose names are percent-decoded only after splitting, so an
 * encoded "/" never splits a name. Failures become a RouteError carrying the registry its id
 * belongs to. Answers share the CORS header through text_response and tile_response. Range headers
 * are filtered by range_header and resolved against a file size by read_byte_range.
 */
#include "core/serve/protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/base/text.h"

namespace ostramere {

namespace {

// -1 marks a character that is not a hexadecimal digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist, so a "%" in either of the last two positions is kept literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit(text[i + 1]);
      int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives hi 2 and lo 15, so byte 47, "/".
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits, so the decoded byte is never read again: "%2541" gives "%41", not
        // "A".
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

namespace {

// At most `n` pieces split at "/", the last one keeping the remainder;
// missing pieces are empty.
std::vector<std::string_view> split_at_most(std::string_view text, std::size_t n) {
  std::vector<std::string_view> pieces;
  // Stops one piece short so the last piece keeps the remainder: "a/b/c/d" with n 3 gives "a",
  // "b", "c/d"; "a" gives "a", "", "".
  while (pieces.size() + 1 < n) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos) break;
    pieces.push_back(text.substr(0, slash));
    text.remove_prefix(slash + 1);
  }
  pieces.push_back(text);
  while (pieces.size() < n) pieces.emplace_back();
  return pieces;
}

// Every "/" splits, so "1/2/" gives "1", "2" and an empty last piece.
std::vector<std::string_view> split_all(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos) break;
    pieces.push_back(text.substr(0, slash));
    text.remove_prefix(slash + 1);
  }
  pieces.push_back(text);
  return pieces;
}

// Every malformed route is a 400.
RouteError route_error(std::string text, RegistryKind registry, std::string_view id) {
  return RouteError{400, std::move(text), registry, std::string(id)};
}

// Only the first "f=" piece counts. "f=" with nothing after gives an empty list, "f=a,,b" gives
// "a" and "b", and each name is decoded after the comma split, so "%2C" stays inside a name.
std::optional<std::vector<std::string>> fields_of_query(std::optional<std::string_view> query) {
  if (!query) return std::nullopt;
  std::string_view rest = *query;
  while (true) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    if (piece.starts_with("f=")) {
      std::vector<std::string> fields;
      std::string_view list = piece.substr(2);
      while (true) {
        auto comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        if (!name.empty()) fields.push_back(percent_decode(name));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
      return fields;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

// Only space and tab count, not other whitespace.
bool is_range_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_range_space(std::string_view s) {
  while (!s.empty() && is_range_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_range_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Checks that v * 10 + d stays within 64 bits before computing it, so a too-long number is
    // rejected rather than wrapped.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::optional<std::uint32_t> next_path_u32(std::string_view piece) {
  piece = piece.substr(0, piece.find('?'));
  auto v = parse_u64(piece);
  // Values above 32 bits are refused, not truncated.
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Pieces that are not numbers are skipped, so callers check the count: "1/a/2/3/4" still yields
// four numbers.
std::vector<std::uint32_t> parse_tile_coords(const std::vector<std::string_view>& pieces) {
  std::vector<std::uint32_t> numbers;
  for (auto piece : pieces)
    if (auto n = next_path_u32(piece)) numbers.push_back(*n);
  return numbers;
}

std::variant<ProtocolRequest, RouteError> parse_protocol_path(std::string_view path_with_query) {
  std::string_view path = path_with_query;
  std::optional<std::string_view> query;
  // The query begins at the first "?".
  if (auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  while (path.starts_with('/')) path.remove_prefix(1);
  auto top = split_at_most(path, 3);
  const std::string_view kind = top[0], id = top[1], rest = top[2];

  if (kind == "tile") {
    auto n = parse_tile_coords(split_all(rest));
    if (n.size() == 4) return TileRequest{std::string(id), n[0], n[1], n[2], n[3]};
    return route_error("expected /tile/<id>/<index>/<z>/<x>/<y>", RegistryKind::Backups, id);
  }
  if (kind == "vtile") {
    // Source, table, then z, x, y; the last piece keeps any remainder, so an extra "/3/4" makes it
    // non-numeric and the count check fails.
    auto p = split_at_most(rest, 5);
    auto n = parse_tile_coords({p[2], p[3], p[4]});
    if (n.size() == 3)
      return VtileRequest{std::string(id), percent_decode(p[0]), percent_decode(p[1]), n[0], n[1], n[2]};
    return route_error("expected /vtile/<id>/<source>/<table>/<z>/<x>/<y>", RegistryKind::Backups, id);
  }
  if (kind == "vlayer") {
    auto p = split_at_most(rest, 4);
    auto n = parse_tile_coords({p[1], p[2], p[3]});
    if (n.size() == 3)
      return VlayerRequest{std::string(id), percent_decode(p[0]), n[0], n[1], n[2], fields_of_query(query)};
    return route_error("expected /vlayer/<id>/<table>/<z>/<x>/<y>", RegistryKind::Vectors, id);
  }
  if (kind == "rtile") {
    auto n = parse_tile_coords(split_all(rest));
    if (n.size() == 3) return RtileRequest{std::string(id), n[0], n[1], n[2]};
    return route_error("expected /rtile/<id>/<z>/<x>/<y>", RegistryKind::Rasters, id);
  }
  if (kind == "web") {
    auto n = parse_tile_coords(split_all(rest));
    if (n.size() == 3) return WebRequest{std::string(id), n[0], n[1], n[2]};
    return route_error("expected /web/<id>/<z>/<x>/<y>", RegistryKind::WebLayers, id);
  }
  // The whole rest, slashes included, becomes the decoded path.
  if (kind == "photo" || kind == "file") return MediaRequest{std::string(id), percent_decode(rest)};
  // An unknown kind is a 404 tagged with the Backups registry.
  return RouteError{404, "unknown resource", RegistryKind::Backups, std::string(id)};
}

std::string_view not_open_text(RegistryKind registry) {
  switch (registry) {
    case RegistryKind::Backups: return "backup not open";
    case RegistryKind::Rasters: return "raster not open";
    case RegistryKind::Vectors: return "vector layers not open";
    case RegistryKind::WebLayers: return "web layer not registered";
  }
  // Reached only for a value outside the enumerators.
  return "backup not open";
}

ProtocolResponse text_response(std::uint16_t status, std::string_view text) {
  return {status, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}}, std::string(text)};
}

ProtocolResponse tile_response(std::string body, std::string_view content_type,
                               std::optional<std::string_view> content_encoding) {
  ProtocolResponse r{200,
                     {{"Content-Type", std::string(content_type)},
                      {"Cache-Control", "private, max-age=3600"},
                      {"Access-Control-Allow-Origin", "*"}},
                     std::move(body)};
  // Content-Encoding comes last among the headers.
  if (content_encoding) r.headers.emplace_back("Content-Encoding", std::string(*content_encoding));
  return r;
}

// media_response lower-cases extensions before calling this.
std::string_view mime_for_extension(std::string_view e) {
  if (e == "png") return "image/png";
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "gif") return "image/gif";
  if (e == "webp") return "image/webp";
  if (e == "tif" || e == "tiff") return "image/tiff";
  if (e == "heic") return "image/heic";
  if (e == "mp4" || e == "m4v") return "video/mp4";
  if (e == "mov") return "video/quicktime";
  if (e == "webm") return "video/webm";
  if (e == "3gp") return "video/3gpp";
  if (e == "pdf") return "application/pdf";
  if (e == "json" || e == "geojson") return "application/json";
  return "application/octet-stream";
}

std::optional<std::string> range_header(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (!ascii_iequals(name, "range")) continue;
    // Only the first "range" header is looked at; if it holds a control or non-ASCII byte, later
    // ones are not tried.
    for (unsigned char c : value)
      if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

RangeRead read_byte_range(std::optional<std::string_view> header, std::uint64_t size) {
  if (!header) return NoRange{};
  std::string_view text = trim_range_space(*header);
  // The "bytes=" unit is matched case-sensitively; any other unit means the whole file.
  if (text.size() < 6 || !text.starts_with("bytes=")) return NoRange{};
  text.remove_prefix(6);
  auto dash = text.find('-');
  // A list such as "bytes=0-1,5-6" gets past this check, but its second part "1,5-6" fails
  // parse_u64, so it reads as no range.
  if (dash == std::string_view::npos) return NoRange{};
  const std::string_view a = trim_range_space(text.substr(0, dash));
  const std::string_view b = trim_range_space(text.substr(dash + 1));
  // Checked after the syntax, so any range on an empty file gives the whole, empty file.
  if (size == 0) return NoRange{};
  std::uint64_t start = 0, end = 0;
  if (!a.empty()) {
    auto first = parse_u64(a);
    if (!first) return NoRange{};
    start = *first;
    if (b.empty()) {
      end = size - 1;
    } else {
      auto last = parse_u64(b);
      if (!last) return NoRange{};
      // An end past the file is clamped: "bytes=0-999" on 100 bytes gives 0-99.
      end = std::min(*last, size - 1);
    }
  } else {
    if (b.empty()) return NoRange{};
    auto suffix = parse_u64(b);
    if (!suffix) return NoRange{};
    // A suffix longer than the file takes it all: "-500" on 100 bytes gives 0-99; "-0" gives start
    // 100 and so 416.
    start = *suffix > size ? 0 : size - *suffix;
    end = size - 1;
  }
  // "bytes=100-" on 100 bytes, or "bytes=5-3", is not satisfiable.
  if (start >= size || end < start) return RangeNotSatisfiable{};
  return ByteRange{start, end};
}

}  // namespace ostramere
