// Functions 59 to 69 and SetPartsFlatSurfaceArea: flat animations held by a part
// state.
#include "parts/parts_engine_library_internal.h"

#include <string>

#include "parts/contents/flat_sprite.h"

namespace partsengine::library {

bool CallFlat(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
bool CallFlatSurfaceArea(const trov3vm::HLLArgumentBlock& args, uintptr_t* result);
// The parts engine's flat files engine; null without an engine.
flatfiles::FlatAnimationEngine* FlatEngine();

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::TextArg;

namespace {

CSprite* MakeFlat(const SpriteHandleContext& context, const PartsProjection*) {
  CPartsEngine* engine = GetPartsEngine();
  if (engine == nullptr) return nullptr;
  return new CFlatSprite(context, FlatEngine(), &engine->SoundPool());
}

// The state's content as a flat animation (a content of another kind replaced);
// null when the part or the state cannot be had. The state is the row's last
// argument.
CFlatSprite* StateFlat(const HLLArgumentBlock& args, int stateAt) {
  CParts* part = Part(Int(args, 0));
  CSprite* content = part != nullptr
                         ? part->GetContentOfKind(Int(args, stateAt), kContentFlat, &MakeFlat)
                         : nullptr;
  return static_cast<CFlatSprite*>(content);
}

}  // namespace

bool CallFlat(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  switch (number) {
    case 59:    // SetPartsFlat(int part, string name, int state)
    case 64: {  // SetPartsFlatAndStop(int part, string name, int state)
      const std::string name = TextArg(&args, 1);
      CFlatSprite* flat = StateFlat(args, 2);
      const bool loaded = flat != nullptr && flat->LoadName(name);
      if (loaded && number == 64) flat->View().SetPaused(true);
      PutBool(result, loaded);
      return true;
    }
    case 60: {  // IsPartsFlatEnd(int part, int state)
      CFlatSprite* flat = StateFlat(args, 1);
      PutBool(result, flat == nullptr || flat->View().IsEnd());
      return true;
    }
    case 61: {  // GetPartsFlatCurrentFrameNumber(int part, int state)
      CFlatSprite* flat = StateFlat(args, 1);
      PutInt(result, flat != nullptr ? flat->View().GetCurrentFrame() : 0);
      return true;
    }
    case 62: {  // BackPartsFlatBeginFrame(int part, int state)
      CFlatSprite* flat = StateFlat(args, 1);
      if (flat != nullptr) flat->View().Restart();
      PutBool(result, flat != nullptr);
      return true;
    }
    case 63: {  // StepPartsFlatFinalFrame(int part, int state)
      CFlatSprite* flat = StateFlat(args, 1);
      const bool loaded = flat != nullptr && flat->View().Document() != nullptr;
      if (loaded) flat->View().GoFinalFrame();
      PutBool(result, loaded);
      return true;
    }
    case 65:    // StopPartsFlat(int part, int state)
    case 66: {  // StartPartsFlat(int part, int state)
      CFlatSprite* flat = StateFlat(args, 1);
      if (flat != nullptr) flat->View().SetPaused(number == 65);
      PutBool(result, flat != nullptr);
      return true;
    }
    case 67: {  // GoFramePartsFlat(int part, int frame, int state)
      CFlatSprite* flat = StateFlat(args, 2);
      PutBool(result, flat != nullptr && flat->View().GoFrame(Int(args, 1)));
      return true;
    }
    case 68: {  // GetPartsFlatEndFrame(int part, int state)
      CFlatSprite* flat = StateFlat(args, 1);
      PutInt(result, flat != nullptr ? flat->View().GetEndFrame() : -1);
      return true;
    }
    case 69: {  // ExistsFlatFile(string name)
      flatfiles::FlatAnimationEngine* engine = FlatEngine();
      PutBool(result, engine != nullptr && engine->Exists(TextArg(&args, 0)));
      return true;
    }
    default:
      return false;
  }
}

// SetPartsFlatSurfaceArea(int part, int x, int y, int width, int height, int state)
bool CallFlatSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlatSprite* flat = StateFlat(args, 5);
  if (flat != nullptr) flat->SetSurfaceArea(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
  PutBool(result, flat != nullptr);
  return true;
}

}  // namespace partsengine::library
