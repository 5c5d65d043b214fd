#include "core/gpkg/read_pool.h"

#include <algorithm>
#include <atomic>
#include <deque>

#include "core/base/thread_budget.h"

namespace ostramere {

namespace {

std::atomic<std::int64_t> g_cache_kib{ReadConnectionSettings{}.cache_kib};
std::atomic<std::int64_t> g_mmap_bytes{ReadConnectionSettings{}.mmap_bytes};

constexpr std::size_t kMaxReadConnections = 16;

}  // namespace

ReadConnectionSettings read_connection_settings() {
  return {g_cache_kib.load(std::memory_order_relaxed), g_mmap_bytes.load(std::memory_order_relaxed)};
}

void set_read_connection_settings(const ReadConnectionSettings& settings) {
  g_cache_kib.store(std::max<std::int64_t>(settings.cache_kib, 0), std::memory_order_relaxed);
  g_mmap_bytes.store(std::max<std::int64_t>(settings.mmap_bytes, 0), std::memory_order_relaxed);
}

Status tune_for_reading(const sqlite::Connection& conn, const ReadConnectionSettings& settings) {
  // A negative cache_size counts KiB; both values are our own numbers.
  return conn.exec("PRAGMA cache_size=" + std::to_string(-std::max<std::int64_t>(settings.cache_kib, 0)) +
                   "; PRAGMA mmap_size=" + std::to_string(std::max<std::int64_t>(settings.mmap_bytes, 0)));
}

std::size_t default_read_pool_size() { return std::clamp<std::size_t>(cpu_count(), 2, kMaxReadConnections); }

namespace {

// A reader waiting for a connection. A connection given back goes straight
// to the reader that has waited longest, on that reader's own condition
// variable: with one shared condition variable, 64 tile threads behind 8
// connections queued on its internal lock, and the reader served next was
// whichever woke first.
struct Waiter {
  std::condition_variable ready;
  std::unique_ptr<sqlite::Connection> conn;  // none: the place of a failed opening
  bool woken = false;
};

}  // namespace

struct ReadPool::Lease::State {
  Opener open;
  std::size_t max_connections = 0;
  std::mutex mutex;
  std::vector<std::unique_ptr<sqlite::Connection>> idle;
  std::size_t opened = 0;
  std::deque<Waiter*> waiting;

  // Under `mutex`. The waiter is signalled while the lock is held, so it
  // cannot leave (and destroy its condition variable) before the signal.
  void hand_over(std::unique_ptr<sqlite::Connection> conn) {
    if (waiting.empty()) {
      if (conn) idle.push_back(std::move(conn));
      else --opened;
      return;
    }
    Waiter* w = waiting.front();
    waiting.pop_front();
    w->conn = std::move(conn);
    w->woken = true;
    w->ready.notify_one();
  }
};

ReadPool::ReadPool(Opener open, std::size_t max_connections) : state_(std::make_shared<Lease::State>()) {
  state_->open = std::move(open);
  state_->max_connections = std::max<std::size_t>(max_connections, 1);
}

ReadPool::Lease::Lease(std::shared_ptr<State> state, std::unique_ptr<sqlite::Connection> conn)
    : state_(std::move(state)), conn_(std::move(conn)) {}

ReadPool::Lease::~Lease() {
  if (!state_ || !conn_) return;
  std::lock_guard lock(state_->mutex);
  state_->hand_over(std::move(conn_));
}

Result<ReadPool::Lease> ReadPool::acquire() const {
  if (!state_) return fail("GeoPackage connection poisoned");
  std::unique_lock lock(state_->mutex);
  if (!state_->idle.empty()) {
    auto conn = std::move(state_->idle.back());
    state_->idle.pop_back();
    return Lease(state_, std::move(conn));
  }
  if (state_->opened < state_->max_connections) {
    // Reserve the place, then open without the lock so the others go on.
    ++state_->opened;
  } else {
    Waiter w;
    state_->waiting.push_back(&w);
    w.ready.wait(lock, [&] { return w.woken; });
    if (w.conn) return Lease(state_, std::move(w.conn));
    // The place of a connection that failed to open: try it ourselves.
  }
  lock.unlock();
  auto conn = state_->open();
  if (!conn) {
    lock.lock();
    state_->hand_over(nullptr);
    return fail(std::move(conn).error());
  }
  return Lease(state_, std::make_unique<sqlite::Connection>(std::move(*conn)));
}

std::size_t ReadPool::opened() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->opened;
}

}  // namespace ostramere
