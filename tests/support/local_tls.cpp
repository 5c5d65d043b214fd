/*
 * Runs a small HTTPS server on loopback for tests. The constructor makes a one-day self-signed
 * certificate with the openssl command, loads it into an OpenSSL server context, binds a port the
 * system chooses and starts a detached accept loop. Each connection gets its own detached thread
 * that reads one request head, looks up the path among the fixed answers and writes one response
 * before closing. The mutex guards the answers map, which answer writes while connection threads
 * read it.
 */
#include "tests/support/local_tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ostramere::testing {

struct LocalTls::Impl {
  std::mutex mutex;
  std::map<std::string, HttpResponse> answers;
  std::string certificate;
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  std::uint16_t port = 0;

  void serve_one(int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string data;
      char buf[4096];
      // Reads until the blank line that ends the headers, or 64 KiB at most; a request body is
      // never read.
      while (data.find("\r\n\r\n") == std::string::npos && data.size() < 65536) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      auto sp1 = data.find(' ');
      auto sp2 = data.find(' ', sp1 + 1);
      // The target is the text between the first two spaces, and the query is cut off before
      // lookup, so "/a?x=1" gets the answer set for "/a".
      std::string target = sp1 == std::string::npos ? "" : data.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string path = target.substr(0, target.find('?'));
      HttpResponse r{404, {}, "no such fixture"};
      {
        std::lock_guard lock(mutex);
        if (auto it = answers.find(path); it != answers.end()) r = it->second;
      }
      // The reason phrase is always "Status". Content-Length comes from the body, and Connection:
      // close matches the shutdown that follows.
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " Status\r\n";
      for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
      out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
      SSL_write(ssl, out.data(), static_cast<int>(out.size()));
      SSL_shutdown(ssl);
    }
    // Freed and closed whether or not the handshake succeeded.
    SSL_free(ssl);
    close(fd);
  }
};

LocalTls::LocalTls() : impl_(new Impl) {
  // The folder is named by process id, so test processes running at once do not share certificate
  // files.
  auto folder = std::filesystem::temp_directory_path() / ("ostramere-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string key = (folder / "key.pem").string();
  impl_->certificate = (folder / "cert.pem").string();
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" +
                              impl_->certificate + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_file(impl_->ctx, impl_->certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl_->ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the test certificate could not be loaded");
  }
  // The key is only needed to load the context; the certificate file stays for clients to trust.
  std::filesystem::remove(key);
  // A static copy lets the capture-free atexit lambda find the folder, which is removed at process
  // exit.
  static std::string made_folder = folder.string();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made_folder, ec);
  });
  impl_->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0 from the zeroed address, so the system picks one; getsockname below reads it
  // back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(impl_->listen_fd, 64) != 0) {
    throw std::runtime_error("bind 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->port = ntohs(addr.sin_port);
  std::thread([impl = impl_] {
    for (;;) {
      int fd = accept4(impl->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept is retried at once.
      if (fd < 0) continue;
      std::thread([impl, fd] { impl->serve_one(fd); }).detach();
    }
  }).detach();
}

LocalTls& LocalTls::instance() {
  // Allocated once and never deleted, so the detached threads always have a live Impl.
  static LocalTls* tls = new LocalTls();
  return *tls;
}

std::string LocalTls::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

const std::string& LocalTls::certificate() const { return impl_->certificate; }

void LocalTls::answer(const std::string& path, HttpResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->answers[path] = std::move(response);
}

}  // namespace ostramere::testing
