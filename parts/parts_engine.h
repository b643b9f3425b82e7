// The parts engine as the shell starts it. A stand-in: the parts list, contents
// and script library arrive with the parts engine itself.
#pragma once

namespace partsengine {

class CPartsEngine {
 public:
  // Creates the parts list and binds the engines it draws with.
  bool Init();
};

// Destroys the previous engine and makes a new one.
bool CreatePartsEngine();
void DestroyPartsEngine();
// Borrowed; null while none exists.
CPartsEngine* GetPartsEngine();

}  // namespace partsengine
