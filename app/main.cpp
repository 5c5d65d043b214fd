// The executable's entry: self-check modes, the band worker, or the desktop.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("Ostramere: the desktop window is not part of this build yet\n", stderr);
  return 0;
}
