// The command harness's GET lines go through the route entry the window
// uses; checked on a real archive opened in the same sequence.
#include <gtest/gtest.h>

#include "core/json/json_write.h"
#include "core/mvt/mvt_decode.h"
#include "tests/support/archive_builder.h"
#include "tests/support/process.h"
#include "tests/support/project_dirs.h"
#include "tests/support/tile_fixture.h"

namespace ostramere {

namespace fs = std::filesystem;

namespace {

std::string unbase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

struct HttpLine {
  int status = 0;
  json::Json headers;
  std::string body;
};

// "http <status> <headers> <base64>": the body is the last word, the
// headers' JSON (which may hold spaces) what lies between.
HttpLine parse_http(const std::string& line) {
  HttpLine out;
  auto first = line.find(' ');
  auto second = line.find(' ', first + 1);
  auto last = line.rfind(' ');
  EXPECT_TRUE(line.starts_with("http ") && second != std::string::npos && last > second) << line;
  if (!line.starts_with("http ") || second == std::string::npos || last <= second) return out;
  out.status = std::stoi(line.substr(first + 1, second - first - 1));
  out.headers = json::Json::parse(line.substr(second + 1, last - second - 1));
  out.body = unbase64(line.substr(last + 1));
  return out;
}

}  // namespace

TEST(SchemeHarness, GetLinesAnswerThroughTheRouteEntry) {
  testing::TempDir tmp;
  testing::write_tile_fixture_gpkg(tmp / "survey.gpkg");
  testing::ArchiveSpec spec;
  spec.metadata = std::nullopt;
  spec.survey = std::nullopt;
  spec.files = {{"survey.gpkg", testing::read_file(tmp / "survey.gpkg")}, {"docs/a.txt", "0123456789"}};
  testing::write_archive(tmp / "a.zip", spec);

  testing::RunningProgram harness(testing::build_dir() / "ostramere-dispatch",
                                  {"--allow-file", (tmp / "a.zip").string(), "-"},
                                  {{"XDG_CACHE_HOME", (tmp / "cache").string()}});
  auto opened = harness.ask("open_backup " + json::write(json::Json{{"path", (tmp / "a.zip").string()}}));
  ASSERT_TRUE(opened && opened->starts_with("ok {\"id\":")) << opened.value_or("<no answer>");

  const auto t = testing::tile_fixture_address();
  const std::string tile = "/vtile/$ID/survey/trees/18/" + std::to_string(t.x) + "/" + std::to_string(t.y);
  auto answer = harness.ask("GET " + tile);
  ASSERT_TRUE(answer && answer->starts_with("http 200 {")) << answer.value_or("<no answer>");
  HttpLine vtile = parse_http(*answer);
  EXPECT_EQ(vtile.headers.value("Content-Type", json::Json()).dump(), "\"application/vnd.mapbox-vector-tile\"")
      << vtile.headers.dump();
  auto layers = mvt::decode_mvt_tile(vtile.body);
  ASSERT_TRUE(layers) << layers.error().text();
  ASSERT_EQ(layers->size(), 1u);
  EXPECT_EQ((*layers)[0].name, "trees");
  EXPECT_EQ((*layers)[0].features.size(), testing::fixture_trees().size());

  // Headers reach the route: a range of a file; several words form one value.
  HttpLine range = parse_http(harness.ask("GET /file/$ID/docs/a.txt Range: bytes=2-4").value_or(""));
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "234");
  EXPECT_EQ(parse_http(harness.ask("GET /vtile/$ID/survey/nope/18/0/0").value_or("")).status, 404);
  EXPECT_EQ(parse_http(harness.ask("GET /tile/unknown-id/0/0/0/0").value_or("")).status, 404);

  // A record in the array form may stop after its last required field (the
  // rest take their defaults); one element too many is refused.
  auto rows = harness.ask(R"(query_rows {"id":"$ID","table":"trees","query":[0,50,null,false,null]})");
  EXPECT_TRUE(rows && rows->starts_with("ok {")) << rows.value_or("<no answer>");
  auto long_form = harness.ask(R"(query_rows {"id":"$ID","table":"trees","query":[0,50,null,false,null,null,1]})");
  EXPECT_EQ(long_form.value_or(""), "err invalid args `query` for command `query_rows`: trailing characters");
  EXPECT_EQ(harness.finish(), 0);
}

}  // namespace ostramere
