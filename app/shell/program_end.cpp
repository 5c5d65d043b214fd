#include "app/shell/program_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/ipc/ipc.h"
#include "core/base/blocking_pool.h"
#include "core/base/log.h"

namespace ostramere {

std::size_t wait_for_running_work(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The dispatcher threads first: what they deliver may still reach the
  // blocking pool, never the other way round. The tile workers need no wait:
  // each of their jobs has a caller waiting on one of these threads.
  const std::size_t delivering = dispatcher_pool().wait_quiet(deadline);
  return delivering + BlockingPool::global().wait_quiet(deadline);
}

int end_program(int exit_code, std::chrono::milliseconds limit) {
  const std::size_t running = wait_for_running_work(limit);
  if (running == 0) return exit_code;
  log::get("ostramere_lib::shell")
      ->warn("{} tasks still running {} ms after the end was asked for; leaving them unfinished", running,
             limit.count());
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace ostramere
