#include "app/shell/band_worker.h"

#include <cstdio>

namespace ostramere {

// MBTiles tiling is not part of this build yet: the worker fails the way a
// failing band does, so a parent reads a proper error line.
int run_band_worker_process(const std::string&) {
  std::fputs("E MBTiles tiling is not available in this build\n", stdout);
  std::fflush(stdout);
  return 1;
}

}  // namespace ostramere
