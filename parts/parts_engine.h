// The one parts engine: it owns the parts list, the input layers, the sound pool,
// the group table and the services the contents draw with, and runs the per-frame
// update the script calls. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "parts/gui_controller_stack.h"
#include "parts/parts.h"
#include "parts/parts_touch_mark.h"
#include "parts/parts_vibration.h"

namespace partsengine {

class CPartsList;

enum PartsEngineState : int32_t { kPartsEngineNormal = 1, kPartsEngineMotion = 3 };

class CPartsEngine {
 public:
  CPartsEngine() = default;
  ~CPartsEngine();
  CPartsEngine(const CPartsEngine&) = delete;
  CPartsEngine& operator=(const CPartsEngine&) = delete;

  // A new empty parts list, the services bound and one input layer pushed. A
  // service that cannot be had is said in a message box: false (the list stays).
  bool Init();
  void Reset();

  void Update(int32_t elapsedMs, bool messageSkip, bool messageWindowShown);
  // What the next Update writes to these parts' sprites, written now: a part set or
  // rebuilt between two updates (a GUI view's) is drawn in its place by any frame in
  // between. The show links are followed in the Normal state only, with the last
  // update's message-window flag. The next Update writes what it would have written
  // (a part written whole here, with nothing set on it since, is left as it stands).
  // Numbers without a part are skipped, none is made.
  void ShowPartsNow(std::span<const int32_t> numbers);
  // The same for a holder's parts when its mark is set (something was set on one of
  // them since its last show, or it is new to the list); the mark is cleared. A part
  // that reads another part or the message-window flag sets it again.
  void ShowTouchedPartsNow(PartsTouchMark& mark, std::span<const int32_t> numbers);
  // The holder's numbers leave its mark; for a holder that goes.
  void DropTouchMark(PartsTouchMark& mark, std::span<const int32_t> numbers);
  void UpdateMotionTime(int32_t stepMs, bool messageSkip);
  void BeginMotion();
  void EndMotion();
  bool IsMotion() const;
  void SeekEndMotion();
  PartsEngineState State() const { return state_; }
  // What the motion clocks advance by at each update in the Motion state, and the
  // factor of the screen vibration's clock while messages are skipped.
  int32_t MotionStep() const { return motionStep_; }
  bool MotionMessageSkip() const { return motionMessageSkip_; }
  int32_t SpeedupRate() const { return speedupRate_; }

  // The text in the VM's error dialog; dropped silently when there is none.
  static void ReportError(std::string_view text);

  // Null before Init.
  CPartsList* PartsList() { return list_; }
  GUIControllerStack& Controllers() { return controllers_; }
  PartsSoundPool& SoundPool() { return soundPool_; }
  FlatAnimationEngine& FlatEngine() { return flat_; }
  // Made with both flags set when missing.
  GroupSettings& GetGroupSettings(int32_t group);
  // Null when the group has no entry; never makes one.
  const GroupSettings* FindGroupSettings(int32_t group) const {
    const auto found = groups_.find(group);
    return found != groups_.end() ? found->second : nullptr;
  }
  int32_t ContentSpriteNumberBase() const { return contentSpriteNumberBase_; }
  int32_t ClickMissSoundNumber() const { return clickMissSoundNumber_; }
  // Kept here and given to every input layer on the stack.
  void SetClickMissSoundNumber(int32_t number) {
    clickMissSoundNumber_ = number;
    controllers_.SetClickMissSoundNumber(number);
  }

  // The CG name of the state's CG content (made so when it is of another kind);
  // empty for an invalid part or a state outside 0..3.
  std::string GetPartsCGName(int32_t part, int32_t state);

  // Motions that take the part by number (an invalid one is reported) or none.
  void AddMotionAlpha(int32_t part, int32_t begin, int32_t end, int32_t beginTime, int32_t endTime,
                      const std::string& curve);
  void AddMotionNumeralNumber(int32_t part, int32_t begin, int32_t end, int32_t beginTime,
                              int32_t endTime, const std::string& curve);
  void AddWholeMotionVibrationSize(int32_t xSize, int32_t ySize, int32_t beginTime,
                                   int32_t endTime) {
    vibration_.Add(xSize, ySize, beginTime, endTime);
  }
  void AddMotionSound(int32_t sound, int32_t time) { motionSounds_.Add(sound, time); }
  const ScreenVibration& Vibration() const { return vibration_; }

  // The parts state image "GES" (parts_state_image.cpp). False when a content
  // cannot save; the maker then holds a partial image.
  bool Save(fileimage::CFileImageMaker& maker);
  // The same, leaving out every part whose own show flag is off.
  bool SaveWithoutHideParts(fileimage::CFileImageMaker& maker);
  // The whole image is read into a scene of its own first, which takes the place
  // of the current one only when every field read and every check passed: on
  // false the engine is exactly as it was.
  bool Load(common::FileImageCursor& cursor);

 private:
  friend class PartsStateImage;
  PartsServices Services();
  void ClearGroups();
  // Every part by number, for the motion walks.
  template <typename Visit>
  void ForEachPart(Visit visit);
  void UpdateMotionState();

  PartsEngineState state_ = kPartsEngineNormal;
  int32_t clickMissSoundNumber_ = 0;
  int32_t speedupRate_ = 3;
  int32_t motionStep_ = 0;
  bool motionMessageSkip_ = false;
  // The last Update's: a part without a message-window link is shown either way.
  bool messageWindowShown_ = true;
  int32_t contentSpriteNumberBase_ = 8000;
  FlatAnimationEngine flat_;
  ISurfaceFactory* surfaceFactory_ = nullptr;  // borrowed: the factories live longer
  IGraph* graphics_ = nullptr;                 // counts nothing
  ICompressor* compression_ = nullptr;         // counted
  PartsSoundPool soundPool_;
  ScreenVibration vibration_;
  MotionSoundList motionSounds_{soundPool_};  // after the pool: its slots go first
  GroupTable groups_;
  CPartsList* list_ = nullptr;  // counted
  FlashEngine flash_;
  GUIControllerStack controllers_;
};

// Destroys the previous engine and makes a new one.
bool CreatePartsEngine();
void DestroyPartsEngine();
// Borrowed; null while none exists.
CPartsEngine* GetPartsEngine();

}  // namespace partsengine
