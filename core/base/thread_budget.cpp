#include "core/base/thread_budget.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>

namespace ostramere {

std::atomic<std::size_t> thread_cap{0};
std::atomic<std::size_t> processor_count_override{0};

std::size_t cpu_count() {
  if (const std::size_t n = processor_count_override.load(std::memory_order_relaxed)) return n;
  // Ask with a set large enough for big machines; a failing call still
  // leaves one processor to work on.
  for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    int rc = sched_getaffinity(0, size, set);
    if (rc == 0) {
      int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<std::size_t>(count) : 1;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;  // EINVAL: the kernel's mask is larger
  }
  return 1;
}

std::size_t worker_budget_for(std::size_t processors, std::size_t cap) {
  std::size_t automatic = processors < 2 ? 1 : processors <= 8 ? processors - 1 : processors - 2;
  return cap == 0 ? automatic : std::min(cap, automatic);
}

std::size_t worker_budget() {
  return worker_budget_for(cpu_count(), thread_cap.load(std::memory_order_relaxed));
}

}  // namespace ostramere
