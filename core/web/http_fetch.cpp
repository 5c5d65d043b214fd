/*
 * Performs HTTP GET requests with libcurl and follows redirects itself so that each hop can be
 * checked. `fetch_with_redirects` reuses one client handle across hops and gives each request an
 * Exchange shared by the header, body, connect and progress callbacks. The header callback decides
 * the answer's mode at the blank line ending the head. A success answer's body then streams into
 * the caller's BodySink after its `begin` has seen the head, an error answer keeps only its first
 * 64 KiB, and a redirect's body is cut off. `http_get` wraps this with an in-memory bounded sink
 * and turns each FetchError kind into a message.
 */
#include "core/web/http_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/base/text.h"

namespace ostramere {

namespace {

// An error answer's body is read only for its first characters.
constexpr std::size_t kErrorBodyBytes = 64 * 1024;

// Lets one unique_ptr type free either an easy handle or a URL handle with the matching libcurl
// cleanup.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlDeleter>;

// call_once runs curl_global_init once for the process, before the first handle, even when several
// threads build clients at once.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ASCII-only case-insensitive comparison, used for header names.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Leading spaces and tabs go. CR and LF also go at the end, since libcurl hands each header line
// over with its line ending.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The address resolved against a base (none: the address must be absolute).
std::expected<std::string, std::string> resolve_url(std::optional<std::string_view> base, std::string_view ref) {
  CurlUrlPtr url(curl_url());
  if (!url) return std::unexpected("out of memory");
  if (base) {
    // The base is set first so that setting `ref` on the same handle resolves a relative `ref`
    // against it.
    auto uc = curl_url_set(url.get(), CURLUPART_URL, std::string(*base).c_str(), 0);
    if (uc != CURLUE_OK) return std::unexpected(curl_url_strerror(uc));
  }
  // CURLU_NON_SUPPORT_SCHEME lets an address with another scheme parse, leaving its refusal to the
  // redirect check. The text returned is libcurl's normalized form.
  auto uc = curl_url_set(url.get(), CURLUPART_URL, std::string(ref).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (uc != CURLUE_OK) return std::unexpected(curl_url_strerror(uc));
  char* text = nullptr;
  uc = curl_url_get(url.get(), CURLUPART_URL, &text, 0);
  if (uc != CURLUE_OK) return std::unexpected(curl_url_strerror(uc));
  std::string out(text);
  curl_free(text);
  return out;
}

// One request and what came back.
struct Exchange {
  // Undecided until the head is complete; then Redirect for 3xx, Error for 400 and up, Deliver for
  // 2xx.
  enum class Mode { Undecided, Redirect, Error, Deliver };
  CURL* curl = nullptr;
  // The caller's sink, shared by every hop; only a success answer writes to it.
  BodySink* sink = nullptr;
  // `headers` holds only the last head's lines, because each status line clears them.
  AnswerHead head;
  Mode mode = Mode::Undecided;
  std::string error_body;
  // Set before `begin` is called, so `begin` runs at most once per request.
  bool sink_started = false;
  // The sink's refusal; the transfer is aborted and the loop reports it as Stopped.
  std::optional<CoreError> sink_error;
  // Set for a redirected request that came from a public address.
  bool refuse_private = false;
  // Set by `on_connected` when it aborts. It is checked first after the transfer, because the
  // answer code is then 0.
  bool refused_private = false;
  // The read time-out: the longest wait for data once connected.
  std::chrono::steady_clock::duration read_timeout{};
  // Starts when the Exchange is created and moves with every connect, header and body callback;
  // `on_progress` measures silence from it.
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  // Lets `client_text` report the read time-out instead of libcurl's abort message.
  bool timed_out = false;
};

Status begin_delivery(Exchange& ex) {
  ex.sink_started = true;
  return ex.sink->begin(ex.head);
}

// The head is judged when its last line is in, so that the sink sees it
// (and may refuse it) before any byte of the body arrives.
bool decide_mode(Exchange& ex) {
  // Returning false makes the callback return 0, which libcurl treats as an error and aborts the
  // transfer. That happens only when the sink refuses the head. A 1xx code leaves the mode
  // Undecided for the next head's blank line.
  long code = 0;
  curl_easy_getinfo(ex.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return true;  // an interim answer; the real one follows
  ex.head.status = static_cast<std::uint16_t>(code);
  if (code >= 400) {
    ex.mode = Exchange::Mode::Error;
  } else if (code >= 300) {
    ex.mode = Exchange::Mode::Redirect;
  } else {
    ex.mode = Exchange::Mode::Deliver;
    if (auto ok = begin_delivery(ex); !ok) {
      ex.sink_error = std::move(ok).error();
      return false;
    }
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_data = std::chrono::steady_clock::now();
  std::string_view line(data, size * count);
  // A status line starts a new head (after a 1xx answer, for one), so only the last head's headers
  // are kept.
  if (line.starts_with("HTTP/")) {
    ex->head.headers.clear();
  } else if (trim_blanks(line).empty()) {
    // The blank line ends a head; the mode is decided once, on the first head that is not interim.
    if (ex->mode == Exchange::Mode::Undecided && !decide_mode(*ex)) return 0;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Name and value are trimmed, a line without a colon is ignored, and repeated names are all
    // kept in arrival order.
    ex->head.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                  std::string(trim_blanks(line.substr(colon + 1))));
  }
  // Returning the full length tells libcurl the line was taken.
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  ex->last_data = std::chrono::steady_clock::now();
  // A body byte that arrives before the mode is decided still triggers the decision here, so the
  // sink's `begin` always precedes its first `write`.
  if (ex->mode == Exchange::Mode::Undecided && !decide_mode(*ex)) return 0;
  switch (ex->mode) {
    // Returning 0 aborts the transfer, but the loop still sees the 3xx code and follows Location.
    case Exchange::Mode::Redirect: return 0;  // the body of a redirect is never read
    case Exchange::Mode::Error:
      // Appends up to the room left and aborts once the buffer is full. Example: with 60 KiB held,
      // a 10 KiB chunk adds 4 KiB and stops the transfer. The 400-and-up branch reports Status
      // before looking at the transfer's result.
      ex->error_body.append(data, std::min(n, kErrorBodyBytes - ex->error_body.size()));
      return ex->error_body.size() >= kErrorBodyBytes ? 0 : n;
    default:
      // Deliver: a sink error is kept and the transfer aborted.
      if (auto ok = ex->sink->write(std::string_view(data, n)); !ok) {
        ex->sink_error = std::move(ok).error();
        return 0;
      }
      return n;
  }
}

// Judges the address the client actually connected to, so that a public
// name resolving to a local one cannot be used to reach inside the network.
int on_connected(void* user, char* primary_ip, char*, int, int) {
  // libcurl calls this after connecting and before sending the request, passing the connected
  // address as `primary_ip`.
  auto* ex = static_cast<Exchange*>(user);
  ex->last_data = std::chrono::steady_clock::now();
  // Only requests reached by a redirect from a public address check it; the user's own first
  // address may be local.
  if (ex->refuse_private && is_local_or_private_ip(primary_ip)) {
    ex->refused_private = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Called about once a second while a transfer runs.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  // Silence is measured from the last connect, header or body callback, so a transfer that keeps
  // delivering within read_timeout is not cut off. A nonzero return aborts it.
  if (std::chrono::steady_clock::now() - ex->last_data > ex->read_timeout) {
    ex->timed_out = true;
    return 1;
  }
  return 0;
}

CurlPtr make_client(const HttpClientConfig& config, char* error_buffer) {
  init_curl_once();
  CurlPtr curl(curl_easy_init());
  // A failed init returns the null pointer, which `fetch_with_redirects` reports as out of memory.
  if (!curl) return curl;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // No signals, as a client used from several threads needs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Ostramere");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count() * 1000));
  // Progress calls are off by default in libcurl; `on_progress` enforces the read time-out.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  // Redirects are followed by `fetch_with_redirects`, which checks each one.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // No proxy, whether set here or in the environment, so connections go straight to the address
  // `on_connected` judges.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  // libcurl decodes gzip bodies, so sinks count decoded bytes, while Content-Length gives the size
  // on the wire.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // An extra certificate file replaces libcurl's default CA bundle for this client.
  if (config.trusted_certificate) curl_easy_setopt(c, CURLOPT_CAINFO, config.trusted_certificate->c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_connected);
  return curl;
}

// The time-out comes first, since libcurl then only reports the callback abort. Otherwise the
// detailed error buffer is used, else the generic text of the code.
std::string client_text(const Exchange& ex, CURLcode rc, const char* error_buffer) {
  if (ex.timed_out) {
    return "no data arrived for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ex.read_timeout).count()) + " s";
  }
  return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
}

// Status 0, no body start and no CoreError; callers fill these for the kinds that need them.
FetchError fetch_error(FetchError::Kind kind, std::string address = {}, std::string detail = {}) {
  return FetchError{kind, std::move(address), 0, {}, std::move(detail), std::nullopt};
}

}  // namespace

// Names compare ASCII case-insensitively; with repeated headers the first value wins.
std::optional<std::string> AnswerHead::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

// The default RedirectCheck: every address passes.
std::optional<CoreError> allow_any_address(std::string_view, std::optional<std::string_view>) {
  return std::nullopt;
}

bool is_local_or_private_ip(std::string_view ip) {
  const std::string text(ip);
  std::array<unsigned char, 16> b{};
  if (inet_pton(AF_INET, text.c_str(), b.data()) == 1) {
    // 0/8, 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16 and 100.64/10 count as local or private.
    return b[0] == 0 || b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) ||
           (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 100 && (b[1] & 0xC0) == 64);
  }
  // Text that parses as neither IPv4 nor IPv6 gives false.
  if (inet_pton(AF_INET6, text.c_str(), b.data()) != 1) return false;
  static constexpr std::array<unsigned char, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is judged by its IPv4 form.
  if (std::equal(kMapped.begin(), kMapped.end(), b.begin())) {
    char v4[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, b.data() + 12, v4, sizeof v4);
    return is_local_or_private_ip(v4);
  }
  bool zero_prefix = std::all_of(b.begin(), b.begin() + 15, [](unsigned char c) { return c == 0; });
  if (zero_prefix && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;      // fe80::/10
  return (b[0] & 0xFE) == 0xFC;                                 // fc00::/7
}

// Empty for a body that is not valid UTF-8, detected because `utf8_lossy` would change it.
// Otherwise the first 300 characters, each counted once by its lead byte, then trimmed; 400
// two-byte characters give 600 bytes.
std::string error_body_start(std::string_view body) {
  if (utf8_lossy(body) != body) return {};
  std::size_t chars = 0, end = 0;
  while (end < body.size() && chars < 300) {
    ++end;
    while (end < body.size() && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  return std::string(trim_white(body.substr(0, end)));
}

std::expected<AnswerHead, FetchError> fetch_with_redirects(const HttpClientConfig& config, std::string_view address,
                                                           unsigned redirect_limit, const RedirectCheck& check,
                                                           BodySink& sink) {
  // Parsed only to refuse a malformed address before any connection.
  auto first = resolve_url(std::nullopt, address);
  if (!first) return std::unexpected(fetch_error(FetchError::Kind::BadAddress, std::string(address), first.error()));
  // The check sees the first address with no previous one.
  if (auto refusal = check(address, std::nullopt)) {
    FetchError e = fetch_error(FetchError::Kind::Refused);
    e.error = std::move(refusal);
    return std::unexpected(std::move(e));
  }
  // One error buffer and one handle serve every hop; the buffer is cleared before each request so
  // an old message is never reported.
  char error_buffer[CURL_ERROR_SIZE] = {};
  CurlPtr curl = make_client(config, error_buffer);
  if (!curl) return std::unexpected(fetch_error(FetchError::Kind::NoAnswer, std::string(address), "out of memory"));

  // What the user typed is requested as it stands; the parsed form only
  // serves to resolve relative redirects.
  std::string current(address);
  bool came_from_public = false;
  // `hop` counts requests made; hop 0 is the user's address.
  for (unsigned hop = 0;; ++hop) {
    // A fresh Exchange per request, so its address is set again as the data of all four callbacks.
    Exchange ex;
    ex.curl = curl.get();
    ex.sink = &sink;
    ex.head.url = current;
    // Private targets are refused only when the server that sent the redirect was public; a
    // redirect between local servers is allowed.
    ex.refuse_private = hop > 0 && came_from_public;
    ex.read_timeout = config.read_timeout;
    error_buffer[0] = '\0';
    curl_easy_setopt(ex.curl, CURLOPT_URL, current.c_str());
    curl_easy_setopt(ex.curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(ex.curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(ex.curl, CURLOPT_PREREQDATA, &ex);
    curl_easy_setopt(ex.curl, CURLOPT_XFERINFODATA, &ex);
    CURLcode rc = curl_easy_perform(ex.curl);

    // Checked before the code, which is 0 after an abort before the request.
    if (ex.refused_private) return std::unexpected(fetch_error(FetchError::Kind::PrivateRedirect, current));
    long code = 0;
    curl_easy_getinfo(ex.curl, CURLINFO_RESPONSE_CODE, &code);
    // No answer code: nothing came back, as with a failed connection or a time-out before any
    // head.
    if (code == 0) return std::unexpected(fetch_error(FetchError::Kind::NoAnswer, current, client_text(ex, rc, error_buffer)));
    ex.head.status = static_cast<std::uint16_t>(code);
    // Status is reported before the transfer's result, since `on_body` may have cut the error body
    // short on purpose.
    if (code >= 400) {
      FetchError e = fetch_error(FetchError::Kind::Status, current, "the server answered " + std::to_string(code));
      e.status = ex.head.status;
      e.body_start = error_body_start(ex.error_body);
      return std::unexpected(std::move(e));
    }
    if (code < 300) {
      // A sink refusal outranks the transfer error it caused.
      if (ex.sink_error) {
        FetchError e = fetch_error(FetchError::Kind::Stopped, current);
        e.error = std::move(ex.sink_error);
        return std::unexpected(std::move(e));
      }
      if (rc != CURLE_OK) {
        return std::unexpected(fetch_error(FetchError::Kind::ReadFailed, current, client_text(ex, rc, error_buffer)));
      }
      // If no callback began delivery, `begin` runs here, so a caller that gets success has always
      // had `begin` called.
      if (!ex.sink_started) {
        if (auto ok = begin_delivery(ex); !ok) {
          FetchError e = fetch_error(FetchError::Kind::Stopped, current);
          e.error = std::move(ok).error();
          return std::unexpected(std::move(e));
        }
      }
      return ex.head;
    }
    // With a limit of 5, redirects on hops 0 to 4 are followed and one on hop 5 fails.
    if (hop == redirect_limit) return std::unexpected(fetch_error(FetchError::Kind::TooManyRedirects));
    auto location = ex.head.header("location");
    if (!location) return std::unexpected(fetch_error(FetchError::Kind::NoDestination, current));
    // A relative Location resolves against the address just requested.
    auto next = resolve_url(current, *location);
    if (!next) return std::unexpected(fetch_error(FetchError::Kind::BadAddress, current, next.error()));
    if (auto refusal = check(*next, current)) {
      FetchError e = fetch_error(FetchError::Kind::Refused);
      e.error = std::move(refusal);
      return std::unexpected(std::move(e));
    }
    // `came_from_public` describes the server that sent this redirect and sets `refuse_private`
    // for the next hop; an unknown address counts as not public.
    char* ip = nullptr;
    curl_easy_getinfo(ex.curl, CURLINFO_PRIMARY_IP, &ip);
    came_from_public = ip != nullptr && ip[0] != '\0' && !is_local_or_private_ip(ip);
    current = std::move(*next);
  }
}

namespace {

// Holds the body in memory and stops one byte past the bound.
class BoundedBody : public BodySink {
 public:
  // Keeps at most bound + 1 bytes: the extra byte shows that the answer passed the bound.
  explicit BoundedBody(std::uint64_t bound) : bound_(bound) {}
  Status begin(const AnswerHead&) override { return {}; }
  Status write(std::string_view chunk) override {
    // Size stays at most bound + 1 because each append is cut to `room`. Example: with bound 10, a
    // first chunk of 12 bytes gives room 11; 11 bytes are kept and the write fails.
    const std::uint64_t room = bound_ + 1 - body_.size();
    body_.append(chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size()))));
    if (body_.size() > bound_) return fail("the answer is larger than allowed");
    return {};
  }
  // Moves the body out; call it once, after the fetch.
  std::string take() { return std::move(body_); }

 private:
  std::uint64_t bound_;
  std::string body_;
};

bool has_http_scheme(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

}  // namespace

Result<HttpBody> http_get(std::string_view address, std::uint64_t bound, const HttpClientConfig& config) {
  if (!has_http_scheme(address)) return fail("the address must start with http:// or https://");
  // The client refuses other schemes too; refusing here keeps the message ours.
  RedirectCheck only_http = [](std::string_view next, std::optional<std::string_view> previous) {
    // Only redirects are checked here; the first address has already passed `has_http_scheme`.
    if (previous && !has_http_scheme(next)) {
      return std::optional(CoreError::message("no answer: a redirect to an address that is not http or https"));
    }
    return allow_any_address(next, previous);
  };
  BoundedBody sink(bound);
  // At most four redirects are followed.
  auto head = fetch_with_redirects(config, address, 4, only_http, sink);
  if (!head) {
    const FetchError& e = head.error();
    switch (e.kind) {
      case FetchError::Kind::Refused:
      // Refusals from `only_http` and the bound's failure carry their own message.
      case FetchError::Kind::Stopped: return fail(*e.error);
      case FetchError::Kind::BadAddress:
      case FetchError::Kind::NoAnswer: return fail("no answer: " + e.detail);
      case FetchError::Kind::Status:
        return fail("the server answered " + std::to_string(e.status) + ": " + e.body_start);
      case FetchError::Kind::NoDestination: return fail("no answer: a redirect without a destination");
      case FetchError::Kind::TooManyRedirects: return fail("no answer: too many redirects");
      case FetchError::Kind::PrivateRedirect:
        return fail("no answer: a redirect from a public address to a local one was refused");
      case FetchError::Kind::ReadFailed: return fail("read failed: " + e.detail);
    }
  }
  HttpBody out;
  auto type = head->header("content-type");
  // The media type without parameters: "text/html; charset=utf-8" gives "text/html", and a missing
  // header gives text/plain.
  out.content_type = type ? type->substr(0, type->find(';')) : std::string("text/plain");
  out.body = sink.take();
  return out;
}

}  // namespace ostramere
