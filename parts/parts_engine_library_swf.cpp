// SWF movies held by a part state.
#include <string>

#include "parts/contents/flash_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// Movies and their bitmaps share one decompressor for the whole run.
IDecompressor* Decompressor() {
  // Created on the first call and then handed to each movie made here, so no single movie may free
  // it.
  static IDecompressor* decompressor = selk::CreateDecompressor();
  return decompressor;
}

// The factory that GetContentOfKind gets for a movie. Its signature is fixed by that use, so the
// projection is accepted but left unnamed and unused.
CSprite* MakeFlash(const SpriteHandleContext& context, const PartsProjection*) {
  CPartsEngine* engine = GetPartsEngine();
  // The movie needs the engine's sound pool, so without an engine none is made.
  if (engine == nullptr) return nullptr;
  return new CFlashSprite(context, engine->SoundPool(), swf::CurrentFlashEngine(), Decompressor());
}

// The state's content as a movie (a content of another kind replaced); null
// when the part or the state cannot be had. The state is the row's last
// argument.
CFlashSprite* StateFlash(const HLLArgumentBlock& args, int stateAt) {
  // Part makes a missing part, so even a query on an unused number can create the part and an
  // empty movie in it.
  CParts* part = Part(IntArg(args, 0));
  CSprite* content = part != nullptr
                         ? part->GetContentOfKind(IntArg(args, stateAt), kContentFlash, &MakeFlash)
                         : nullptr;
  // The downcast rests on kContentFlash content being a CFlashSprite, as MakeFlash builds it; a
  // null content stays null.
  return static_cast<CFlashSprite*>(content);
}

// The name is argument 1 and the state argument 2. The movie content is fetched before the name is
// tried, so a failed load has already replaced a content of another kind.
bool LoadFlash(const HLLArgumentBlock& args, uintptr_t* result, bool paused) {
  const std::string name = TextArg(args, 1);
  CFlashSprite* flash = StateFlash(args, 2);
  const bool loaded = flash != nullptr && flash->Load(name);
  // Pausing comes after Load so that it acts on the movie just loaded; after a failed load the
  // content is not paused.
  if (loaded && paused) flash->Pause();
  PutBool(result, loaded);
  return true;
}

}  // namespace

bool SetPartsFlash(const HLLArgumentBlock& args, uintptr_t* result) {
  return LoadFlash(args, result, false);
}

bool SetPartsFlashAndStop(const HLLArgumentBlock& args, uintptr_t* result) {
  return LoadFlash(args, result, true);
}

// No movie counts as ended, so a script that loops until the end does not wait forever on a part
// it cannot have.
bool IsPartsFlashEnd(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 1);
  PutBool(result, flash == nullptr || flash->IsEnded());
  return true;
}

// 0 when there is no movie, whereas GetPartsFlashEndFrame answers -1 in that case.
bool GetPartsFlashCurrentFrameNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 1);
  PutInt(result, flash != nullptr ? flash->FrameCounter() : 0);
  return true;
}

// True only when the movie was had and Rewind itself succeeded.
bool BackPartsFlashBeginFrame(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 1);
  PutBool(result, flash != nullptr && flash->Rewind());
  return true;
}

bool StepPartsFlashFinalFrame(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 1);
  PutBool(result, flash != nullptr && flash->StepToFinalFrame());
  return true;
}

// Four ints for the area come first, so the state is at 5. The result tells whether the movie
// could be had, not whether the area changed.
bool SetPartsFlashSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 5);
  if (flash != nullptr)
    flash->SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  PutBool(result, flash != nullptr);
  return true;
}

// Pairs with StartPartsFlash: Pause here, Resume there. Both report only that the movie was had,
// even if it was already in that condition.
bool StopPartsFlash(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 1);
  if (flash != nullptr) flash->Pause();
  PutBool(result, flash != nullptr);
  return true;
}

bool StartPartsFlash(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 1);
  if (flash != nullptr) flash->Resume();
  PutBool(result, flash != nullptr);
  return true;
}

// The frame is argument 1 and the state argument 2; the result is RequestFrame's own answer.
bool GoFramePartsFlash(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 2);
  PutBool(result, flash != nullptr && flash->RequestFrame(IntArg(args, 1)));
  return true;
}

// -1 keeps a movie that cannot be had apart from one with a frame count of 0.
bool GetPartsFlashEndFrame(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlashSprite* flash = StateFlash(args, 1);
  PutInt(result, flash != nullptr ? flash->FrameCount() : -1);
  return true;
}

// Asks the Flash engine by name and touches no part, so unlike the rows above it neither makes nor
// replaces a content.
bool ExistsFlashFile(const HLLArgumentBlock& args, uintptr_t* result) {
  swf::FlashEngine* engine = swf::CurrentFlashEngine();
  PutBool(result, engine != nullptr && engine->ExistsFlashFile(TextArg(args, 0)));
  return true;
}

}  // namespace partsengine::library
