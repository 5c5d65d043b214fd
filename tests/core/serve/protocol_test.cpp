/*
 * Tests the serving protocol helpers: how a request path becomes a typed request or a route error,
 * how path numbers are read, percent decoding, media types by extension, the headers of built
 * answers, and how a Range header is found and applied to a known length. Most tests are tables of
 * input and expected output checked in a loop. Each check streams its input into the failure
 * message, so a failing row names itself. The parsed helper turns any parse result into one line,
 * so every route can be compared as a string.
 */
#include "core/serve/protocol.h"

#include <gtest/gtest.h>

namespace ostramere {

namespace {

// A readable summary of what a path parses to.
std::string parsed(std::string_view path) {
  // The result holds either a RouteError or a ProtocolRequest, so the error is checked first and
  // std::get below only runs on a parsed request.
  auto r = parse_protocol_path(path);
  // An error line shows the status, the text, the registry's not-open text and the id, so the
  // table below also checks which registry each route would blame.
  if (auto* e = std::get_if<RouteError>(&r))
    return std::to_string(e->status) + " " + e->text + " [" + std::string(not_open_text(e->registry)) + ":" +
           e->id + "]";
  // The visitor renders each request kind with its own fields; the final else takes the one kind
  // left after the five named ones, the vlayer request.
  return std::visit(
      [](const auto& q) -> std::string {
        using T = std::decay_t<decltype(q)>;
        auto n = [](auto v) { return std::to_string(v); };
        if constexpr (std::is_same_v<T, TileRequest>)
          return "tile " + q.id + " " + n(q.index) + " " + n(q.z) + "/" + n(q.x) + "/" + n(q.y);
        else if constexpr (std::is_same_v<T, VtileRequest>)
          return "vtile " + q.id + " " + q.source + "|" + q.table + " " + n(q.z) + "/" + n(q.x) + "/" + n(q.y);
        else if constexpr (std::is_same_v<T, MediaRequest>)
          return "media " + q.id + " " + q.path;
        else if constexpr (std::is_same_v<T, RtileRequest>)
          return "rtile " + q.id + " " + n(q.z) + "/" + n(q.x) + "/" + n(q.y);
        else if constexpr (std::is_same_v<T, WebRequest>)
          return "web " + q.id + " " + n(q.z) + "/" + n(q.x) + "/" + n(q.y);
        else {
          // "-" means no field list was given at all; "[]" means a list was given but came out
          // empty, so the two cases stay apart.
          std::string f = "-";
          if (q.fields) {
            f = "[";
            for (const auto& s : *q.fields) f += s + ";";
            f += "]";
          }
          return "vlayer " + q.id + " " + q.table + " " + n(q.z) + "/" + n(q.x) + "/" + n(q.y) + " " + f;
        }
      },
      std::get<ProtocolRequest>(r));
}

}  // namespace

// Each route appears with good and bad segment counts. The table shows these outcomes: a tile path
// may end in a slash but a vtile path may not; "+5" and "005" read as 5; a query is dropped; and
// only the first "f" parameter counts. In "?f=a%20b,,c" the list is decoded and split on commas
// with the empty item dropped, giving [a b;c;]. Route names are case-sensitive, and leading
// slashes are collapsed.
TEST(ProtocolPath, EveryRouteParsesOrNamesItsAnswerAndRegistry) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tile/A/0/1/2/3", "tile A 0 1/2/3"},
      {"/tile/A/0/1/2/3/", "tile A 0 1/2/3"},
      {"/tile/A/+5/005/2/3?v=1", "tile A 5 5/2/3"},
      {"/tile/A/0/1/2/4294967296/3", "tile A 0 1/2/3"},
      {"/tile/A/0/1/2", "400 expected /tile/<id>/<index>/<z>/<x>/<y> [backup not open:A]"},
      {"/vtile/A/survey/roads/1/2/3", "vtile A survey|roads 1/2/3"},
      {"/vtile/A/survey/my%20roads/1/2/3", "vtile A survey|my roads 1/2/3"},
      {"/vtile/A/survey/roads/1/2/3/", "400 expected /vtile/<id>/<source>/<table>/<z>/<x>/<y> [backup not open:A]"},
      {"/vtile/A/survey/1/2/3", "400 expected /vtile/<id>/<source>/<table>/<z>/<x>/<y> [backup not open:A]"},
      {"/web/A/x/1/2/3", "web A 1/2/3"},
      {"/web/A/1/2/3/4", "400 expected /web/<id>/<z>/<x>/<y> [web layer not registered:A]"},
      {"/rtile/R/1/2", "400 expected /rtile/<id>/<z>/<x>/<y> [raster not open:R]"},
      {"/rtile/R/1/2/3?v=7", "rtile R 1/2/3"},
      {"/vlayer/V/roads/1/2/3", "vlayer V roads 1/2/3 -"},
      {"/vlayer/V/roads/1/2/3?v=3", "vlayer V roads 1/2/3 -"},
      {"/vlayer/V/roads/1/2/3?f=", "vlayer V roads 1/2/3 []"},
      {"/vlayer/V/roads/1/2/3?f=a%20b,,c", "vlayer V roads 1/2/3 [a b;c;]"},
      {"/vlayer/V/roads/1/2/3?x=1&f=a&f=b", "vlayer V roads 1/2/3 [a;]"},
      {"/vlayer/V/roads/1/2", "400 expected /vlayer/<id>/<table>/<z>/<x>/<y> [vector layers not open:V]"},
      {"/photo/A/DCIM/a%20b.jpg", "media A DCIM/a b.jpg"},
      {"/file/A/docs/../x.pdf", "media A docs/../x.pdf"},
      {"/", "404 unknown resource [backup not open:]"},
      {"/nothing", "404 unknown resource [backup not open:]"},
      {"/nothing/A", "404 unknown resource [backup not open:A]"},
      {"/Tile/A/0/1/2/3", "404 unknown resource [backup not open:A]"},
      {"///tile/A/0/1/2/3", "tile A 0 1/2/3"},
  };
  // The path is streamed into the failure message so a failing row names itself.
  for (const auto& [path, want] : cases) EXPECT_EQ(parsed(path), want) << path;
}

