// Functions 302 and 303: the GUI state image packed into a script int array.
#include "gui/gui_engine_library_internal.h"
#include "gui/gui_state_image.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace guiengine::library {

bool CallSave(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  CGUIEngine* engine = GetGUIEngine();
  // An array and a ref array both arrive as the array's own interface.
  auto* array = reinterpret_cast<IVMArray*>(args.words[0]);
  switch (number) {
    case 302:  // Save(ref array@int image)
      PutBool(result, engine != nullptr && SaveGUIStateInto(*engine, array));
      return true;
    case 303:  // Load(ref array@int image)
      PutBool(result, engine != nullptr && LoadGUIStateFrom(*engine, array));
      return true;
    default:
      return false;
  }
}

}  // namespace guiengine::library
