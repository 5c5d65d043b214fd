// The read connections of one GeoPackage: a small pool, so tiles, identify,
// attribute pages and single rows of one file run side by side instead of
// queueing behind one connection. Each connection is opened like the first
// (read-only, hardened, the GeoPackage functions registered) and is used by
// one thread at a time; the pool grows on demand up to its size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/error.h"
#include "core/sqlite/sqlite.h"

namespace ostramere {

// How a read connection holds pages: its own page cache and a memory map of
// the file. Both are per connection; the map costs address space, not
// memory, since every connection maps the same pages of the file.
struct ReadConnectionSettings {
  std::int64_t cache_kib = 16 * 1024;
  std::int64_t mmap_bytes = std::int64_t{256} * 1024 * 1024;
};

// The settings new read connections get (existing ones keep theirs).
ReadConnectionSettings read_connection_settings();
void set_read_connection_settings(const ReadConnectionSettings& settings);

// Applies the page cache and memory map of `settings` to a connection.
Status tune_for_reading(const sqlite::Connection& conn, const ReadConnectionSettings& settings);

// Connections of one pool: min(processors, 16), at least 2.
std::size_t default_read_pool_size();

class ReadPool {
 public:
  using Opener = std::function<Result<sqlite::Connection>()>;

  ReadPool() = default;
  // `open` makes one new connection; it runs outside the pool's lock.
  ReadPool(Opener open, std::size_t max_connections);

  // One connection for the holder alone, given back when the lease ends.
  class Lease {
   public:
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    sqlite::Connection& operator*() const { return *conn_; }
    sqlite::Connection* operator->() const { return conn_.get(); }

   private:
    friend class ReadPool;
    struct State;
    Lease(std::shared_ptr<State> state, std::unique_ptr<sqlite::Connection> conn);
    std::shared_ptr<State> state_;
    std::unique_ptr<sqlite::Connection> conn_;
  };

  // An idle connection, a new one while the pool is below its size, or the
  // next one given back. The error of opening a connection comes back as it
  // is; a pool never configured answers "GeoPackage connection poisoned".
  Result<Lease> acquire() const;

  // Connections opened so far (idle or leased).
  std::size_t opened() const;

 private:
  std::shared_ptr<Lease::State> state_;
};

}  // namespace ostramere
