/*
 * Checks how a WebSource is read from JSON, where "kind" picks the wms or wmts variant. It covers
 * the exact error texts for missing, duplicate, mistyped or unknown-tag input, and the defaults
 * for absent keys. It also checks how append_query_pairs joins percent-encoded pairs onto a base
 * address.
 */
#include "core/web/web_source.h"

#include <gtest/gtest.h>

namespace ostramere {

namespace {

// Returns "ok" or the reader's error text, so each case compares against one string.
std::string read_error(std::string_view text) {
  auto r = json::from_value_text<WebSource>(text);
  return r ? "ok" : r.error();
}

}  // namespace

TEST(WebSource, SourceObjectsAreReadByTheirKind) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"wms","url":"u"})", "missing field `layers`"},
      {R"({"kind":"wms"})", "missing field `url`"},
      {R"({"url":"u","layers":"a","format":"f"})", "missing field `kind`"},
      {R"({"kind":"WMS","url":"u"})", "unknown variant `WMS`, expected `wms` or `wmts`"},
      {R"({"kind":"wmts","url":"u","kind":"wmts"})", "duplicate field `kind`"},
      {R"({"kind":"wmts","url":"u","url":"v"})", "duplicate field `url`"},
      {R"({"kind":"wms","url":"u","layers":"a","format":"f","transparent":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"url":"u","kind":"wms","layers":"a","format":"f","other":[1,{}]})", "ok"},
      {R"("wms")", "invalid type: string \"wms\", expected internally tagged enum WebSource"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(read_error(text), want) << text;
}

TEST(WebSource, AbsentKeysTakeTheirDefaults) {
  auto wmts = json::from_value_text<WebSource>(R"({"kind":"wmts","url":"u"})");
  ASSERT_TRUE(wmts);
  const auto& t = std::get<Wmts>(wmts->service);
  EXPECT_EQ(t.url, "u");
  EXPECT_FALSE(t.rest);
  EXPECT_TRUE(t.layer.empty() && t.style.empty() && t.format.empty() && t.matrix_set.empty());
  EXPECT_TRUE(t.matrix_ids.empty());

  // Unlike wmts, wms gets filled-in defaults: version "1.3.0" and transparent true.
  auto wms = json::from_value_text<WebSource>(R"({"kind":"wms","url":"u","layers":"roads","format":"image/png"})");
  ASSERT_TRUE(wms);
  const auto& m = std::get<Wms>(wms->service);
  EXPECT_EQ(m.version, "1.3.0");
  EXPECT_TRUE(m.transparent);
  EXPECT_EQ(m.styles, "");
}

TEST(WebSource, QueryPairsAreAppendedWithOneSeparator) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::tuple<const char*, Pairs, const char*> cases[] = {
      {" u?a=1 ", {{"B", "x y"}}, "u?a=1&B=x%20y"},
      {"u?", {{"A", "1"}}, "u?A=1"},
      {"u?a=1&", {{"A", "1"}}, "u?a=1&A=1"},
      {"", {{"A", "1"}}, "?A=1"},
      {"http://h/wms", {{"FORMAT", "image/png"}, {"BBOX", "-1.5,2"}}, "http://h/wms?FORMAT=image/png&BBOX=-1.5,2"},
      {"u", {{"L", "a&b=c"}, {"S", "~_:"}}, "u?L=a%26b%3Dc&S=~_:"},
      {"u", {{"L", "Ö+é"}}, "u?L=%C3%96%2B%C3%A9"},
      {"u", {{"K y", ""}}, "u?K y="},
  };
  for (const auto& [base, pairs, want] : cases) EXPECT_EQ(append_query_pairs(base, pairs), want) << base;
}

}  // namespace ostramere
