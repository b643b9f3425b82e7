// The "Math" library's entry point that the shell's start-up calls. The library
// itself (its functions and the random generator) arrives later.
#pragma once

namespace libs {

// Reseeds the library's random generator from the clock, once per start and reset.
void SetSeedByCurrentTime();

}  // namespace libs
