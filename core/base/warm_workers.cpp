#include "core/base/warm_workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/thread_budget.h"

namespace ostramere {

namespace {
thread_local const void* t_owner = nullptr;

// One handed-over unit of work; it lives on the caller's stack, which waits
// on its own condition variable until a worker marks it done. Local to this
// file: the program's own jobs are another ostramere::Job, and two classes
// of one name let the linker give this one the other's destructor.
struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
  bool done = false;
  std::condition_variable finished;
};
}  // namespace

struct WarmWorkers::Impl {
  // A worker waits on its own condition variable for a job handed to it.
  struct Worker {
    std::condition_variable wake;
    Job* job = nullptr;
  };

  std::size_t size;
  std::mutex mutex;
  std::deque<Job*> queue;
  // The idle workers, the latest to fall idle last: it is handed the next
  // job, so under a light load one warm thread (its caches, its arena) does
  // all the work instead of each worker in turn.
  std::vector<Worker*> idle;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::thread> threads;
  bool stopping = false;

  void work(Worker& self) {
    t_owner = this;
    std::unique_lock lock(mutex);
    for (;;) {
      Job* job = nullptr;
      if (!queue.empty()) {
        job = queue.front();
        queue.pop_front();
      } else {
        if (stopping) return;
        idle.push_back(&self);
        self.wake.wait(lock, [&] { return self.job != nullptr || stopping; });
        if (self.job == nullptr) return;
        job = std::exchange(self.job, nullptr);
      }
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

  void start() {
    workers.reserve(size);
    threads.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
      Worker* worker = workers.emplace_back(std::make_unique<Worker>()).get();
      threads.emplace_back([this, worker] { work(*worker); });
    }
  }
};

WarmWorkers::WarmWorkers(std::size_t threads) : impl_(new Impl{std::max<std::size_t>(threads, 1)}) {}

WarmWorkers::~WarmWorkers() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (auto& worker : impl_->workers) worker->wake.notify_one();
  }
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
    if (impl_->threads.empty()) impl_->start();
    if (!impl_->idle.empty()) {
      Impl::Worker* worker = impl_->idle.back();
      impl_->idle.pop_back();
      worker->job = &job;
      worker->wake.notify_one();
    } else {
      impl_->queue.push_back(&job);
    }
    job.finished.wait(lock, [&] { return job.done; });
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

std::size_t WarmWorkers::size() const { return impl_->size; }

WarmWorkers& tile_workers() {
  // As many as the automatic thread budget: one processor stays free for
  // what runs beside the map (attribute pages, identify, the window), which
  // otherwise waits behind a burst of tiles. Never destroyed: callers on
  // detached threads may still hand work over while the program ends.
  static WarmWorkers* workers = new WarmWorkers(worker_budget_for(cpu_count(), 0));
  return *workers;
}

}  // namespace ostramere
