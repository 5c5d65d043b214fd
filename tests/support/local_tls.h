// An https server on 127.0.0.1 for the whole test process, with a
// self-signed certificate for 127.0.0.1 made by openssl at first use. Fixed
// answers only; clients trust it through the certificate file.
#pragma once

#include <string>

#include "tests/harness/http_server.h"

namespace ostramere::testing {

class LocalTls {
 public:
  static LocalTls& instance();
  // "https://127.0.0.1:<port>"
  std::string url(const std::string& path) const;
  // The PEM file of the server's certificate.
  const std::string& certificate() const;
  void answer(const std::string& path, HttpResponse response);

 private:
  LocalTls();
  struct Impl;
  Impl* impl_;
};

}  // namespace ostramere::testing
