/*
 * Checks how many worker threads are allowed: worker_budget_for derives it from a processor count
 * and a cap, and worker_budget reads the live count and thread_cap on each call.
 */
#include "core/base/thread_budget.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_processors.h"

namespace ostramere {
namespace {

TEST(ThreadBudget, AutomaticBudgetLeavesProcessorsFree) {
  struct Case {
    std::size_t processors, budget;
  };
  for (auto [n, budget] : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{8, 7}, Case{9, 7}, Case{10, 8},
                           Case{16, 14}, Case{64, 62}}) {
    // These cases keep one processor free up to 8 and two from 9 up, never giving less than 1: 8
    // gives 7, 9 gives 7, 64 gives 62.
    EXPECT_EQ(worker_budget_for(n, 0), budget) << n << " processors";
  }
}

TEST(ThreadBudget, CapLowersButNeverRaises) {
  EXPECT_EQ(worker_budget_for(8, 3), 3u);
  EXPECT_EQ(worker_budget_for(8, 20), 7u);
  EXPECT_EQ(worker_budget_for(8, 7), 7u);
  EXPECT_EQ(worker_budget_for(1, 5), 1u);
}

TEST(ThreadBudget, ReadsTheCapAtEveryCall) {
  const std::size_t automatic = worker_budget_for(cpu_count(), 0);
  ASSERT_GE(cpu_count(), 1u);
  thread_cap.store(1, std::memory_order_relaxed);
  EXPECT_EQ(worker_budget(), 1u);
  // Resetting the shared cap to 0, meaning no cap, leaves later tests with the automatic budget.
  thread_cap.store(0, std::memory_order_relaxed);
  EXPECT_EQ(worker_budget(), automatic);
  {
    testing::ScopedProcessors eight(8);
    EXPECT_EQ(cpu_count(), 8u);
    EXPECT_EQ(worker_budget(), 7u);
  }
  EXPECT_EQ(worker_budget(), automatic);
}

}  // namespace
}  // namespace ostramere
