// The stack of input layers as far as the parts need it today: push, pop, count,
// destroy, and which layer holds which part numbers. Input handling arrives with
// the input layers themselves. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace partsengine {

class CPartsList;
class PartsSoundPool;

class CGUIController {
 public:
  std::set<int32_t> parts;  // numbers of the parts this layer holds
};

class GUIControllerStack {
 public:
  static constexpr int32_t kLimit = 10000;

  ~GUIControllerStack() { DestroyAll(); }

  // Borrowed; null clears.
  void SetPointers(const int32_t* spriteNumberBase, CPartsList* list, PartsSoundPool* pool) {
    spriteNumberBase_ = spriteNumberBase;
    list_ = list;
    pool_ = pool;
  }
  const int32_t* SpriteNumberBase() const { return spriteNumberBase_; }
  CPartsList* PartsList() const { return list_; }
  PartsSoundPool* SoundPool() const { return pool_; }
  // False at the limit.
  bool PushController();
  // Destroys the top layer; an emptied stack gets a fresh one at once.
  void PopController();
  void DestroyAll();
  int32_t Count() const { return static_cast<int32_t>(controllers_.size()); }

  // The number leaves every layer, then joins the top one (pushed when there is none).
  void RegisterPart(int32_t number);
  void UnregisterPart(int32_t number);
  const CGUIController* Top() const { return controllers_.empty() ? nullptr : controllers_.back(); }

 private:
  std::vector<CGUIController*> controllers_;
  const int32_t* spriteNumberBase_ = nullptr;
  CPartsList* list_ = nullptr;
  PartsSoundPool* pool_ = nullptr;
};

}  // namespace partsengine
