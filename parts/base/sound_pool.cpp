/*
 * Hands out sound slots and plays them through sound-buffer numbers 1000 to 1255, the slot index
 * plus kBaseNumber. NewHandle takes a slot, Prepare and Play work on its buffer, and dropping the
 * handle leads through Delete to ReleaseSlot, which frees the slot or leaves it to a later Sweep.
 * states_ records which slots are held, and alive_ closes the table once Destroy has run.
 */
#include "parts/base/sound_pool.h"

#include "sound/sound_engine.h"

namespace partsengine {
namespace {

// Every call starts the engine if it can; its managers exist only after that.
class EngineOutput final : public IPartsSoundOutput {
 public:
  bool IsAvailable() override { return Manager() != nullptr; }
  bool Prepare(int32_t number, int32_t dataNumber) override {
    pirra::CPLOVSound* sounds = Manager();
    return sounds != nullptr && sounds->Prepare(number, dataNumber);
  }
  bool PrepareFromMemory(int32_t number, const uint8_t* bytes, int32_t size) override {
    pirra::CPLOVSound* sounds = Manager();
    return sounds != nullptr && sounds->PrepareFromMemory(number, bytes, size);
  }
  bool Play(int32_t number) override {
    pirra::CPLOVSound* sounds = Manager();
    return sounds != nullptr && sounds->Play(number);
  }
  bool Unprepare(int32_t number) override {
    pirra::CPLOVSound* sounds = Manager();
    return sounds != nullptr && sounds->Unprepare(number);
  }
  // Stop and IsPlaying ask the engine directly, without EnsureInitialized, so sweeping silent
  // slots does not start it.
  bool Stop(int32_t number) override {
    pirra::CPirraSoundEngine* engine = pirra::GetPirraSoundEngine();
    return engine != nullptr && engine->StopSound(number);
  }
  bool IsPlaying(int32_t number) override {
    pirra::CPirraSoundEngine* engine = pirra::GetPirraSoundEngine();
    return engine != nullptr && engine->IsSoundPlaying(number);
  }

 private:
  static pirra::CPLOVSound* Manager() {
    pirra::CPirraSoundEngine* engine = pirra::GetPirraSoundEngine();
    if (engine == nullptr || !engine->EnsureInitialized()) return nullptr;
    return engine->SoundManager();
  }
};

}  // namespace

IPartsSoundOutput& EngineSoundOutput() {
  static EngineOutput output;
  return output;
}

// ReleaseSlot reads the index from the handle, so it must come before the delete. The handle
// refers to its pool, which must still exist here.
void PartsSoundHandle::Delete(PartsSoundHandle* handle) {
  if (handle == nullptr) return;
  handle->pool.ReleaseSlot(*handle);
  delete handle;
}

PartsSoundPool::PartsSoundPool(IPartsSoundOutput& output) : output_(output) {}

PartsSoundPool::~PartsSoundPool() {
  Destroy();
}

PartsSoundHandlePtr PartsSoundPool::NewHandle() {
  // Sweeping first lets a slot whose sound has just ended be taken by this very call.
  Sweep();
  if (!alive_) return nullptr;
  for (int32_t i = 0; i < kSlotCount; ++i) {
    if (states_[i] != kFree) continue;
    states_[i] = kInUse;
    return PartsSoundHandlePtr(new PartsSoundHandle{i, *this});
  }
  return nullptr;
}

bool PartsSoundPool::Prepare(const PartsSoundHandle& handle, int32_t dataNumber) {
  return output_.IsAvailable() && output_.Prepare(kBaseNumber + handle.index, dataNumber);
}

bool PartsSoundPool::PrepareFromMemory(const PartsSoundHandle& handle, const uint8_t* bytes,
                                       int32_t size) {
  return output_.IsAvailable() &&
         output_.PrepareFromMemory(kBaseNumber + handle.index, bytes, size);
}

bool PartsSoundPool::Play(const PartsSoundHandle& handle) {
  return output_.IsAvailable() && output_.Play(kBaseNumber + handle.index);
}

void PartsSoundPool::ReleaseSlot(const PartsSoundHandle& handle) {
  if (!HasSlot(handle.index)) return;
  // Slot 5 still playing on buffer 1005 becomes kReleaseWhenStopped and stays unavailable to
  // NewHandle until a sweep finds it silent.
  if (output_.IsPlaying(kBaseNumber + handle.index)) {
    states_[handle.index] = kReleaseWhenStopped;
    return;
  }
  Free(handle.index);
}

bool PartsSoundPool::Sweep() {
  if (!alive_) return true;
  for (int32_t i = 0; i < kSlotCount; ++i) {
    // An unavailable engine or a vanished buffer answers "not playing" too.
    if (states_[i] == kReleaseWhenStopped && !output_.IsPlaying(kBaseNumber + i)) Free(i);
  }
  return true;
}

bool PartsSoundPool::UnprepareNumber(int32_t number) {
  return output_.IsAvailable() && output_.Unprepare(number);
}

void PartsSoundPool::Destroy() {
  // Has to run before alive_ turns false, because Sweep does nothing after that. Sounds still
  // playing are not stopped, and handles released later fail HasSlot and change nothing.
  Sweep();
  alive_ = false;
}

PartsSoundPool::SlotState PartsSoundPool::StateOf(int32_t index) const {
  return HasSlot(index) ? states_[index] : kFree;
}

// Stops the buffer before unpreparing it. Both results are ignored, so the slot becomes free even
// when the engine is unavailable.
void PartsSoundPool::Free(int32_t index) {
  output_.Stop(kBaseNumber + index);
  UnprepareNumber(kBaseNumber + index);
  states_[index] = kFree;
}

}  // namespace partsengine
