// The desktop application: window, web view and command dispatcher.
#pragma once

namespace ostramere {

// Runs the desktop until its window closes; answers the process exit code
// (0 after a normal end).
int run_desktop(int argc, char** argv);

}  // namespace ostramere
