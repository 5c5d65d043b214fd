/*
 * Tests how answer_asset turns a request path into a served entry from a path-sorted table of
 * brotli-packed files, and how content_type_for picks a type from a path. The fixture builds its
 * own Table by compressing each text with pack and sorting the pairs by path, so the entries point
 * into bytes the Table keeps alive for the whole test. SetUp sends the assets logger, at debug
 * level, into an ostringstream with a bare message pattern, so the fallback messages can be
 * compared word for word. TearDown takes that sink off again, because the logger outlives the
 * fixture. One test reads the compiled table instead.
 */
#include "app/shell/assets.h"

#include <brotli/encode.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include <gtest/gtest.h>

#include "core/base/log.h"

namespace ostramere {

namespace {

// Sizes the buffer by the encoder's worst-case bound plus 16 spare bytes and compresses at quality
// 5. BrotliEncoderCompress writes the real length back into size, and the resize trims the vector
// to it.
std::vector<unsigned char> pack(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// A small table like the generated one, sorted by path.
struct Table {
  // files owns the compressed bytes and entries only point into them. A copy of a Table would
  // still point into the original's buffers.
  std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
  std::vector<AssetEntry> entries;
  explicit Table(std::vector<std::pair<std::string, std::string>> contents) {
    // Pairs compare by path first, which gives the path-sorted order the real table has:
    // /about.html, /assets/..., /docs/index.html, /glyphs/..., /index.html.
    std::sort(contents.begin(), contents.end());
    for (auto& [p, c] : contents) files.emplace_back(p, pack(c));
    // Built in a second pass, after files is complete, so each entry takes the data pointer and
    // size of its final buffer.
    for (auto& [p, c] : files) entries.push_back({p, c.data(), c.size()});
  }
};

}  // namespace

struct AssetsTest : ::testing::Test {
  // Six entries: two pages, a nested index page, a hashed script and stylesheet, and one glyph
  // range. The glyph range's three-byte body is built with an explicit length because it contains
  // a zero byte.
  Table table{{{"/index.html", "<p>page</p>"},
               {"/about.html", "<p>about</p>"},
               {"/docs/index.html", "<p>docs</p>"},
               {"/assets/index-AbCd1234.js", "export {}"},
               {"/assets/index-AbCd1234.css", "body{}"},
               {"/glyphs/open-sans/0-255.pbf", std::string("\x0a\x00\x01", 3)}}};
  std::ostringstream log_text;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);

