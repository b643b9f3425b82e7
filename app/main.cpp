// zornarun [--headless] [--game DIR] [-D=... -H=... -P=...]: runs a game folder.
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "app/main_system.h"
#include "common/threads.h"
#include "platform/address_space.h"
#include "platform/end_deadline.h"
#include "platform/end_joins.h"
#include "platform/files/host_files.h"
#include "platform/gpu/driver_cache.h"
#include "platform/process/lazy_library.h"
#include "platform/window/window.h"

int main(int argc, char** argv) {
  // Before any thread starts: what it sets is read when threads make their heaps.
  platform::FitAddressSpaceLimit();
  // First: the game folder becomes the current folder.
  platform::RestartWithAbsoluteLibrarySearchPath(argv);
  platform::gpu::PrepareDriverShaderCache();
  // Only the program: a test that runs the process entry keeps its own handlers and
  // its own end.
  platform::CatchEndSignals();
  // So is the bound on the end's joins: a thread that the end cannot wait for is left,
  // and the process ends without it.
  platform::BoundEndJoins();
  // And the end is a deadline: whatever holds the game's main thread, the process ends
  // within its bound, its settings and every save under way whole.
  platform::WatchEndDeadline();
  platform::KeepVideoUntilExit();
  std::string executable = platform::HostExecutablePath();
  if (executable.empty() && argc > 0) {
    const std::string named = argv[0];
    const std::string current = platform::HostCurrentFolder();
    executable = named.empty() || named[0] == '/' ? named
                 : current.empty()                ? std::string()
                                                  : current + "/" + named;
  }
  // What a limit on the address space still lets fail past the start's own checks ends
  // the run with a line, not with an abort.
  int exitCode = trov0::kStartFailureExitCode;
  try {
    exitCode = trov0::RunProcess(executable, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("zornarun: out of memory\n", stderr);
  } catch (const std::system_error& error) {
    if (!common::IsNoThreadError(error)) throw;
    std::fputs("zornarun: no thread can be started\n", stderr);
  }
  platform::ExitProcess(exitCode);
}
