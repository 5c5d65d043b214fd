// The custom "ostramere" scheme: what every route shares. A request path is
// parsed into one variant per route, or into the error answer it gets when
// its id turns out to be open; answers are built by text_response and
// tile_response; byte ranges of media files are read here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostramere {

// Each "%" followed by two hexadecimal digits becomes that byte; any other
// "%" stays as it is ("%%41" gives "%A"); "+" stays "+". The bytes are then
// read as UTF-8 with invalid sequences replaced by U+FFFD. Never fails.
std::string percent_decode(std::string_view text);

struct TileRequest {
  std::string id;
  std::uint32_t index, z, x, y;
};
struct VtileRequest {
  std::string id, source, table;
  std::uint32_t z, x, y;
};
// "/photo" and "/file" alike.
struct MediaRequest {
  std::string id, path;
};
struct RtileRequest {
  std::string id;
  std::uint32_t z, x, y;
};
struct VlayerRequest {
  std::string id, table;
  std::uint32_t z, x, y;
  // None: every attribute; a list (possibly empty): only those.
  std::optional<std::vector<std::string>> fields;
};
struct WebRequest {
  std::string id;
  std::uint32_t z, x, y;
};

using ProtocolRequest =
    std::variant<TileRequest, VtileRequest, MediaRequest, RtileRequest, VlayerRequest, WebRequest>;

// Which registry an id of a path names.
enum class RegistryKind { Backups, Rasters, Vectors, WebLayers };

// A path that does not read: its answer, which stands only when the id is
// open in `registry`; otherwise the registry's "not open" answer wins.
struct RouteError {
  std::uint16_t status;
  std::string text;
  RegistryKind registry;
  std::string id;
};

// Parses the path of a request (its query after "?", if any, is read only by
// "/vlayer"). Leading "/" are dropped; kind, id and rest are split at the
// first two "/"; the id is used as it stands.
std::variant<ProtocolRequest, RouteError> parse_protocol_path(std::string_view path_with_query);

// The 404 text of a registry whose id is not open: "backup not open",
// "raster not open", "vector layers not open", "web layer not registered".
std::string_view not_open_text(RegistryKind registry);

// A piece is a number when it is an optional "+" and 1+ ASCII digits of at
// most 4294967295 (leading zeros allowed); only the text before a "?" counts.
std::optional<std::uint32_t> next_path_u32(std::string_view piece);
// The pieces that are numbers, converted, in their order.
std::vector<std::uint32_t> parse_tile_coords(const std::vector<std::string_view>& pieces);

struct ProtocolResponse {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order set
  std::string body;
};

// Content-Type "text/plain", Access-Control-Allow-Origin "*", the text as
// body. Every error answer, and 204 with the empty text.
ProtocolResponse text_response(std::uint16_t status, std::string_view text);
// 200 with Content-Type, Cache-Control "private, max-age=3600",
// Access-Control-Allow-Origin "*" and, when given, Content-Encoding.
ProtocolResponse tile_response(std::string body, std::string_view content_type,
                               std::optional<std::string_view> content_encoding = std::nullopt);

// The media type of an extension compared exactly (no dot, case-sensitive);
// "application/octet-stream" for anything unknown.
std::string_view mime_for_extension(std::string_view extension);

// The value of the first "Range" header when every byte is visible ASCII or
// a tab; none otherwise. Header names compare without regard to case.
std::optional<std::string> range_header(const std::vector<std::pair<std::string, std::string>>& headers);

// One inclusive byte range with start <= end < size.
struct ByteRange {
  std::uint64_t start, end;
};
struct NoRange {};
struct RangeNotSatisfiable {};
using RangeRead = std::variant<NoRange, ByteRange, RangeNotSatisfiable>;

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a file of `size` bytes; one
// range only (a list reads as no range); an empty file is always whole.
RangeRead read_byte_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace ostramere
