/*
 * Runs one plain HTTP server on a system-chosen port, created on the first call to instance and
 * served on a detached thread. Each request is logged under its path and then handed to the route
 * registered for that path, or answered 404. Routes and the log share one mutex, so tests can add
 * routes and read requests while connections are served. gzip_bytes makes gzip-framed fixture
 * bodies with zlib.
 */
#include "tests/support/local_web.h"

#include <zlib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ostramere::testing {

struct LocalWeb::Impl {
  mutable std::mutex mutex;
  std::map<std::string, HttpHandler> routes;
  std::map<std::string, std::vector<HttpRequest>> seen;
  HttpServer* server = nullptr;
};

LocalWeb::LocalWeb() : impl_(new Impl) {
  Impl* impl = impl_;
  // Never freed: connection threads may still be answering at the process end.
  impl->server = new HttpServer(0, [impl](const HttpRequest& req, HttpExchange& ex) {
    HttpHandler handler;
    {
      std::lock_guard lock(impl->mutex);
      impl->seen[req.path].push_back(req);
      auto it = impl->routes.find(req.path);
      if (it != impl->routes.end()) handler = it->second;
    }
    if (handler) {
      handler(req, ex);
    } else {
      ex.respond({404, {{"Content-Type", "text/plain"}}, "no such fixture"});
    }
  });
  std::thread([server = impl->server] { server->serve(); }).detach();
}

LocalWeb& LocalWeb::instance() {
  static LocalWeb* web = new LocalWeb();
  return *web;
}

std::string LocalWeb::base() const { return "http://127.0.0.1:" + std::to_string(impl_->server->port()); }

void LocalWeb::route(const std::string& path, HttpHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(handler);
}

void LocalWeb::answer(const std::string& path, HttpResponse response) {
  // The response is copied into the route and sent unchanged to every request.
  route(path, [response](const HttpRequest&, HttpExchange& ex) { ex.respond(response); });
}

std::vector<HttpRequest> LocalWeb::requests(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->seen.find(path);
  // Returns a copy, so the caller can read it while requests keep arriving.
  return it == impl_->seen.end() ? std::vector<HttpRequest>{} : it->second;
}

std::string gzip_bytes(const std::string& text) {
  z_stream zs{};
  // A window of 15 plus 16 selects the gzip wrapper instead of zlib's; 8 is the default memory
  // level.
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Sized from deflateBound with some slack so one Z_FINISH call writes the whole stream, then
  // trimmed to total_out.
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace ostramere::testing
