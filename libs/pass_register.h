// The "PassRegister" script library: sets of numbers and texts a script marks as
// passed, each register bound to its own "PSR" file under the save folder. Every
// change is written at once; a register is read lazily, on its first use after its
// file name was given.
#pragma once

#include "common/main_system.h"

namespace passregister {

// Frees the previous table, if any, and makes an empty one. The main system gives
// the save folder (IZududPath) and the start-up file's SaveFolder (ITrov0Ini2); it
// must outlive the table. Without it no register has a path.
bool CreatePassRegister(IMainSystem* mainSystem);
// Frees every register; nothing is written.
void DestroyPassRegister();

// Gives the built-in library "PassRegister" its eight functions and dispatcher.
bool RegisterPassRegisterLibrary();

}  // namespace passregister
