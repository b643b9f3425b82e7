// The queue of GUI messages: the views append one message per input event of their
// parts, the script reads them by index and clears them all at once. Nothing else
// removes a message, so the queue grows until ReleaseMessage. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace guiengine {

class IGUIModel;

// ORDER: the message type codes the script reads.
enum GUIMessageType : int32_t {
  kMsgCursorIn = 1,
  kMsgCursorMove = 2,
  kMsgCursorOut = 3,
  kMsgWheel = 4,
  kMsgClick = 5,
  kMsgCursorOn = 6,
  kMsgKeyDown = 7,
  kMsgKeyHold = 8,
  kMsgKeyRepeat = 9,
  kMsgKeyUp = 10,
  kMsgDragBegin = 11,
  kMsgDrag = 12,
  kMsgDragEnd = 13,
  kMsgDragEnter = 14,
  kMsgDrop = 15,
  kMsgDragLeave = 16,
  kMsgFocusGot = 17,
  kMsgFocusLost = 18,
  kMsgScrollPosition = 19,
  kMsgRealised = 20,
  kMsgSelectChanged = 21,
  kMsgCheckToggled = 22,
};

inline constexpr int32_t kGUIVariableInt = 1;

struct GUIMessageVariable {
  int32_t type = kGUIVariableInt;
  int32_t intValue = 0;
  float floatValue = 0;
  bool boolValue = false;
  std::string text;
};

struct GUIMessage {
  int32_t number = 0;          // 0 without a model
  int32_t delegateIndex = -1;  // -1 without a model
  int32_t type = 0;
  std::vector<GUIMessageVariable> variables;
  std::string text;  // always empty; what an out-of-range variable reads
};

class GUIMessageQueue {
 public:
  // Number and delegate index are read from the model now, so a later
  // SetDelegateIndex leaves queued messages alone. The ints become int variables.
  void Post(int32_t type, const IGUIModel* model, std::initializer_list<int32_t> ints = {});
  void Release() { messages_.clear(); }

  int32_t Count() const { return static_cast<int32_t>(messages_.size()); }
  const std::vector<GUIMessage>& Messages() const { return messages_; }

  // Out-of-range indexes (negative or past the end) answer 0, 0.0, false.
  int32_t GUINumber(int32_t i) const;
  int32_t DelegateIndex(int32_t i) const;
  int32_t Type(int32_t i) const;
  int32_t VariableCount(int32_t i) const;
  int32_t VariableType(int32_t i, int32_t j) const;
  int32_t VariableInt(int32_t i, int32_t j) const;
  float VariableFloat(int32_t i, int32_t j) const;
  bool VariableBool(int32_t i, int32_t j) const;
  // The queue's empty text for a message out of range, the message's own text for a
  // variable out of range.
  const std::string& VariableString(int32_t i, int32_t j) const;

 private:
  const GUIMessage* At(int32_t i) const;
  const GUIMessageVariable* At(int32_t i, int32_t j) const;

  std::vector<GUIMessage> messages_;
  std::string empty_;
};

// The posting form the views use; nothing without a queue.
inline void PostGUIMessage(GUIMessageQueue* queue, int32_t type, const IGUIModel* model,
                           std::initializer_list<int32_t> ints = {}) {
  if (queue != nullptr) queue->Post(type, model, ints);
}

}  // namespace guiengine
