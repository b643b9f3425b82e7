// Functions 47 to 58: SWF movies held by a part state.
#include <string>

#include "parts/contents/flash_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

bool CallFlash(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::TextArg;

namespace {

// Movies and their bitmaps share one decompressor for the whole run.
IDecompressor* Decompressor() {
  static IDecompressor* decompressor = selk::CreateDecompressor();
  return decompressor;
}

CSprite* MakeFlash(const SpriteHandleContext& context, const PartsProjection*) {
  CPartsEngine* engine = GetPartsEngine();
  if (engine == nullptr) return nullptr;
  return new CFlashSprite(context, engine->SoundPool(), swf::CurrentFlashEngine(), Decompressor());
}

// The state's content as a movie (a content of another kind replaced); null
// when the part or the state cannot be had. The state is the row's last
// argument.
CFlashSprite* StateFlash(const HLLArgumentBlock& args, int stateAt) {
  CParts* part = Part(Int(args, 0));
  CSprite* content = part != nullptr
                         ? part->GetContentOfKind(Int(args, stateAt), kContentFlash, &MakeFlash)
                         : nullptr;
  return static_cast<CFlashSprite*>(content);
}

}  // namespace

bool CallFlash(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  switch (number) {
    case 47:    // SetPartsFlash(int part, string name, int state)
    case 53: {  // SetPartsFlashAndStop(int part, string name, int state)
      const std::string name = TextArg(&args, 1);
      CFlashSprite* flash = StateFlash(args, 2);
      const bool loaded = flash != nullptr && flash->Load(name);
      if (loaded && number == 53) flash->Pause();
      PutBool(result, loaded);
      return true;
    }
    case 48: {  // IsPartsFlashEnd(int part, int state)
      CFlashSprite* flash = StateFlash(args, 1);
      PutBool(result, flash == nullptr || flash->IsEnded());
      return true;
    }
    case 49: {  // GetPartsFlashCurrentFrameNumber(int part, int state)
      CFlashSprite* flash = StateFlash(args, 1);
      PutInt(result, flash != nullptr ? flash->FrameCounter() : 0);
      return true;
    }
    case 50: {  // BackPartsFlashBeginFrame(int part, int state)
      CFlashSprite* flash = StateFlash(args, 1);
      PutBool(result, flash != nullptr && flash->Rewind());
      return true;
    }
    case 51: {  // StepPartsFlashFinalFrame(int part, int state)
      CFlashSprite* flash = StateFlash(args, 1);
      PutBool(result, flash != nullptr && flash->StepToFinalFrame());
      return true;
    }
    case 52: {  // SetPartsFlashSurfaceArea(int part, int x, int y, int width, int
                // height, int state)
      CFlashSprite* flash = StateFlash(args, 5);
      if (flash != nullptr)
        flash->SetSurfaceArea(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
      PutBool(result, flash != nullptr);
      return true;
    }
    case 54:    // StopPartsFlash(int part, int state)
    case 55: {  // StartPartsFlash(int part, int state)
      CFlashSprite* flash = StateFlash(args, 1);
      if (flash != nullptr && number == 54) flash->Pause();
      if (flash != nullptr && number == 55) flash->Resume();
      PutBool(result, flash != nullptr);
      return true;
    }
    case 56: {  // GoFramePartsFlash(int part, int frame, int state)
      CFlashSprite* flash = StateFlash(args, 2);
      PutBool(result, flash != nullptr && flash->RequestFrame(Int(args, 1)));
      return true;
    }
    case 57: {  // GetPartsFlashEndFrame(int part, int state)
      CFlashSprite* flash = StateFlash(args, 1);
      PutInt(result, flash != nullptr ? flash->FrameCount() : -1);
      return true;
    }
    case 58: {  // ExistsFlashFile(string name)
      swf::FlashEngine* engine = swf::CurrentFlashEngine();
      PutBool(result, engine != nullptr && engine->ExistsFlashFile(TextArg(&args, 0)));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace partsengine::library
