/*
 * Stores GUI messages in arrival order and answers the script's questions about them by index.
 * Post copies what it needs out of the model, so a queued message no longer depends on it. The
 * readers go through the two At lookups, which turn a bad index into null, and each reader then
 * maps null to its own neutral value.
 */
#include "gui/base/message_queue.h"

#include "gui/base/model.h"

namespace guiengine {

void GUIMessageQueue::Post(int32_t type, const IGUIModel* model,
                           std::initializer_list<int32_t> ints) {
  GUIMessage message;
  if (model != nullptr) {
    message.number = model->GetGUINumber();
    message.delegateIndex = model->GetDelegateIndex();
  }
  message.type = type;
  message.variables.reserve(ints.size());
  for (int32_t value : ints) {
    // Only intValue is filled in. The type stays kGUIVariableInt, so VariableFloat and
    // VariableBool read 0.0 and false from a posted variable, whatever its int.
    GUIMessageVariable variable;
    variable.intValue = value;
    message.variables.push_back(std::move(variable));
  }
  messages_.push_back(std::move(message));
}

const GUIMessage* GUIMessageQueue::At(int32_t i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return &messages_[static_cast<size_t>(i)];
}

const GUIMessageVariable* GUIMessageQueue::At(int32_t i, int32_t j) const {
  // A bad message index gives null here too, so callers need a single null test for both indexes.
  const GUIMessage* message = At(i);
  if (message == nullptr || j < 0 || static_cast<size_t>(j) >= message->variables.size())
    return nullptr;
  return &message->variables[static_cast<size_t>(j)];
}

int32_t GUIMessageQueue::GUINumber(int32_t i) const {
  const GUIMessage* message = At(i);
  return message != nullptr ? message->number : 0;
}

int32_t GUIMessageQueue::DelegateIndex(int32_t i) const {
  const GUIMessage* message = At(i);
  // 0 means no such message, while a message posted without a model answers -1.
  return message != nullptr ? message->delegateIndex : 0;
}

int32_t GUIMessageQueue::Type(int32_t i) const {
  const GUIMessage* message = At(i);
  return message != nullptr ? message->type : 0;
}

int32_t GUIMessageQueue::VariableCount(int32_t i) const {
  const GUIMessage* message = At(i);
  return message != nullptr ? static_cast<int32_t>(message->variables.size()) : 0;
}

int32_t GUIMessageQueue::VariableType(int32_t i, int32_t j) const {
  const GUIMessageVariable* variable = At(i, j);
  return variable != nullptr ? variable->type : 0;
}

int32_t GUIMessageQueue::VariableInt(int32_t i, int32_t j) const {
  const GUIMessageVariable* variable = At(i, j);
  return variable != nullptr ? variable->intValue : 0;
}

float GUIMessageQueue::VariableFloat(int32_t i, int32_t j) const {
  const GUIMessageVariable* variable = At(i, j);
  return variable != nullptr ? variable->floatValue : 0.0f;
}

bool GUIMessageQueue::VariableBool(int32_t i, int32_t j) const {
  const GUIMessageVariable* variable = At(i, j);
  return variable != nullptr && variable->boolValue;
}

const std::string& GUIMessageQueue::VariableString(int32_t i, int32_t j) const {
  // The message is looked up first because a null from At(i, j) does not tell which of the two
  // indexes was out of range.
  const GUIMessage* message = At(i);
  if (message == nullptr) return empty_;
  const GUIMessageVariable* variable = At(i, j);
  return variable != nullptr ? variable->text : message->text;
}

}  // namespace guiengine
