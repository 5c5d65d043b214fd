#include "core/base/text.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace ostramere {
namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Input bytes and the UTF-8 of what a browser's TextDecoder shows (U+FFFD is
// efbfbd): one replacement per maximal ill-formed subsequence.
const std::vector<std::pair<std::string, std::string>> kCases = {
    {"61e282ff62", "61efbfbdefbfbd62"},                    // a cut-off sequence, then a byte never in UTF-8
    {"636166c3a9", "636166c3a9"},                          // "café"
    {"61c3", "61efbfbd"},                                  // cut at the end
    {"eda080", "efbfbdefbfbdefbfbd"},                      // a surrogate: ED cannot take A0
    {"c0af", "efbfbdefbfbd"},                              // overlong "/"
    {"e080af", "efbfbdefbfbdefbfbd"},                      // overlong, three bytes
    {"f09f97ba", "f09f97ba"},                              // a map emoji
    {"f09f97", "efbfbd"},                                  // its first three bytes
    {"f4908080", "efbfbdefbfbdefbfbdefbfbd"},              // above U+10FFFF
    {"80bf", "efbfbdefbfbd"},                              // lone continuation bytes
    {"e282e282ac", "efbfbde282ac"},                        // a cut sequence before a whole one
    {"f8888080", "efbfbdefbfbdefbfbdefbfbd"},              // five-byte lead
    {"", ""},
};

TEST(Utf8Lossy, OneReplacementPerMaximalIllFormedSubsequence) {
  for (const auto& [in, out] : kCases) EXPECT_EQ(to_hex(utf8_lossy(from_hex(in))), out) << in;
}

// The same table through the front end's decoder (Node's TextDecoder is the
// WHATWG one the page uses): the back end and the page must agree byte for
// byte, so the table above is checked against it rather than trusted.
TEST(Utf8Lossy, AgreesWithTextDecoder) {
  const std::string script =
      "const d = new TextDecoder('utf-8');"
      "for (const h of process.argv.slice(1)) {"
      "  const bytes = Uint8Array.from((h.match(/../g) || []).map(x => parseInt(x, 16)));"
      "  const text = d.decode(bytes);"
      "  console.log(Buffer.from(new TextEncoder().encode(text)).toString('hex') || '-');"
      "}";
  std::vector<std::string> args = {"node", "-e", script};
  for (const auto& c : kCases) args.push_back(c.first.empty() ? "" : c.first);
  auto run = testing::run_program("/usr/bin/env", args);
  if (run.exit_code == 127) GTEST_SKIP() << "node is not installed";
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < run.out.size()) {
    auto end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    lines.push_back(run.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), kCases.size()) << run.out;
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const std::string ours = to_hex(utf8_lossy(from_hex(kCases[i].first)));
    EXPECT_EQ(ours.empty() ? "-" : ours, lines[i]) << kCases[i].first;
  }
}

TEST(AsciiFold, OnlyAsciiLettersFold) {
  EXPECT_EQ(ascii_lower("GeoPackage \xC3\x89T\xC3\x89"), "geopackage \xC3\x89t\xC3\x89");
  EXPECT_TRUE(ascii_iequals("DOC.KML", "doc.kml"));
  EXPECT_FALSE(ascii_iequals("doc.kml", "doc.kmz"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
}

TEST(FormatSize, MebibytesBelowOneGibibyteElseGibibytesWithOneDecimal) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 MB"},           {1048575, "0 MB"},        {1048576, "1 MB"},
      {1073741823, "1023 MB"}, {1073741824, "1.0 GB"}, {5368709120, "5.0 GB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(format_size(bytes), want) << bytes;
}

}  // namespace
}  // namespace ostramere
