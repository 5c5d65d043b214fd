// The pool of blocking worker threads: every asynchronous command's work and
// every custom-scheme request runs as one task here. The pool grows on
// demand, so long jobs, dialogs that wait for the user and tile requests
// never starve one another, and idle threads leave after a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ostramere {

class BlockingPool {
 public:
  // The process-wide pool.
  static BlockingPool& global();

  BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs the task on an idle thread, or a new one. A task that throws is
  // caught and logged; tasks report their own outcome.
  void spawn(std::function<void()> task);

  // Waits until no task is queued or running, or until the deadline; answers
  // how many still are (0: the pool is quiet). A task counts as running until
  // what it captured is destroyed, so after a quiet answer no task of this
  // pool holds anything. Never called from a task of the same pool.
  std::size_t wait_quiet(std::chrono::steady_clock::time_point deadline);

  std::size_t thread_count() const;
  std::size_t idle_count() const;

 private:
  struct Impl;
  Impl* impl_;
};

// True on a thread that exists to block: a worker of any blocking pool, or a
// thread inside a BlockingThreadScope. Work meant for the pool may run right
// there instead of waking another thread for it.
bool on_blocking_thread();

// Marks the current thread as one that exists to block, for the scope's life
// (a transport's own thread per connection, for example).
class BlockingThreadScope {
 public:
  BlockingThreadScope();
  ~BlockingThreadScope();
  BlockingThreadScope(const BlockingThreadScope&) = delete;
  BlockingThreadScope& operator=(const BlockingThreadScope&) = delete;

 private:
  bool was_;
};

// Runs a unit of work and turns an escaping exception into the runtime's
// description of the failure: "task {n} panicked with message \"...\"".
// Answers none when the work ended normally.
std::optional<std::string> run_catching(const std::function<void()>& work);

}  // namespace ostramere
