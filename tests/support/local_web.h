// Public map services and download sites, answered on 127.0.0.1 by one
// server that lives as long as the test process. Each test adds the paths it
// needs (under a prefix of its own) and reads back what was asked of them.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/http_server.h"

namespace ostramere::testing {

class LocalWeb {
 public:
  static LocalWeb& instance();
  // "http://127.0.0.1:<port>"
  std::string base() const;
  std::string url(const std::string& path) const { return base() + path; }
  // The handler of one path (the part before "?"); set again to replace it.
  void route(const std::string& path, HttpHandler handler);
  // A fixed answer for one path.
  void answer(const std::string& path, HttpResponse response);
  // The requests that reached a path, oldest first.
  std::vector<HttpRequest> requests(const std::string& path) const;

 private:
  LocalWeb();
  struct Impl;
  Impl* impl_;
};

// Gzip of a text (a real deflate stream with a gzip header).
std::string gzip_bytes(const std::string& text);

}  // namespace ostramere::testing
