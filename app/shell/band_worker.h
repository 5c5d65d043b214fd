// One band of an MBTiles build, run as a worker process of the program
// ("--tile-band", or the small "ostramere-tile-band" built beside it, which
// starts without the desktop's libraries). The worker ignores SIGPIPE, dies
// with its parent, and writes its progress, phase-time and error lines ("P ",
// "L ", "E ") whole, so the parent never reads half a line.
#pragma once

#include <string>

namespace ostramere {

// Reads the band job file, renders the band and reports on standard output;
// answers the exit code: 0 done, 1 after a line beginning "E ".
int run_band_worker_process(const std::string& job_file);

}  // namespace ostramere
