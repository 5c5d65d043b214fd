// The desktop application: logging, the file to open first, the state, the
// application context and the main window. Answers the process exit code.
#pragma once

namespace ostramere {

// Runs the desktop until its window closes; answers the process exit code
// (0 after a normal end).
int run_desktop(int argc, char** argv);

}  // namespace ostramere
