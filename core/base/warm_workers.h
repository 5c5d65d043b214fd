// A fixed set of threads, made once and kept for the program's life, that run
// short processor-bound work handed over by other threads. A burst of
// requests then starts no thread: the same few stacks and malloc arenas stay
// warm, while the threads that wait for the answers (one per request) do
// little more than block.
#pragma once

#include <cstddef>
#include <functional>

namespace ostramere {

class WarmWorkers {
 public:
  // `threads` workers (at least 1), started on the first `run`.
  explicit WarmWorkers(std::size_t threads);
  // Lets the workers finish their work and end.
  ~WarmWorkers();
  WarmWorkers(const WarmWorkers&) = delete;
  WarmWorkers& operator=(const WarmWorkers&) = delete;

  // Runs `work` on a worker and returns when it is done; an exception it
  // throws comes out here. Work is taken in the order it was handed over.
  // Called from a worker itself, it runs right there (no waiting on a set
  // that may be all busy with callers like it).
  void run(const std::function<void()>& work);

  std::size_t size() const;

 private:
  struct Impl;
  Impl* impl_;
};

// The process-wide set for vector tiles, as large as the automatic thread
// budget (`worker_budget_for(cpu_count(), 0)`).
WarmWorkers& tile_workers();

}  // namespace ostramere
