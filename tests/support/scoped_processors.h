// Plans the work of a test as a machine with a given number of processors
// would, whatever machine runs it, and puts the machine's own count back
// when the scope ends. Tests that need parallel workers set it instead of
// taking the budget of the machine at hand (two processors give a budget of
// one, and then nothing runs apart).
#pragma once

#include <cstddef>

#include "core/base/thread_budget.h"

namespace ostramere::testing {

class ScopedProcessors {
 public:
  explicit ScopedProcessors(std::size_t processors) : old_(processor_count_override.exchange(processors)) {}
  ~ScopedProcessors() { processor_count_override.store(old_); }
  ScopedProcessors(const ScopedProcessors&) = delete;
  ScopedProcessors& operator=(const ScopedProcessors&) = delete;

 private:
  std::size_t old_;
};

}  // namespace ostramere::testing
