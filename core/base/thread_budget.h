// How many threads the heavy work may use at once. It leaves processors free
// for the window and the system; the user may lower it, never raise it.
#pragma once

#include <atomic>
#include <cstddef>

namespace ostramere {

// The user's cap (0 = automatic). Written only by the thread-setting command,
// read afresh by every `worker_budget` call; relaxed, like any lone counter.
extern std::atomic<std::size_t> thread_cap;

// Processors the budget counts in place of the affinity mask, when not 0.
// Only tests set it, so work is planned as on a machine of that size
// whatever machine runs them.
extern std::atomic<std::size_t> processor_count_override;

// Processors this process may run on (its affinity mask), at least 1; the
// override when one is set.
std::size_t cpu_count();

// The budget for `processors` logical processors under `cap`: 1 below 2
// processors, n-1 up to 8, n-2 above; a non-zero cap lowers it, never raises it.
std::size_t worker_budget_for(std::size_t processors, std::size_t cap);

// The budget now: `worker_budget_for(cpu_count(), thread_cap)`.
std::size_t worker_budget();

}  // namespace ostramere
