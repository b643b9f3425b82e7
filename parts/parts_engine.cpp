/*
 * Owns the parts list and what the parts share: group settings, sound pool, graphics interfaces,
 * controllers and motion state. Init must succeed before frames do useful work, and Reset takes
 * everything down again in an order that keeps holders from outliving what they point to. Update
 * then runs once a frame in one of two states: normal, or motion between BeginMotion and
 * EndMotion, where the step stored by UpdateMotionTime drives parts, vibration and sounds. One
 * global instance is created and destroyed through the free functions at the end.
 */
#include "parts/parts_engine.h"

#include <new>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/service_calls.h"
#include "parts/base/parts_host.h"
#include "parts/contents/cg_sprite.h"
#include "parts/message_texts.h"
#include "parts/parts_list.h"
#include "vm/exec/vm_interfaces.h"

namespace partsengine {
namespace {

namespace m = messages::parts;

CPartsEngine* g_partsEngine = nullptr;

}  // namespace

// Reset goes first because it still hands playing slots back to the pool that Destroy then ends.
CPartsEngine::~CPartsEngine() {
  Reset();
  soundPool_.Destroy();
}

// Hands out addresses of the members, not their values, so a list made before the graphics
// interfaces are acquired sees them once they are set. The engine must therefore stay at its
// address while a list or part holds these.
PartsServices CPartsEngine::Services() {
  return {&contentSpriteNumberBase_,
          &surfaceFactory_,
          &graphics_,
          &compression_,
          &groups_,
          &soundPool_,
          &flash_,
          &flat_,
          &controllers_};
}

void CPartsEngine::ClearGroups() {
  for (auto& entry : groups_) delete entry.second;
  groups_.clear();
}

void CPartsEngine::Reset() {
  // The controllers hold the list and the sound pool, so their pointers are cleared before the
  // list is released.
  controllers_.SetPointers(nullptr, nullptr, nullptr);
  controllers_.DestroyAll();
  if (list_ != nullptr) {
    CPartsList* list = list_;
    // Cleared before the release, so an engine method that tests list_ finds null while the list
    // is being taken down.
    list_ = nullptr;
    // Holders of marks follow the engine's list, not one that lives on elsewhere.
    list->DropTouchMarks();
    list->Release();
  }
  ClearGroups();
  motionSounds_.End();
  vibration_ = ScreenVibration();
  // Slots still playing are only marked; the next NewHandle sweeps them.
  for (int32_t i = 0; i < PartsSoundPool::kSlotCount; ++i) {
    if (soundPool_.StateOf(i) == PartsSoundPool::kInUse) {
      soundPool_.ReleaseSlot(PartsSoundHandle{i, soundPool_});
    }
  }
  if (compression_ != nullptr) compression_->Release();
  compression_ = nullptr;
  graphics_ = nullptr;
  surfaceFactory_ = nullptr;
  clickMissSoundNumber_ = 0;
  state_ = kPartsEngineNormal;
}

// A failed step returns at once and leaves what was already acquired in place; the next Reset,
// from another Init or the destructor, releases it.
bool CPartsEngine::Init() {
  if (!common::RecordServiceCall("partsengine::CPartsEngine::Init")) return false;
  Reset();
  list_ = new (std::nothrow) CPartsList(Services());
  if (list_ == nullptr) return false;
  const auto fail = [](const char* text) {
    common::ShowMessageBox("%s", text);
    return false;
  };
  if (!SurfaceFactory::Acquire(surfaceFactory_)) return fail(m::kSurfaceFactoryFailed);
  if (!AcquireGraphicsLibrary(graphics_)) return fail(m::kGraphicsLibraryFailed);
  compression_ = selk::CreateCompressor(-1);
  if (compression_ == nullptr) return fail(m::kCompressionLibraryFailed);
  if (!flash_.Init()) return fail(m::kFlashEngineFailed);
  if (!flat_.Init()) return fail(m::kFlatEngineFailed);
  controllers_.SetPointers(&contentSpriteNumberBase_, list_, &soundPool_);
  controllers_.PushController();
  return true;
}

void CPartsEngine::Update(int32_t elapsedMs, bool messageSkip, bool messageWindowShown) {
  if (list_ == nullptr) return;
  messageWindowShown_ = messageWindowShown;
  switch (state_) {
    case kPartsEngineNormal:
      list_->UpdateFrame(elapsedMs, messageSkip, messageWindowShown);
      break;
    case kPartsEngineMotion:
      // Motions write their values between the clocks and the content walk, so a frame shows the
      // values of its own step. Their time comes from motionStep_, not from elapsedMs.
      list_->AdvanceTimes(elapsedMs, messageSkip);
      UpdateMotionState();
      list_->UpdateContents(messageWindowShown);
      break;
  }
}

void CPartsEngine::ShowPartsNow(std::span<const int32_t> numbers) {
  if (list_ == nullptr) return;
  for (const int32_t number : numbers) {
    CParts* part = number > 0 ? list_->FindParts(number) : nullptr;
    if (part != nullptr) part->ShowNow(messageWindowShown_, state_ == kPartsEngineNormal);
  }
}

// The numbers are registered only on the first call, so the caller must pass the same set until
// DropTouchMark. An untouched mark costs a single test.
void CPartsEngine::ShowTouchedPartsNow(PartsTouchMark& mark, std::span<const int32_t> numbers) {
  if (!mark.touched || list_ == nullptr) return;
  if (!mark.registered) list_->AddTouchMark(&mark, numbers);
  // Cleared before the showing, so a touch made during it is kept for the next call.
  mark.touched = false;
  ShowPartsNow(numbers);
}

void CPartsEngine::DropTouchMark(PartsTouchMark& mark, std::span<const int32_t> numbers) {
  if (mark.registered && list_ != nullptr) list_->RemoveTouchMark(&mark, numbers);
  mark.registered = false;
  // Left touched, so the next ShowTouchedPartsNow registers the mark afresh and shows its parts.
  mark.touched = true;
}

// Only stores the step. It is not used up by Update, so a second frame without a new call here
// applies the same step again.
void CPartsEngine::UpdateMotionTime(int32_t stepMs, bool messageSkip) {
  motionStep_ = stepMs;
  motionMessageSkip_ = messageSkip;
}

template <typename Visit>
void CPartsEngine::ForEachPart(Visit visit) {
  // Walks a copy of the numbers and looks each one up again, so a visit may change the list.
  // Callers must have checked list_.
  std::vector<int32_t> numbers;
  list_->GetPartsNumbers(numbers);
  for (const int32_t number : numbers) {
    if (CParts* part = list_->GetParts(number)) visit(*part);
  }
}

void CPartsEngine::UpdateMotionState() {
  vibration_.Advance(motionStep_, motionMessageSkip_);
  // Declared before the reader that uses it, so it is destroyed after it; one reader serves all
  // parts of the step.
  const HeldDefinitions definitions;
  CurveReader curves(definitions.get());
  ForEachPart(
      [&](CParts& part) { part.Motion().Update(part, motionStep_, motionMessageSkip_, curves); });
  motionSounds_.Advance(motionStep_, motionMessageSkip_);
  motionSounds_.PlayDue();
}

void CPartsEngine::BeginMotion() {
  if (list_ == nullptr || state_ != kPartsEngineNormal) return;
  // A frame that comes before the first UpdateMotionTime then moves the motions by 0 ms.
  motionStep_ = 0;
  vibration_.Begin();
  ForEachPart([](CParts& part) { part.Motion().Begin(); });
  motionSounds_.Begin();
  state_ = kPartsEngineMotion;
}

void CPartsEngine::EndMotion() {
  if (state_ != kPartsEngineMotion) return;
  vibration_.End();
  if (list_ != nullptr) ForEachPart([](CParts& part) { part.Motion().End(part); });
  motionSounds_.End();
  motionStep_ = 0;
  state_ = kPartsEngineNormal;
}

// Turns false by itself once vibration, sounds and all parts have finished, although the state
// stays motion until EndMotion.
bool CPartsEngine::IsMotion() const {
  if (state_ != kPartsEngineMotion || list_ == nullptr) return false;
  if (vibration_.IsRunning() || motionSounds_.IsRunning()) return true;
  std::vector<int32_t> numbers;
  list_->GetPartsNumbers(numbers);
  for (const int32_t number : numbers) {
    if (CParts* part = list_->GetParts(number); part != nullptr && part->Motion().IsRunning()) {
      return true;
    }
  }
  return false;
}

// Takes each part to its own end time and the vibration to its own. The sounds are not advanced
// and the state is kept, so EndMotion is still needed.
void CPartsEngine::SeekEndMotion() {
  if (state_ != kPartsEngineMotion || list_ == nullptr) return;
  const HeldDefinitions definitions;
  CurveReader curves(definitions.get());
  ForEachPart(
      [&](CParts& part) { part.Motion().Update(part, part.Motion().EndTime(), false, curves); });
  motionSounds_.PlayDue();
  vibration_.Advance(vibration_.EndTime(), motionMessageSkip_);
}

void CPartsEngine::AddMotionAlpha(int32_t part, int32_t begin, int32_t end, int32_t beginTime,
                                  int32_t endTime, const std::string& curve) {
  CParts* p = list_ != nullptr ? list_->GetParts(part) : nullptr;
  if (p != nullptr) p->Motion().AddAlpha(begin, end, beginTime, endTime, curve);
}

void CPartsEngine::AddMotionNumeralNumber(int32_t part, int32_t begin, int32_t end,
                                          int32_t beginTime, int32_t endTime,
                                          const std::string& curve) {
  CParts* p = list_ != nullptr ? list_->GetParts(part) : nullptr;
  if (p != nullptr) p->Motion().AddNumeral(begin, end, beginTime, endTime, curve);
}

// A group asked for the first time gets an entry with both flags at 1. The map holds pointers, so
// the reference stays valid until ClearGroups, even when other groups are added.
GroupSettings& CPartsEngine::GetGroupSettings(int32_t group) {
  GroupSettings*& entry = groups_[group];
  if (entry == nullptr) entry = new GroupSettings();
  return *entry;
}

std::string CPartsEngine::GetPartsCGName(int32_t part, int32_t state) {
  CCGSprite* cg = list_ != nullptr ? list_->GetCGSprite(part, state) : nullptr;
  return cg != nullptr ? cg->CGName() : std::string();
}

void CPartsEngine::ReportError(std::string_view text) {
  auto* vm = QueryMainSystem<IVM>(common::kVMGuid);
  if (vm == nullptr) return;
  auto* box = static_cast<IErrorMsgBox*>(vm->QueryInterface(&trov3vm::kErrorMsgBoxGuid));
  if (box == nullptr) return;
  // Copied because a string_view need not end in a null character.
  box->Show(std::string(text).c_str());
}

// Destroys the previous engine first, so pointers got earlier from GetPartsEngine become invalid.
// Init is left to the caller.
bool CreatePartsEngine() {
  DestroyPartsEngine();
  g_partsEngine = new (std::nothrow) CPartsEngine();
  return g_partsEngine != nullptr;
}

void DestroyPartsEngine() {
  delete g_partsEngine;
  g_partsEngine = nullptr;
}

CPartsEngine* GetPartsEngine() {
  return g_partsEngine;
}

}  // namespace partsengine