// A number takes one optional '+', any leading zeros and at most 4294967295, and it ends at '?'. A
// minus sign, a decimal point, a bare '+', an empty string, any overflow, a trailing letter or a
// leading space each yield no value.
TEST(ProtocolPath, NumbersArePlainUnsigned32BitDecimals) {
  EXPECT_EQ(next_path_u32("007"), 7u);
  EXPECT_EQ(next_path_u32("+5"), 5u);
  EXPECT_EQ(next_path_u32("4294967295"), 4294967295u);
  EXPECT_EQ(next_path_u32("12?v=1"), 12u);
  for (auto bad : {"-1", "1.5", "+", "", "4294967296", "99999999999999999999999", "1a", " 1"})
    EXPECT_FALSE(next_path_u32(bad)) << bad;
}

// Broken escapes stay as literal text: in "%%41" the first '%' has no two hex digits after it, so
// it is kept and "%41" then decodes to 'A'. A '+' is not turned into a space. The three escaped
// bytes of "%e2%82%ac" come out unchanged, while the lone "%ff" comes out as a different
// three-byte sequence, so the decoded output is checked as text rather than copied byte for byte.
TEST(ProtocolText, PercentDecodingAndMediaTypes) {
  const std::pair<const char*, const char*> decode[] = {
      {"100%", "100%"}, {"%zz", "%zz"}, {"%%41", "%A"}, {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%ff", "\xEF\xBF\xBD"}, {"a+b", "a+b"},
  };
  for (const auto& [in, out] : decode) EXPECT_EQ(percent_decode(in), out) << in;
  // Extensions match only in lower case: "JPG" falls through to the application/octet-stream
  // fallback, just as the empty extension does.
  EXPECT_EQ(mime_for_extension("jpeg"), "image/jpeg");
  EXPECT_EQ(mime_for_extension("JPG"), "application/octet-stream");
  EXPECT_EQ(mime_for_extension("geojson"), "application/json");
  EXPECT_EQ(mime_for_extension(""), "application/octet-stream");
}

// Header order is part of the contract, so the tests check headers by index and not by lookup.
TEST(ProtocolText, AnswersCarryTheirHeadersInOrder) {
  auto empty = text_response(204, "");
  EXPECT_EQ(empty.status, 204);
  EXPECT_EQ(empty.body, "");
  // A text answer carries exactly the content type and then the open CORS header, even with an
  // empty body.
  ASSERT_EQ(empty.headers.size(), 2u);
  EXPECT_EQ(empty.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/plain"}));
  EXPECT_EQ(empty.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
  auto tile = tile_response("x", "application/vnd.mapbox-vector-tile", "gzip");
  // A tile answer has four headers, with the cache value second and the content encoding last.
  ASSERT_EQ(tile.headers.size(), 4u);
  EXPECT_EQ(tile.headers[1].second, "private, max-age=3600");
  EXPECT_EQ(tile.headers[3], (std::pair<std::string, std::string>{"Content-Encoding", "gzip"}));
}

// The header name is matched without regard to case and the first match wins, so "range" comes
// before the later "Range". A value with a byte outside visible ASCII, or no header at all, gives
// no value.
TEST(ProtocolRange, RangeHeaderMustBeVisibleAscii) {
  EXPECT_EQ(range_header({{"Accept", "*/*"}, {"range", "bytes=0-1"}, {"Range", "bytes=5-"}}), "bytes=0-1");
  EXPECT_FALSE(range_header({{"Range", "bytes=0-1\x80"}}));
  EXPECT_FALSE(range_header({}));
}

// Ranges are inclusive. With 1000 bytes, "bytes=500-" gives 500-999 and "bytes=-100" gives the
// last 100 bytes, 900-999. Suffixes and ends past the size are clamped to 0-999. A start at or
// past the size, a reversed range or "-0" gives 416. Several ranges, a wrong unit or its case, bad
// numbers or an overflowing start fall back to the whole body, while spaces and '+' signs are
// tolerated.
TEST(ProtocolRange, OneRangeAgainstAThousandBytes) {
  auto show = [](RangeRead r) -> std::string {
    if (std::holds_alternative<NoRange>(r)) return "whole";
    if (std::holds_alternative<RangeNotSatisfiable>(r)) return "416";
    auto b = std::get<ByteRange>(r);
    return std::to_string(b.start) + "-" + std::to_string(b.end);
  };
  const std::pair<const char*, const char*> cases[] = {
      {"bytes=0-99", "0-99"},      {"bytes=500-", "500-999"},  {"bytes=-100", "900-999"},
      {"bytes=-2000", "0-999"},    {"bytes=0-5000", "0-999"},  {"bytes=1000-", "416"},
      {"bytes=10-5", "416"},       {"bytes=-0", "416"},        {"bytes=0-10,20-30", "whole"},
      {"Bytes=0-10", "whole"},     {"bytes=x-5", "whole"},     {"bytes=-", "whole"},
      {"items=0-5", "whole"},      {" bytes= 5 - 9 ", "5-9"},  {"bytes=+5-+9", "5-9"},
      {"bytes=99999999999999999999-", "whole"},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(show(read_byte_range(header, 1000)), want) << header;
  // With no header, or with a zero-length body, the whole body is served even when the range
  // itself would be valid.
  EXPECT_EQ(show(read_byte_range(std::nullopt, 1000)), "whole");
  EXPECT_EQ(show(read_byte_range("bytes=0-5", 0)), "whole");
}

}  // namespace ostramere
