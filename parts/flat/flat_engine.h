// Finds ".flat" documents for the parts engine: loose files under Data\Flat in
// debug mode, else the game's flat archive (its code name followed by "FLA.uzo").
#pragma once

#include <string>
#include <string_view>

#include "formats/archive/uzo_factory.h"
#include "parts/flat/flat_data.h"

namespace partsengine {
// Its own inline namespace keeps the symbols apart from the engine's placeholder
// of the same name until the engine holds this one.
inline namespace flatfiles {

class FlatAnimationEngine {
 public:
  FlatAnimationEngine() = default;
  ~FlatAnimationEngine() { Release(); }
  FlatAnimationEngine(const FlatAnimationEngine&) = delete;
  FlatAnimationEngine& operator=(const FlatAnimationEngine&) = delete;

  // The archive factory, the debug mode and the folders from the main system.
  bool Init();
  // What Init finds, given directly; the factory gains a reference.
  void Configure(IUZOFactory* factory, bool debug, std::string looseFolder);
  // One reference, the caller's; null when not found or not a document.
  CFlatData* Load(std::string_view name);
  bool Exists(std::string_view name);

 private:
  void Release();
  // Debug mode's loose file of `name`, whatever its extension.
  std::string LoosePath(std::string_view name) const;

  IUZOFactory* factory_ = nullptr;  // counted
  bool debug_ = false;
  std::string looseFolder_;
};

}  // namespace flatfiles
}  // namespace partsengine
