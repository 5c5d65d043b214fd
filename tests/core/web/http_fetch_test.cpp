/*
 * Runs http_get against a local web server and reduces each result to one line of text, so each
 * expected outcome is a single string. The fixtures cover redirect limits, error bodies, size
 * bounds on plain and gzip bodies, Content-Type cleanup, address schemes, redirects off http, a
 * stalled body, TLS trust and the private-address check. serve_fixtures registers the routes on
 * the shared LocalWeb instance and must run before a test asks for them. get_text turns a result
 * into "error: <text>" or "<type> <size> <first ten bytes>".
 */
#include "core/web/http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/local_tls.h"
#include "tests/support/local_web.h"

namespace ostramere {

namespace {

using testing::HttpExchange;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LocalWeb;

// 33554432 bytes: the default bound in get_text, and the exact size of the "exact" fixtures, with
// "over" one byte past it.
constexpr std::uint64_t k32MiB = 32 * 1024 * 1024;

// "/hf/hop?n=N" redirects N times (relative Location values) before "end".
void serve_fixtures() {
  // A function-local static initialised once, so the routes are added a single time even though
  // every test calls serve_fixtures.
  static const bool once = [] {
    auto& web = LocalWeb::instance();
    web.route("/hf/hop", [](const HttpRequest& req, HttpExchange& ex) {
      // Each step answers with a relative Location one lower. For n=4 the requests are n=4,3,2,1
      // and then n=0, which answers "end": five requests in all.
      int n = std::stoi(testing::query_value(req.query, "n"));
      if (n == 0) return ex.respond({200, {{"Content-Type", "text/plain"}}, "end"});
      ex.respond({302, {{"Location", "hop?n=" + std::to_string(n - 1)}}, "moved"});
    });
    // A 304 carries no Location, so the client reports a redirect without a destination rather
    // than an answer.
    web.answer("/hf/not-modified", {304, {}, ""});
    // The expected text is "Not Found", so surrounding whitespace in an error body is trimmed
    // before it reaches the message.
    web.answer("/hf/missing", {404, {{"Content-Type", "text/html"}}, "  Not Found\n"});
    // The expected message keeps only the first 300 of these 1000 bytes.
    web.answer("/hf/long-error", {500, {}, std::string(1000, 'e')});
    // This body is not readable text, and the expected message ends right after the status.
    web.answer("/hf/binary-error", {500, {}, "\xff\xfe oops"});
    web.answer("/hf/exact", {200, {}, std::string(k32MiB, 'a')});
    web.answer("/hf/over", {200, {}, std::string(k32MiB + 1, 'a')});
    // The bound is checked against the decoded size: the gzip bytes are far smaller than 32 MiB,
    // yet "gzip-over" still fails.
    web.answer("/hf/gzip-exact", {200, {{"Content-Encoding", "gzip"}}, testing::gzip_bytes(std::string(k32MiB, 'z'))});
    web.answer("/hf/gzip-over",
               {200, {{"Content-Encoding", "gzip"}}, testing::gzip_bytes(std::string(k32MiB + 1, 'z'))});
    // The expected type is "text/xml", so parameters after ";" are dropped.
    web.answer("/hf/xml", {200, {{"Content-Type", "text/xml; charset=utf-8"}}, "<x/>"});
    web.answer("/hf/semicolon", {200, {{"Content-Type", "image/png;"}}, "png"});
    web.answer("/hf/untyped", {200, {}, "plain"});
    // Both redirects leave http(s), so they must fail without reading anything at the destination.
    web.answer("/hf/to-file", {302, {{"Location", "file:///etc/passwd"}}, ""});
    web.answer("/hf/to-ftp", {301, {{"Location", "ftp://127.0.0.1/etc/passwd"}}, ""});
    // The route declares 100 bytes, sends 10 and then holds the connection for 4 s. Only the
    // client's read timeout can end the request sooner.
    web.route("/hf/stall", [](const HttpRequest&, HttpExchange& ex) {
      ex.start_stream({{"Content-Length", "100"}});
      ex.send("0123456789");
      std::this_thread::sleep_for(std::chrono::seconds(4));
    });
    return true;
  }();
  (void)once;
}

std::string get_text(const std::string& address, std::uint64_t bound = k32MiB, HttpClientConfig config = {}) {
  auto r = http_get(address, bound, config);
  if (!r) return "error: " + r.error().text();
  // Keeps at most ten bytes of the body, so the 32 MiB cases compare as short strings.
  return r->content_type + " " + std::to_string(r->body.size()) + " " + r->body.substr(0, 10);
}

}  // namespace

TEST(HttpGet, AnswersAndFailuresCarryThePageTexts) {
  serve_fixtures();
  auto& web = LocalWeb::instance();
  // Ten 'a' characters, the visible head of the "exact" body.
  const std::string a = std::string(32, 'a').substr(0, 10);
  const std::string z = std::string(10, 'z');
  const std::pair<std::string, std::string> cases[] = {
      {web.url("/hf/hop?n=4"), "text/plain 3 end"},
      {web.url("/hf/hop?n=5"), "error: no answer: too many redirects"},
      {web.url("/hf/not-modified"), "error: no answer: a redirect without a destination"},
      {web.url("/hf/missing"), "error: the server answered 404: Not Found"},
      {web.url("/hf/long-error"), "error: the server answered 500: " + std::string(300, 'e')},
      {web.url("/hf/binary-error"), "error: the server answered 500: "},
      {web.url("/hf/exact"), "text/plain 33554432 " + a},
      {web.url("/hf/over"), "error: the answer is larger than allowed"},
      {web.url("/hf/gzip-exact"), "text/plain 33554432 " + z},
      {web.url("/hf/gzip-over"), "error: the answer is larger than allowed"},
      {web.url("/hf/xml"), "text/xml 4 <x/>"},
      {web.url("/hf/semicolon"), "image/png 3 png"},
      {web.url("/hf/untyped"), "text/plain 5 plain"},
      {"HTTP://127.0.0.1/", "error: the address must start with http:// or https://"},
      {" " + web.url("/hf/untyped"), "error: the address must start with http:// or https://"},
      {"ftp://127.0.0.1/", "error: the address must start with http:// or https://"},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(get_text(address), want) << address;
  // n=4 takes five requests and reaches "end". n=5 also stops after five requests (n=5 down to
  // n=1), because the fifth redirect is not followed. That gives 10.
  EXPECT_EQ(web.requests("/hf/hop").size(), 5u + 5u);
  // A bare scheme with no host passes the scheme check and fails later, as a request with no
  // answer.
  EXPECT_TRUE(get_text("http://").starts_with("error: no answer: ")) << get_text("http://");
}

TEST(HttpGet, RedirectsLeaveHttpNeverAndShowNoLocalFile) {
  serve_fixtures();
  auto& web = LocalWeb::instance();
  for (const char* path : {"/hf/to-file", "/hf/to-ftp"}) {
    auto r = http_get(web.url(path), k32MiB);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(r.error().text().starts_with("no answer: ")) << r.error().text();
    // "root:" would appear only if the local file's content had been read into the error.
    EXPECT_EQ(r.error().text().find("root:"), std::string::npos);
  }
}

TEST(HttpGet, AStalledBodyEndsAtTheReadTimeOut) {
  serve_fixtures();
  HttpClientConfig quick;
  quick.read_timeout = std::chrono::seconds(1);
  auto start = std::chrono::steady_clock::now();
  auto text = get_text(LocalWeb::instance().url("/hf/stall"), k32MiB, quick);
  EXPECT_TRUE(text.starts_with("error: read failed: ")) << text;
  // The server stalls for 4 s, so finishing sooner shows that the 1 s read timeout ended the
  // request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(HttpGet, HttpsIsVerifiedAgainstTheTrustedCertificate) {
  auto& tls = testing::LocalTls::instance();
  tls.answer("/hf/secure", {200, {{"Content-Type", "text/xml"}}, "<secure/>"});
  HttpClientConfig trusting;
  // Trust is given per call through the config. The last line shows the default config refuses the
  // local certificate.
  trusting.trusted_certificate = tls.certificate();
  EXPECT_EQ(get_text(tls.url("/hf/secure"), k32MiB, trusting), "text/xml 9 <secure/>");
  EXPECT_TRUE(get_text(tls.url("/hf/secure")).starts_with("error: no answer: ")) << get_text(tls.url("/hf/secure"));
}

TEST(HttpGet, LocalAndPrivateAddressesAreKnown) {
  // 172.16/12 ends before 172.32. Link-local, shared 100.64, unspecified, loopback and fd00
  // unique-local addresses all count. An IPv4-mapped IPv6 address is judged by its embedded IPv4
  // address, and unparsable text is false.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},    {"10.1.2.3", true},        {"172.16.0.1", true},     {"172.32.0.1", false},
      {"192.168.1.1", true},  {"169.254.169.254", true}, {"100.64.0.1", true},     {"0.0.0.0", true},
      {"8.8.8.8", false},     {"::1", true},             {"::", true},             {"fe80::1", true},
      {"fd00::1", true},      {"2001:db8::1", false},    {"::ffff:127.0.0.1", true}, {"::ffff:1.1.1.1", false},
      {"not an address", false},
  };
  for (const auto& [ip, want] : cases) EXPECT_EQ(is_local_or_private_ip(ip), want) << ip;
}

}  // namespace ostramere
