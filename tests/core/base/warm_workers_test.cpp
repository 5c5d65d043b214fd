#include "core/base/warm_workers.h"

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostramere {

// A burst of callers is served by the same few threads, none of them a
// caller's, and each caller gets its own work's outcome back.
TEST(WarmWorkers, BurstRunsOnTheSameFewThreadsAndEachCallerGetsItsOutcome) {
  WarmWorkers workers(3);
  std::mutex m;
  std::set<std::thread::id> ran_on, callers;
  std::vector<int> results(32, -1);
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
      const int slot = round * 16 + i;
      threads.emplace_back([&, slot] {
        {
          std::lock_guard lock(m);
          callers.insert(std::this_thread::get_id());
        }
        if (slot % 5 == 0) {
          EXPECT_THROW(workers.run([] { throw std::runtime_error("bad tile"); }), std::runtime_error);
          results[static_cast<std::size_t>(slot)] = slot;
          return;
        }
        workers.run([&] {
          std::lock_guard lock(m);
          ran_on.insert(std::this_thread::get_id());
          results[static_cast<std::size_t>(slot)] = slot;
        });
      });
    }
    for (auto& t : threads) t.join();
  }
  EXPECT_LE(ran_on.size(), 3u);
  for (const auto& id : ran_on) EXPECT_EQ(callers.count(id), 0u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], i);
}

// Work that hands more work to the same set runs it in place: with one
// worker, waiting for another would never end.
TEST(WarmWorkers, WorkFromAWorkerRunsInPlace) {
  WarmWorkers workers(1);
  std::thread::id outer, inner;
  workers.run([&] {
    outer = std::this_thread::get_id();
    workers.run([&] { inner = std::this_thread::get_id(); });
  });
  EXPECT_EQ(outer, inner);
  EXPECT_NE(outer, std::this_thread::get_id());
}

}  // namespace ostramere
