// The "UZOFactory" script library, on the archive slots of the global factory.
#pragma once

namespace uzofactory {

// Gives the built-in library "UZOFactory" its nine functions and dispatcher.
bool RegisterUZOFactoryLibrary();

}  // namespace uzofactory
