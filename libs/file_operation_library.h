// The "FileOperation" script library: tests, copies, deletes and dates files,
// creates and deletes folders and lists a folder. It keeps no state. Every path is
// an engine name resolved by platform::Paths(): a name outside the game and save
// folders is refused (one log line) and the function answers false. Deletes remove
// the name asked for, never what a symbolic link there points to; writes go
// through a link only to a target inside those folders.
#pragma once

namespace libs {

// Gives the built-in library "FileOperation" its twelve functions and dispatcher.
bool RegisterFileOperationLibrary();

}  // namespace libs
