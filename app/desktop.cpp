#include "app/desktop.h"

#include <cstdio>

namespace ostramere {

// The window is not part of this build yet.
int run_desktop(int, char**) {
  std::fputs("Ostramere: the desktop window is not part of this build yet\n", stderr);
  return 0;
}

}  // namespace ostramere
