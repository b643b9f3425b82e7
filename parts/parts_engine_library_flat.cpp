// Flat animations held by a part state.
#include <string>

#include "parts/contents/flat_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// The factory GetContentOfKind calls for a flat content. The projection is not used; instead the
// content is given the engine's animation engine and sound pool, both members of the engine and
// not owned by the content.
CSprite* MakeFlat(const SpriteHandleContext& context, const PartsProjection*) {
  CPartsEngine* engine = GetPartsEngine();
  if (engine == nullptr) return nullptr;
  return new CFlatSprite(context, FlatEngine(), &engine->SoundPool());
}

// The state's content as a flat animation (a content of another kind replaced);
// null when the part or the state cannot be had. The state is the row's last
// argument.
CFlatSprite* StateFlat(const HLLArgumentBlock& args, int stateAt) {
  CParts* part = Part(IntArg(args, 0));
  // The queries below come through here too, so merely asking for a frame number turns a state of
  // another kind into an empty flat content.
  CSprite* content = part != nullptr
                         ? part->GetContentOfKind(IntArg(args, stateAt), kContentFlat, &MakeFlat)
                         : nullptr;
  return static_cast<CFlatSprite*>(content);
}

bool LoadFlat(const HLLArgumentBlock& args, uintptr_t* result, bool paused) {
  const std::string name = TextArg(args, 1);
  CFlatSprite* flat = StateFlat(args, 2);
  const bool loaded = flat != nullptr && flat->LoadName(name);
  // Pausing comes after the load so that it applies to the animation just loaded. After a failed
  // load the pause flag is left as it was, though the state is already a flat content.
  if (loaded && paused) flat->View().SetPaused(true);
  PutBool(result, loaded);
  return true;
}

bool PauseFlat(const HLLArgumentBlock& args, uintptr_t* result, bool paused) {
  CFlatSprite* flat = StateFlat(args, 1);
  if (flat != nullptr) flat->View().SetPaused(paused);
  PutBool(result, flat != nullptr);
  return true;
}

}  // namespace

bool SetPartsFlat(const HLLArgumentBlock& args, uintptr_t* result) {
  return LoadFlat(args, result, false);
}

bool SetPartsFlatAndStop(const HLLArgumentBlock& args, uintptr_t* result) {
  return LoadFlat(args, result, true);
}

bool IsPartsFlatEnd(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlatSprite* flat = StateFlat(args, 1);
  // A part or state that cannot be had counts as ended, so a script that waits for the end is not
  // held up by it.
  PutBool(result, flat == nullptr || flat->View().IsEnd());
  return true;
}

bool GetPartsFlatCurrentFrameNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlatSprite* flat = StateFlat(args, 1);
  // Here 0 stands for a missing content and can also be a real frame, whereas GetPartsFlatEndFrame
  // answers -1 in that case.
  PutInt(result, flat != nullptr ? flat->View().GetCurrentFrame() : 0);
  return true;
}

bool BackPartsFlatBeginFrame(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlatSprite* flat = StateFlat(args, 1);
  if (flat != nullptr) flat->View().Restart();
  PutBool(result, flat != nullptr);
  return true;
}

bool StepPartsFlatFinalFrame(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlatSprite* flat = StateFlat(args, 1);
  // StateFlat can return a content that was only just made and has no document. There is no final
  // frame to go to then, and the result is false.
  const bool loaded = flat != nullptr && flat->View().Document() != nullptr;
  if (loaded) flat->View().GoFinalFrame();
  PutBool(result, loaded);
  return true;
}

bool StopPartsFlat(const HLLArgumentBlock& args, uintptr_t* result) {
  // True pauses and false resumes; both rows share the layout of part, then state. The result says
  // only that the content was there, not that the pause state changed.
  return PauseFlat(args, result, true);
}

bool StartPartsFlat(const HLLArgumentBlock& args, uintptr_t* result) {
  return PauseFlat(args, result, false);
}

bool GoFramePartsFlat(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlatSprite* flat = StateFlat(args, 2);
  // The frame is at 1 and the state at 2. False means either no content or a frame that GoFrame
  // refused.
  PutBool(result, flat != nullptr && flat->View().GoFrame(IntArg(args, 1)));
  return true;
}

bool GetPartsFlatEndFrame(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlatSprite* flat = StateFlat(args, 1);
  PutInt(result, flat != nullptr ? flat->View().GetEndFrame() : -1);
  return true;
}

bool ExistsFlatFile(const HLLArgumentBlock& args, uintptr_t* result) {
  flatfiles::FlatAnimationEngine* engine = FlatEngine();
  // Needs neither a part nor a state, so asking about a file leaves all contents unchanged.
  PutBool(result, engine != nullptr && engine->Exists(TextArg(args, 0)));
  return true;
}

// The row without a dispatcher number: it is in kBoundHandlers only and is reached through
// DispatchPartsEngineBound.
bool SetPartsFlatSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  CFlatSprite* flat = StateFlat(args, 5);
  if (flat != nullptr)
    flat->SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  PutBool(result, flat != nullptr);
  return true;
}

}  // namespace partsengine::library
