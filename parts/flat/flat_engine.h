// Finds ".flat" documents for the parts engine: loose files under Data\Flat in
// debug mode, else the game's flat archive (its code name followed by "FLA.uzo").
// The archive factory is looked up on every call, never kept: the factory can be
// destroyed and made again while the engine lives.
#pragma once

#include <string>
#include <string_view>

#include "parts/flat/flat_data.h"

namespace partsengine {
inline namespace flatfiles {

class FlatAnimationEngine {
 public:
  // The archive factory must be there, and the debug mode and the folders come
  // from the main system; the game's flat archive is opened when it exists.
  bool Init();
  // What Init finds, given directly.
  void Configure(bool debug, std::string looseFolder);
  // One reference, the caller's; null when not found or not a document.
  CFlatData* Load(std::string_view name);
  bool Exists(std::string_view name);

 private:
  // Debug mode's loose file of `name`, whatever its extension.
  std::string LoosePath(std::string_view name) const;

  bool debug_ = false;
  std::string looseFolder_;
};

}  // namespace flatfiles
}  // namespace partsengine
