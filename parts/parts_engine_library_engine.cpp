// Start-up, the frame update, system numbers and the CG setters.
#include <string>

#include "parts/contents/cg_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// The state's CG content; null when the part or the state cannot be had.
CCGSprite* StateCG(int32_t part, int32_t state) {
  CParts* parts = Part(part);
  return parts != nullptr ? parts->GetCGSprite(state) : nullptr;
}

}  // namespace

bool Init(const HLLArgumentBlock&, uintptr_t* result) {
  CPartsEngine* engine = GetPartsEngine();
  // A missing engine and a failed Init both give the script false; the call itself still counts as
  // handled.
  PutBool(result, engine != nullptr && engine->Init());
  return true;
}

bool Update(const HLLArgumentBlock& args, uintptr_t*) {
  // A list exists only inside an engine, so this one test also covers the unguarded GetPartsEngine
  // call below.
  if (List() != nullptr)
    GetPartsEngine()->Update(IntArg(args, 0), BoolArg(args, 1), BoolArg(args, 2));
  return true;
}

bool GetFreeSystemPartsNumber(const HLLArgumentBlock&, uintptr_t* result) {
  CPartsList* list = List();
  // Valid part numbers start at 1, so -1 cannot be mistaken for a free one.
  PutInt(result, list != nullptr ? list->GetFreeSystemPartsNumber() : -1);
  return true;
}

bool GetFreeSystemPartsNumberNotSaved(const HLLArgumentBlock&, uintptr_t* result) {
  CPartsList* list = List();
  PutInt(result, list != nullptr ? list->GetFreeSystemPartsNumberNotSaved() : -1);
  return true;
}

bool IsExistParts(const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsList* list = List();
  // Asks the list itself instead of fetching the part through Part, as a query needs only the
  // answer.
  PutBool(result, list != nullptr && list->IsExistParts(IntArg(args, 0)));
  return true;
}

bool SetPartsCG(const HLLArgumentBlock& args, uintptr_t* result) {
  CParts* part = Part(IntArg(args, 0));
  const IString* name = StringArg(args, 1);
  // Both are checked before GetCGSprite, which may replace the state's content: a missing name
  // must not cost the state what it shows.
  if (part == nullptr || name == nullptr) {
    PutBool(result, false);
    return true;
  }
  const std::string text = name->Get();
  CCGSprite* cg = part->GetCGSprite(IntArg(args, 3));
  PutBool(result, cg != nullptr && cg->SetCG(text, IntArg(args, 2)));
  return true;
}

bool GetPartsCGName(const HLLArgumentBlock& args, uintptr_t*) {
  CParts* part = Part(IntArg(args, 0));
  IString* out = StringArg(args, 1);
  // The answer goes into the script's string, not the result word. Without a part that string
  // keeps its old text; with a part but an invalid state it becomes empty.
  if (part == nullptr || out == nullptr) return true;
  const CCGSprite* cg = part->GetCGSprite(IntArg(args, 2));
  out->Set(cg != nullptr ? cg->CGName().c_str() : "");
  return true;
}

bool SetPartsCGSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  // Arguments 1 to 4 are the area, so the state is at 5.
  CCGSprite* cg = StateCG(IntArg(args, 0), IntArg(args, 5));
  if (cg != nullptr)
    cg->SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  PutBool(result, cg != nullptr);
  return true;
}

}  // namespace partsengine::library
