// The "VSFile" script library: one sequential binary "VSF" file at a time, written
// whole at Close or read whole at open, each value behind a one-byte type tag.
#pragma once

namespace vsfile {

// Frees the previous state, if any (writing a file still open for writing), and
// makes a closed one.
bool CreateVSFile();
// Closes (writing a file still open for writing) and frees the state.
void DestroyVSFile();

// Gives the built-in library "VSFile" its eleven functions and dispatcher.
bool RegisterVSFileLibrary();

}  // namespace vsfile
