#include "app/desktop.h"

namespace ostramere {

// The window is not part of this build yet.
int run_desktop(int, char**) { return 0; }

}  // namespace ostramere
