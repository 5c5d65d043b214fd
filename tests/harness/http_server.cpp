/*
 * Runs a loopback HTTP/1.1 server for tests. The constructor binds a listening socket, and serve()
 * accepts connections and gives each one to a blocking-pool task. That task parses one request
 * with read_request, calls the handler with an HttpExchange over the socket, then half-closes and
 * closes the socket. The handler either answers once with respond() or keeps writing after
 * start_stream(). Every answer says Connection: close, so no second request is read.
 * percent_decode and query_value pick values out of query strings.
 */
#include "tests/harness/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "core/base/blocking_pool.h"

namespace ostramere::testing {

namespace {

// The head size is checked before each 16384-byte recv, so a head can pass 64 KiB by up to one
// read before the 400. The body limit is 1u << 30 = 1073741824 bytes.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 1u << 30;

// Status codes not listed get the phrase "Status", so 302 gives "HTTP/1.1 302 Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string lower(std::string s) {
  // ASCII-only lowering, so lookups such as "content-length" match any case the client sent.
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t");
  // The back also drops a carriage return. An all-blank value leaves b at npos and yields an empty
  // string.
  auto e = s.find_last_not_of(" \t\r");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// Reads one request; false when the connection holds none we can serve
// (then `error` is the status to answer, or 0 to just close).
bool read_request(int fd, HttpRequest& req, int& error) {
  error = 0;
  std::string data;
  char buf[16384];
  std::size_t head_end;
  // Bytes read past the blank line are the start of the body and are reused at the body step.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) {
      error = 400;
      return false;
    }
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // If the peer leaves or recv fails before a full head arrives, the connection is closed with
    // no answer because error stays 0.
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string_view head(data.data(), head_end);
  auto line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  auto sp1 = request_line.find(' ');
  // "GET /x HTTP/1.1" needs both spaces. Whatever follows the second space is ignored.
  auto sp2 = request_line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) {
    error = 400;
    return false;
  }
  req.method = std::string(request_line.substr(0, sp1));
  req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  // If the head holds only a request line, pos equals head.size() and no headers are parsed.
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    // Lines without a colon are skipped. When a name repeats, its last value wins.
    if (colon != std::string_view::npos) {
      req.headers[lower(std::string(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    pos = end + 2;
  }
  // Chunked bodies are never read, so any Transfer-Encoding header is refused with 411.
  if (req.headers.contains("transfer-encoding")) {
    error = 411;
    return false;
  }
  std::size_t length = 0;
  if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
    try {
      length = std::stoull(it->second);
    } catch (...) {
      error = 400;
      return false;
    }
  }
  if (length > kMaxBody) {
    error = 413;
    return false;
  }
  req.body = data.substr(head_end + 4);
  while (req.body.size() < length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  // Bytes beyond Content-Length are dropped, so the body is exactly length bytes long.
  req.body.resize(length);
  return true;
}

}  // namespace

bool HttpExchange::write_all(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a departed peer into a failed send instead of a SIGPIPE. Partial sends
    // loop until all data is written.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void HttpExchange::respond(const HttpResponse& r) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
  // Content-Length and Connection are appended after the handler's headers.
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (write_all(head)) write_all(r.body);
}

bool HttpExchange::start_stream(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  // There is no Content-Length here, so the stream ends only when the connection closes.
  head += "Connection: close\r\n\r\n";
  return write_all(head);
}

bool HttpExchange::send(std::string_view data) { return write_all(data); }

HttpServer::HttpServer(std::uint16_t port, HttpHandler handler) : handler_(std::move(handler)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  int one = 1;
  // SO_REUSEADDR lets a restarted host rebind a port that is still in TIME_WAIT.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 128) != 0) {
    throw std::runtime_error("bind 127.0.0.1: " + std::string(std::strerror(errno)));
  }
  socklen_t len = sizeof addr;
  // When port 0 was asked for, the kernel's choice is read back here for port().
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

HttpServer::~HttpServer() {
  // This closes only the listening socket; each accepted socket is closed by its own task.
  if (listen_fd_ >= 0) close(listen_fd_);
}

void HttpServer::serve() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Interrupted calls, aborted connections and descriptor exhaustion are retried. Any other
      // error ends serve().
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
      return;
    }
    // Each connection runs on a thread of the blocking pool, as the desktop
    // transport's requests do. A fresh thread per connection costs more
    // than the request: its exit hands its stack back with madvise and
    // munmap, and each of those interrupts every processor running this
    // process to flush its address cache.
    BlockingPool::global().spawn([this, fd] {
      HttpRequest req;
      HttpExchange exchange(fd);
      int error = 0;
      if (read_request(fd, req, error)) {
        try {
          handler_(req, exchange);
        } catch (const std::exception& e) {
          // An exception from the handler becomes a 500 whose body is the exception's message.
          exchange.respond({500, {{"Content-Type", "text/plain"}}, e.what()});
        }
      } else if (error != 0) {
        exchange.respond({error, {{"Content-Type", "text/plain"}}, reason(error)});
      }
      // Shutting down the write side first tells the client the answer is complete before close.
      shutdown(fd, SHUT_WR);
      close(fd);
    });
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is kept as is, and '+' is not turned into a space. For
    // example, "a%41%zz" gives "aA%zz".
    if (text[i] == '%' && i + 2 < text.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    auto eq = part.find('=');
    // The whole name before '=' must match, and the first match wins. A bare "key" gives "", the
    // same as an absent key. For example, "token=ab%20c&x" with key "token" gives "ab c".
    if (part.substr(0, eq) == key) return eq == std::string_view::npos ? "" : percent_decode(part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace ostramere::testing
