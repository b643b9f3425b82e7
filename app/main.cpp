// zornarun: runs a game folder.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // The shell (main system, VM, window) is not built yet.
  std::fprintf(stderr, "zornarun: this build cannot run a game yet\n");
  return 2;
}
