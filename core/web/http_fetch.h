// Outgoing HTTP GETs. One client per call, redirects followed here (never by
// the client) so that every hop is vetted; http and https only, no proxy,
// gzip decoded before anything is counted. The body streams into a sink.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace ostramere {

struct HttpClientConfig {
  std::chrono::seconds connect_timeout{20};
  // The longest wait for data once connected (checked about once a second).
  std::chrono::seconds read_timeout{60};
  // A certificate file trusted instead of the system's roots; tests only.
  std::optional<std::string> trusted_certificate;
};

// The answer that a fetch ended with, once its headers are in.
struct AnswerHead {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string url;  // the address that gave this answer
  // The first header of this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Given the address about to be requested and the one that redirected to it
// (none for the first request): nothing to go ahead, or the error to stop with.
using RedirectCheck =
    std::function<std::optional<CoreError>(std::string_view next, std::optional<std::string_view> previous)>;
std::optional<CoreError> allow_any_address(std::string_view next, std::optional<std::string_view> previous);

// Where the body of the final answer goes. begin() sees the head before any
// byte; an error from either call stops the transfer.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual Status begin(const AnswerHead& head) = 0;
  virtual Status write(std::string_view chunk) = 0;
};

struct FetchError {
  enum class Kind {
    Refused,           // the redirect check said no: `error`
    BadAddress,        // not an absolute URL: `detail` is the parser's text
    Status,            // 400 or more: `address`, `status`, `body_start`, `detail`
    NoAnswer,          // no answer at all: `address`, `detail`
    NoDestination,     // a 3xx without Location: `address`
    TooManyRedirects,  // a redirect past the limit
    PrivateRedirect,   // a public address redirected to a loopback, link-local or private one: `address`
    ReadFailed,        // the body broke off: `address`, `detail`
    Stopped,           // the sink refused: `error`
  };
  Kind kind;
  std::string address;
  std::uint16_t status = 0;
  std::string body_start;
  std::string detail;
  std::optional<CoreError> error;
};

// Blocking. At most `redirect_limit` redirects are followed (limit + 1
// requests); every 3xx counts as a redirect. Answers the final head after
// the whole body went into the sink.
std::expected<AnswerHead, FetchError> fetch_with_redirects(const HttpClientConfig& config, std::string_view address,
                                                           unsigned redirect_limit, const RedirectCheck& check,
                                                           BodySink& sink);

// True for loopback, link-local, private, shared and unspecified addresses
// (IPv4, IPv6, IPv4-mapped IPv6); false for others and for text that is no
// address.
bool is_local_or_private_ip(std::string_view ip);

struct HttpBody {
  std::string body;
  std::string content_type;  // before any ";", "text/plain" when absent
};

// A GET of an http or https address with at most 4 redirects, the body held
// in memory and refused past `bound` bytes (decoded). Every failure is a
// Message error with the text the page shows.
Result<HttpBody> http_get(std::string_view address, std::uint64_t bound, const HttpClientConfig& config = {});

// The text of a body in an error answer: empty when it is not UTF-8, else
// its first 300 characters trimmed of white space.
std::string error_body_start(std::string_view body);

}  // namespace ostramere
