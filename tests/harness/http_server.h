// A small HTTP/1.1 server for the test host: 127.0.0.1 only, each connection
// on a thread of the blocking pool, one request per connection (Connection:
// close), bodies with a Content-Length, and long-lived streams for
// server-sent events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ostramere::testing {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // before "?"
  std::string query;   // after "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// One exchange: answer once with respond(), or open a stream.
class HttpExchange {
 public:
  explicit HttpExchange(int fd) : fd_(fd) {}
  void respond(const HttpResponse& response);
  // Sends the status line and headers of an open-ended answer; then send()
  // writes pieces until it answers false (the peer left).
  bool start_stream(const std::vector<std::pair<std::string, std::string>>& headers);
  bool send(std::string_view data);

 private:
  bool write_all(std::string_view data);
  int fd_;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpExchange&)>;

class HttpServer {
 public:
  // Binds 127.0.0.1 on the port (0: any free port).
  HttpServer(std::uint16_t port, HttpHandler handler);
  ~HttpServer();
  std::uint16_t port() const { return port_; }
  // Accepts connections until the process ends.
  void serve();

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  HttpHandler handler_;
};

// "%41" and "+"-free percent-decoding of a query value.
std::string percent_decode(std::string_view text);
// The value of one query parameter, decoded; empty when absent.
std::string query_value(std::string_view query, std::string_view key);

}  // namespace ostramere::testing
