// The end of a program that serves commands (the desktop, the command
// harness, the test host). Once main returns, static objects go, and no
// thread may then still touch the program's state: the end waits, for a
// bounded time, for the commands and scheme requests still running.
#pragma once

#include <chrono>
#include <cstddef>

namespace ostramere {

// How long the end waits for work still running, such as a command in
// flight when the window closes.
inline constexpr std::chrono::milliseconds kEndWaitLimit{5000};

// Waits until the dispatcher threads and the blocking pool run nothing, or
// `limit` has passed; answers how many tasks still run (0: none). Called
// from no task of either pool.
std::size_t wait_for_running_work(std::chrono::milliseconds limit);

// Answers `exit_code` for main to return once no work runs. Work still
// running after `limit` is left unfinished: the end is logged, the standard
// streams flushed, and the process ends here with `exit_code` without the
// static destructors and exit handlers that work could race. What it leaves
// half-written is swept at the next start, as a killed run's is.
int end_program(int exit_code, std::chrono::milliseconds limit = kEndWaitLimit);

}  // namespace ostramere
