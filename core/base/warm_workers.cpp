#include "core/base/warm_workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/thread_budget.h"

namespace ostramere {

namespace {
thread_local const void* t_owner = nullptr;
}  // namespace

// One handed-over unit of work; it lives on the caller's stack, which waits
// on its own condition variable until a worker marks it done.
struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
  bool done = false;
  std::condition_variable finished;
};

struct WarmWorkers::Impl {
  std::size_t size;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job*> queue;
  std::vector<std::thread> threads;
  bool stopping = false;

  void worker() {
    t_owner = this;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return !queue.empty() || stopping; });
      if (queue.empty()) return;
      Job* job = queue.front();
      queue.pop_front();
      lock.unlock();
      std::exception_ptr failure;
      try {
        (*job->work)();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      job->failure = std::move(failure);
      job->done = true;
      job->finished.notify_one();
    }
  }
};

WarmWorkers::WarmWorkers(std::size_t threads) : impl_(new Impl{std::max<std::size_t>(threads, 1)}) {}

WarmWorkers::~WarmWorkers() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  for (auto& t : impl_->threads) t.join();
  delete impl_;
}

void WarmWorkers::run(const std::function<void()>& work) {
  if (t_owner == impl_) {
    work();
    return;
  }
  Job job{&work, nullptr};
  {
    std::unique_lock lock(impl_->mutex);
    if (impl_->threads.empty()) {
      impl_->threads.reserve(impl_->size);
      for (std::size_t i = 0; i < impl_->size; ++i) impl_->threads.emplace_back([impl = impl_] { impl->worker(); });
    }
    impl_->queue.push_back(&job);
    impl_->wake.notify_one();
    job.finished.wait(lock, [&] { return job.done; });
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

std::size_t WarmWorkers::size() const { return impl_->size; }

WarmWorkers& tile_workers() {
  // Never destroyed: callers on detached threads may still hand work over
  // while the program ends.
  static WarmWorkers* workers = new WarmWorkers(cpu_count());
  return *workers;
}

}  // namespace ostramere
