// The parts engine's 256 sound slots. Parts, input layers, motions, flat
// animations and SWF movies each take a slot, prepare a sound into it and play
// it; a slot released while its sound plays is only marked, and a later sweep
// frees it once silent, so a sound never stops because its owner went away.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace partsengine {

// What the pool asks of the sound engine, by sound-buffer number. Every
// operation answers false while the engine is not available.
class IPartsSoundOutput {
 public:
  virtual ~IPartsSoundOutput() = default;
  // The engine's lazy start has succeeded.
  virtual bool IsAvailable() = 0;
  virtual bool Prepare(int32_t number, int32_t dataNumber) = 0;
  virtual bool PrepareFromMemory(int32_t number, const uint8_t* bytes, int32_t size) = 0;
  virtual bool Play(int32_t number) = 0;
  virtual bool Unprepare(int32_t number) = 0;
  virtual bool Stop(int32_t number) = 0;
  virtual bool IsPlaying(int32_t number) = 0;
};

// The process-wide sound engine (its sound manager), looked up on every call.
IPartsSoundOutput& EngineSoundOutput();

class PartsSoundPool;

// One taken slot. Owned by whoever took it; destroying it releases the slot.
struct PartsSoundHandle {
  int32_t index;
  PartsSoundPool& pool;

  // Releases the slot, then deletes the handle.
  static void Delete(PartsSoundHandle* handle);
};

struct PartsSoundHandleDeleter {
  void operator()(PartsSoundHandle* handle) const { PartsSoundHandle::Delete(handle); }
};
using PartsSoundHandlePtr = std::unique_ptr<PartsSoundHandle, PartsSoundHandleDeleter>;

class PartsSoundPool {
 public:
  static constexpr int32_t kBaseNumber = 1000;
  static constexpr int32_t kSlotCount = 256;

  // The output is borrowed and must outlive the pool.
  explicit PartsSoundPool(IPartsSoundOutput& output = EngineSoundOutput());
  ~PartsSoundPool();
  PartsSoundPool(const PartsSoundPool&) = delete;
  PartsSoundPool& operator=(const PartsSoundPool&) = delete;

  // Sweeps, then takes the lowest free slot; null when every slot is taken.
  PartsSoundHandlePtr NewHandle();
  bool Prepare(const PartsSoundHandle& handle, int32_t dataNumber);
  bool PrepareFromMemory(const PartsSoundHandle& handle, const uint8_t* bytes, int32_t size);
  bool Play(const PartsSoundHandle& handle);
  // An index outside the table does nothing.
  void ReleaseSlot(const PartsSoundHandle& handle);
  // Frees every marked slot whose sound no longer plays. Always true.
  bool Sweep();
  bool UnprepareNumber(int32_t number);
  // Sweeps, then drops the slot table: no slot is handed out afterwards.
  void Destroy();

  enum SlotState : int32_t { kFree = 0, kInUse = 1, kReleaseWhenStopped = 2 };
  // kFree for an index outside the table.
  SlotState StateOf(int32_t index) const;

 private:
  bool HasSlot(int32_t index) const { return alive_ && index >= 0 && index < kSlotCount; }
  void Free(int32_t index);

  IPartsSoundOutput& output_;
  std::array<SlotState, kSlotCount> states_{};
  bool alive_ = true;
};

}  // namespace partsengine
