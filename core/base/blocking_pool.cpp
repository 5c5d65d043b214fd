#include "core/base/blocking_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/base/log.h"

namespace ostramere {

namespace {
thread_local bool t_blocking_thread = false;
}  // namespace

bool on_blocking_thread() { return t_blocking_thread; }

BlockingThreadScope::BlockingThreadScope() : was_(t_blocking_thread) { t_blocking_thread = true; }
BlockingThreadScope::~BlockingThreadScope() { t_blocking_thread = was_; }

struct BlockingPool::Impl {
  std::size_t max_threads;
  std::chrono::milliseconds keep_alive;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable all_gone;
  std::condition_variable quiet;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t busy = 0;  // tasks queued or running
  bool stopping = false;

  void worker() {
    t_blocking_thread = true;
    std::unique_lock lock(mutex);
    while (true) {
      if (queue.empty()) {
        if (stopping) break;
        ++idle;
        bool woke = wake.wait_for(lock, keep_alive, [&] { return !queue.empty() || stopping; });
        --idle;
        if (!woke) break;  // idle long enough: leave
        continue;
      }
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        log::get("ostramere_lib")->error("a blocking task failed: {}", e.what());
      } catch (...) {
        log::get("ostramere_lib")->error("a blocking task failed");
      }
      // What the task captured goes before it counts as done, and outside
      // the lock: its destructors may be long, or spawn.
      task = nullptr;
      lock.lock();
      if (--busy == 0) quiet.notify_all();
    }
    --threads;
    if (threads == 0) all_gone.notify_all();
  }
};

BlockingPool& BlockingPool::global() {
  // Like a runtime's blocking pool: plenty of threads, idle ones leave after
  // ten seconds. Never destroyed, so detached workers outlive main safely.
  static BlockingPool* pool = new BlockingPool(512, std::chrono::seconds(10));
  return *pool;
}

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : impl_(new Impl{max_threads, keep_alive}) {}

BlockingPool::~BlockingPool() {
  {
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_all();
    impl_->all_gone.wait(lock, [&] { return impl_->threads == 0; });
  }
  delete impl_;
}

void BlockingPool::spawn(std::function<void()> task) {
  std::unique_lock lock(impl_->mutex);
  impl_->queue.push_back(std::move(task));
  ++impl_->busy;
  // Start a thread unless an idle one is free to take this task.
  if (impl_->idle >= impl_->queue.size() || impl_->threads >= impl_->max_threads) {
    // Woken after the lock is let go, so the worker does not wake only to
    // wait for it.
    lock.unlock();
    impl_->wake.notify_one();
    return;
  }
  ++impl_->threads;
  lock.unlock();
  std::thread([impl = impl_] { impl->worker(); }).detach();
}

std::size_t BlockingPool::wait_quiet(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(impl_->mutex);
  impl_->quiet.wait_until(lock, deadline, [&] { return impl_->busy == 0; });
  return impl_->busy;
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->threads;
}

std::size_t BlockingPool::idle_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->idle;
}

std::optional<std::string> run_catching(const std::function<void()>& work) {
  static std::atomic<std::uint64_t> next_task{1};
  const std::uint64_t id = next_task.fetch_add(1);
  try {
    work();
    return std::nullopt;
  } catch (const std::exception& e) {
    return "task " + std::to_string(id) + " panicked with message \"" + e.what() + "\"";
  } catch (...) {
    return "task " + std::to_string(id) + " panicked";
  }
}

}  // namespace ostramere
