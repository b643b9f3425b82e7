// The VM test host, built into the sprite tests for the library tests that run
// assembled programs on the real VM.
#include "tests/vm/vm_host.cpp"  // NOLINT(bugprone-suspicious-include)
