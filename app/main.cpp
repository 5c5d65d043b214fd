// The executable's entry: self-check modes, the band worker, or the desktop.
#include <cstdio>

#include "app/desktop.h"

int main(int argc, char** argv) {
  return ostramere::run_desktop(argc, argv);
}