  void SetUp() override {
    // Only the assets logger drops to debug, so its miss messages are written while other loggers
    // stay at info.
    log::configure("info,ostramere_lib::assets=debug", "never");
    auto logger = log::get("ostramere_lib::assets");
    // %v keeps only the message text, so each captured line is the message followed by a newline.
    sink->set_pattern("%v");
    logger->sinks().push_back(sink);
  }
  void TearDown() override {
    auto& sinks = log::get("ostramere_lib::assets")->sinks();
    // Erase-remove takes out only this fixture's sink and leaves the logger's other sinks in
    // place.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
  }
};

TEST_F(AssetsTest, RequestsAnswerTheEntryOrTheFallbacks) {
  struct Case {
    std::string request;
    std::string served;
    std::string content_type;
    std::string body;
    bool page;
  };
  // Taken together, the cases show the lookup rules. An empty path or / serves /index.html. An
  // extensionless path tries path.html, then path/index.html. A query or fragment is cut off
  // before the lookup. Any other miss falls back to the page, except a glyph range, which answers
  // its own path with an empty body.
  std::vector<Case> cases = {
      {"/", "/index.html", "text/html", "<p>page</p>", true},
      {"", "/index.html", "text/html", "<p>page</p>", true},
      {"/index.html", "/index.html", "text/html", "<p>page</p>", true},
      {"/nope", "/index.html", "text/html", "<p>page</p>", true},
      // A glyph range the page lacks is an empty range, not the page.
      {"/glyphs/open-sans/1280-1535.pbf", "/glyphs/open-sans/1280-1535.pbf", "application/octet-stream", "", false},
      {"/about", "/about.html", "text/html", "<p>about</p>", true},
      {"/docs", "/docs/index.html", "text/html", "<p>docs</p>", true},
      {"/assets/index-AbCd1234.js?v=3", "/assets/index-AbCd1234.js", "text/javascript", "export {}", false},
      {"/assets/index-AbCd1234.css#top", "/assets/index-AbCd1234.css", "text/css", "body{}", false},
      {"/glyphs/open-sans/0-255.pbf", "/glyphs/open-sans/0-255.pbf", "application/octet-stream",
       std::string("\x0a\x00\x01", 3), false},
  };
  for (const auto& c : cases) {
    auto a = answer_asset(c.request, table.entries);
    // Stops at the first request that finds nothing, since the checks after it would dereference
    // an empty answer.
    ASSERT_TRUE(a) << c.request;
    EXPECT_EQ(a->path, c.served) << c.request;
    EXPECT_EQ(a->content_type, c.content_type) << c.request;
    EXPECT_EQ(a->body, c.body) << c.request;
    EXPECT_EQ(a->is_page, c.page) << c.request;
  }
}

TEST_F(AssetsTest, MissesAreLoggedAtDebugLevel) {
  answer_asset("/nope", table.entries);
  // The order of fallbacks for /nope is nope.html, then nope/index.html, then index.html, with one
  // debug line per step. The messages drop the leading slash.
  EXPECT_EQ(log_text.str(),
            "Asset `nope` not found; fallback to nope.html\n"
            "Asset `nope` not found; fallback to nope/index.html\n"
            "Asset `nope` not found; fallback to index.html\n");
  log_text.str("");
  // /about is found at its first fallback, so exactly one line is logged.
  answer_asset("/about", table.entries);
  EXPECT_EQ(log_text.str(), "Asset `about` not found; fallback to about.html\n");
  log_text.str("");
  // An exact hit logs nothing.
  answer_asset("/index.html", table.entries);
  EXPECT_EQ(log_text.str(), "");
}

TEST(Assets, ContentTypes) {
  // Matching on the extension ignores case, as .HTML shows. A path with no extension, or with a
  // dot only in a folder name, gets application/octet-stream, and so does .pbf.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"/a.html", "text/html"},       {"/a.HTML", "text/html"},        {"/a.css", "text/css"},
      {"/a.js", "text/javascript"},   {"/a.json", "application/json"}, {"/a.svg", "image/svg+xml"},
      {"/a.png", "image/png"},        {"/f.woff2", "font/woff2"},      {"/f.ttf", "font/ttf"},
      {"/g/0-255.pbf", "application/octet-stream"},                    {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Assets, TheCompiledTableServesThePage) {
  // The table built into the program. The answer_asset call below takes no table and answers /
  // with a page containing "<html".
  auto table = asset_table();
  ASSERT_FALSE(table.empty());
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; }));
  auto page = answer_asset("/");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->is_page);
  EXPECT_NE(page->body.find("<html"), std::string::npos);
  // Every entry unpacks (the build made them).
  for (const auto& e : table) EXPECT_TRUE(brotli_decompress({e.data, e.size})) << e.path;
  // Four arbitrary bytes are not a brotli stream, so the result is empty.
  EXPECT_FALSE(brotli_decompress(std::vector<unsigned char>{1, 2, 3, 4}));
}

TEST_F(AssetsTest, OnlyGlyphRangesAnswerEmpty) {
  // The query is stripped first, so a missing range under /glyphs/open-sans/ still answers an
  // empty body.
  auto missing = answer_asset("/glyphs/open-sans/19968-20223.pbf?x=1", table.entries);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->body, "");
  // A name under the glyph folder that is not a .pbf range, and a .pbf file outside the glyph
  // folder, both fall back to the page.
  EXPECT_EQ(answer_asset("/glyphs/open-sans/readme", table.entries)->path, "/index.html");
  EXPECT_EQ(answer_asset("/other/0-255.pbf", table.entries)->path, "/index.html");
}

}  // namespace ostramere
