// Functions 0 to 8: start-up, the frame update, system numbers and the CG setters.
#include <string>

#include "parts/contents/cg_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::StringArg;

namespace {

// The state's CG content; null when the part or the state cannot be had.
CCGSprite* StateCG(int32_t part, int32_t state) {
  CParts* parts = Part(part);
  return parts != nullptr ? parts->GetCGSprite(state) : nullptr;
}

bool SetCG(const HLLArgumentBlock& args) {
  CParts* part = Part(Int(args, 0));
  const IString* name = StringArg(&args, 1);
  if (part == nullptr || name == nullptr) return false;
  const std::string text = name->Get();
  CCGSprite* cg = part->GetCGSprite(Int(args, 3));
  return cg != nullptr && cg->SetCG(text, Int(args, 2));
}

void GetCGName(const HLLArgumentBlock& args) {
  CParts* part = Part(Int(args, 0));
  IString* out = StringArg(&args, 1);
  if (part == nullptr || out == nullptr) return;
  const CCGSprite* cg = part->GetCGSprite(Int(args, 2));
  out->Set(cg != nullptr ? cg->CGName().c_str() : "");
}

bool SetCGSurfaceArea(const HLLArgumentBlock& args) {
  CCGSprite* cg = StateCG(Int(args, 0), Int(args, 5));
  if (cg == nullptr) return false;
  cg->SetSurfaceArea(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
  return true;
}

}  // namespace

bool CallEngine(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsEngine* engine = GetPartsEngine();
  CPartsList* list = List();
  switch (number) {
    case 0:  // Init()
      PutBool(result, engine != nullptr && engine->Init());
      return true;
    case 1:  // Update(int elapsed, bool skipping, bool message window shown)
      if (list != nullptr) engine->Update(Int(args, 0), Bool(args, 1), Bool(args, 2));
      return true;
    case 3:  // GetFreeSystemPartsNumber()
      PutInt(result, list != nullptr ? list->GetFreeSystemPartsNumber() : -1);
      return true;
    case 4:  // GetFreeSystemPartsNumberNotSaved()
      PutInt(result, list != nullptr ? list->GetFreeSystemPartsNumberNotSaved() : -1);
      return true;
    case 5:  // IsExistParts(int part)
      PutBool(result, list != nullptr && list->IsExistParts(Int(args, 0)));
      return true;
    case 6:  // SetPartsCG(int part, string name, int draw type, int state)
      PutBool(result, SetCG(args));
      return true;
    case 7:  // GetPartsCGName(int part, ref string name, int state)
      GetCGName(args);
      return true;
    case 8:  // SetPartsCGSurfaceArea(int part, int x, int y, int w, int h, int state)
      PutBool(result, SetCGSurfaceArea(args));
      return true;
    default:
      return false;
  }
}

}  // namespace partsengine::library
