#include "core/base/blocking_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace ostramere {

using namespace std::chrono_literals;

template <class F>
bool eventually(F&& condition) {
  for (int i = 0; i < 400; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// Tasks that wait (for a dialog, a download) must not keep others waiting:
// the pool grows, then lets idle threads go.
TEST(BlockingPool, GrowsForWaitingTasksAndShrinksWhenIdle) {
  BlockingPool pool(64, 50ms);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0}, done{0};
  for (int i = 0; i < 6; ++i) {
    pool.spawn([&] {
      ++started;
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
      ++done;
    });
  }
  EXPECT_TRUE(eventually([&] { return started == 6; }));
  EXPECT_EQ(pool.thread_count(), 6u);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(eventually([&] { return done == 6; }));
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
}

// The program's end waits for the pool to be quiet before static objects
// go: a task counts until what it captured is destroyed, since those
// destructors may still reach the program's state.
TEST(BlockingPool, ATaskCountsUntilWhatItCapturedIsGone) {
  BlockingPool pool(4, 50ms);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> letting_go{false}, gone{false};
  struct Held {
    std::function<void()> on_destroy;
    ~Held() {
      if (on_destroy) on_destroy();
    }
  };
  auto held = std::make_shared<Held>();
  held->on_destroy = [&] {
    letting_go = true;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    gone = true;
  };
  pool.spawn([held = std::move(held)] {});
  EXPECT_TRUE(eventually([&] { return letting_go.load(); }));
  EXPECT_EQ(pool.wait_quiet(std::chrono::steady_clock::now()), 1u);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(pool.wait_quiet(std::chrono::steady_clock::now() + 1min), 0u);
  EXPECT_TRUE(gone);
}

TEST(BlockingPool, RunCatchingDescribesTheFailure) {
  EXPECT_FALSE(run_catching([] {}).has_value());
  auto failure = run_catching([] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("task ")) << *failure;
  EXPECT_TRUE(failure->ends_with(" panicked with message \"boom\"")) << *failure;
}

}  // namespace ostramere
