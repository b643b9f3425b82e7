// The GUI engine as the shell builds it. A stand-in: controls and the script
// library arrive with the GUI engine itself.
#pragma once

namespace guiengine {

class CGUIEngine {};

// Destroys the previous engine and makes a new one.
bool CreateGUIEngine();
void DestroyGUIEngine();
// Borrowed; null while none exists.
CGUIEngine* GetGUIEngine();

}  // namespace guiengine
