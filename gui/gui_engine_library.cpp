/*
 * Lets scripts reach the GUI manager: the handlers here read their arguments by position, pass
 * them to the manager or its message queue and put an answer into the result slot. They look the
 * manager up on every call and return true even when there is none, so its absence shows at most
 * in the answer, such as 0, -1 or false. At the end one list is expanded into a table of names and
 * a table of handlers; ResolveGUIEngineFunction turns a name into its position, and
 * DispatchGUIEngine takes a number to run a handler.
 */
#include "gui/gui_engine_library.h"

#include <iterator>

#include "gui/base/library_arguments.h"
#include "gui/controls/button_model.h"
#include "gui/controls/cgbox_model.h"
#include "gui/controls/checkbox_model.h"
#include "gui/controls/combobox_model.h"
#include "gui/controls/label_model.h"
#include "gui/controls/listbox_library.h"
#include "gui/controls/listbox_model.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/controls/textbox_model.h"
#include "gui/gui_engine.h"
#include "gui/gui_state_image.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll_library.h"

namespace guiengine {

namespace library {
namespace {

// The models as the library's list names them.
using Button = CGUIButtonModel;
using CGBox = CGUICGBoxModel;
using CheckBox = CGUICheckBoxModel;
using Label = CGUILabelModel;
using VScrollbar = CGUIVScrollbarModel;
using HScrollbar = CGUIHScrollbarModel;
using TextBox = CGUITextBoxModel;
using ListBox = CGUIListBoxModel;
using ComboBox = CGUIComboBoxModel;
using MultiTextBox = CGUIMultiTextBoxModel;

// The core functions. Without a manager each does nothing and answers its failure
// value.
bool Init(const HLLArgumentBlock&, uintptr_t* result) {
  if (CGUIEngine* engine = GetGUIEngine()) engine->Init();
  // The answer is 1 with or without a manager.
  PutInt(result, 1);
  return true;
}

bool Release(const HLLArgumentBlock& args, uintptr_t*) {
  if (CGUIEngine* engine = GetGUIEngine()) engine->Release(IntArg(args, 0));
  return true;
}

bool SetDelegateIndex(const HLLArgumentBlock& args, uintptr_t*) {
  if (CGUIEngine* engine = GetGUIEngine())
    engine->SetDelegateIndex(IntArg(args, 0), IntArg(args, 1));
  return true;
}

bool GetFreeGUINumber(const HLLArgumentBlock&, uintptr_t* result) {
  CGUIEngine* engine = GetGUIEngine();
  // 0 cannot be mistaken for a pool number, since those start at 100000000, and the manager
  // ignores it wherever a number is taken.
  PutInt(result, engine != nullptr ? engine->GetFreeGUINumber() : 0);
  return true;
}

bool Join(const HLLArgumentBlock& args, uintptr_t*) {
  if (CGUIEngine* engine = GetGUIEngine()) engine->Join(IntArg(args, 0));
  return true;
}

bool Leave(const HLLArgumentBlock& args, uintptr_t*) {
  if (CGUIEngine* engine = GetGUIEngine()) engine->Leave(IntArg(args, 0));
  return true;
}

bool UpdateModel(const HLLArgumentBlock&, uintptr_t*) {
  if (CGUIEngine* engine = GetGUIEngine()) engine->UpdateModel();
  return true;
}

bool UpdateView(const HLLArgumentBlock& args, uintptr_t*) {
  if (CGUIEngine* engine = GetGUIEngine()) engine->UpdateView(IntArg(args, 0));
  return true;
}

bool SetFocus(const HLLArgumentBlock& args, uintptr_t*) {
  if (CGUIEngine* engine = GetGUIEngine()) engine->SetFocus(IntArg(args, 0));
  return true;
}

bool IsFocus(const HLLArgumentBlock& args, uintptr_t* result) {
  CGUIEngine* engine = GetGUIEngine();
  // The test for a manager comes first, so IsFocus is never called on null.
  PutBool(result, engine != nullptr && engine->IsFocus(IntArg(args, 0)));
  return true;
}

bool GetDelegateIndex(const HLLArgumentBlock& args, uintptr_t* result) {
  CGUIEngine* engine = GetGUIEngine();
  // -1 is also what a number never given an index answers, so a script cannot tell the two cases
  // apart.
  PutInt(result, engine != nullptr ? engine->GetDelegateIndex(IntArg(args, 0)) : -1);
  return true;
}

// The message functions take the message's index first.
GUIMessageQueue* Queue() {
  // The queue is a member of the manager and goes away with it, so the pointer is fetched anew for
  // each call and must not be stored.
  CGUIEngine* engine = GetGUIEngine();
  return engine != nullptr ? &engine->Messages() : nullptr;
}

bool GetMessageCount(const HLLArgumentBlock&, uintptr_t* result) {
  GUIMessageQueue* queue = Queue();
  PutInt(result, queue != nullptr ? queue->Count() : 0);
  return true;
}

bool ReleaseMessage(const HLLArgumentBlock&, uintptr_t*) {
  // Empties the queue that the getters below read by index, so a script has to read its messages
  // before this call.
  if (GUIMessageQueue* queue = Queue()) queue->Release();
  return true;
}

// An int answer of the message (and variable) the arguments name; 0 without a manager.
template <int32_t (GUIMessageQueue::*Read)(int32_t) const>
bool MessageInt(const HLLArgumentBlock& args, uintptr_t* result) {
  // The getter to call is a template argument, so each handler below only names one:
  // GetMessageType with argument 2 ends in queue->Type(2). The index is passed on as given.
  GUIMessageQueue* queue = Queue();
  PutInt(result, queue != nullptr ? (queue->*Read)(IntArg(args, 0)) : 0);
  return true;
}
template <class T, T (GUIMessageQueue::*Read)(int32_t, int32_t) const>
T MessageVariable(const HLLArgumentBlock& args) {
  // Returns the value instead of storing it, because the caller must pick PutInt, PutFloat or
  // PutBool to suit the type. Without a manager T{} gives 0, 0.0 or false.
  GUIMessageQueue* queue = Queue();
  return queue != nullptr ? (queue->*Read)(IntArg(args, 0), IntArg(args, 1)) : T{};
}

bool GetMessageGUINumber(const HLLArgumentBlock& args, uintptr_t* result) {
  return MessageInt<&GUIMessageQueue::GUINumber>(args, result);
}
bool GetMessageDelegateIndex(const HLLArgumentBlock& args, uintptr_t* result) {
  return MessageInt<&GUIMessageQueue::DelegateIndex>(args, result);
}
bool GetMessageType(const HLLArgumentBlock& args, uintptr_t* result) {
  return MessageInt<&GUIMessageQueue::Type>(args, result);
}
bool GetMessageVariableCount(const HLLArgumentBlock& args, uintptr_t* result) {
  return MessageInt<&GUIMessageQueue::VariableCount>(args, result);
}
bool GetMessageVariableType(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, MessageVariable<int32_t, &GUIMessageQueue::VariableType>(args));
  return true;
}
bool GetMessageVariableInt(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, MessageVariable<int32_t, &GUIMessageQueue::VariableInt>(args));
  return true;
}
bool GetMessageVariableFloat(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, MessageVariable<float, &GUIMessageQueue::VariableFloat>(args));
  return true;
}
bool GetMessageVariableBool(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, MessageVariable<bool, &GUIMessageQueue::VariableBool>(args));
  return true;
}
// (message, variable, written string)
bool GetMessageVariableString(const HLLArgumentBlock& args, uintptr_t*) {
  IString* out = StringArg(args, 2);
  // With no string to write to there is nothing to answer, so the queue is not read.
  if (out == nullptr) return true;
  GUIMessageQueue* queue = Queue();
  // Set is called within the same expression, so the text behind c_str() is still alive while Set
  // reads it. Without a manager the script's string is set to empty and does not keep its old
  // text.
  out->Set(queue != nullptr ? queue->VariableString(IntArg(args, 0), IntArg(args, 1)).c_str() : "");
  return true;
}

// The GUI state image packed into a script int array. An array and a ref array both
// arrive as the array's own interface.
IVMArray* ImageArray(const HLLArgumentBlock& args) {
  // The word is taken as the interface pointer with no conversion or check, so the script
  // function's first argument has to be declared as an array.
  return reinterpret_cast<IVMArray*>(args.words[0]);
}

bool Save(const HLLArgumentBlock& args, uintptr_t* result) {
  CGUIEngine* engine = GetGUIEngine();
  // Without a manager the array is left untouched and the answer is false.
  PutBool(result, engine != nullptr && SaveGUIStateInto(*engine, ImageArray(args)));
  return true;
}

bool Load(const HLLArgumentBlock& args, uintptr_t* result) {
  CGUIEngine* engine = GetGUIEngine();
  PutBool(result, engine != nullptr && LoadGUIStateFrom(*engine, ImageArray(args)));
  return true;
}

// The names and the handlers come from the same list, included twice with a different row macro,
// so position i means the same function in both tables. A function is added in that list, and its
// handler must be declared above this point.
constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "gui/gui_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
// Stops the build when the list and the declared function count drift apart; the handler table has
// the same check.
static_assert(std::size(kFunctionNames) == kGUIEngineFunctionCount);

constexpr trov3vm::hll::Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "gui/gui_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kHandlers) == kGUIEngineFunctionCount);

}  // namespace
}  // namespace library

std::span<const char* const> GUIEngineFunctionNames() {
  // The span refers to a constant table with static lifetime, so callers may keep it.
  return library::kFunctionNames;
}

int32_t ResolveGUIEngineFunction(std::string_view name) {
  const auto names = GUIEngineFunctionNames();
  // Compares whole names, case included, and the first match wins.
  for (size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return static_cast<int32_t>(i);
  // A caller has to test for -1 before dispatching, since as the unsigned number DispatchGUIEngine
  // takes it would become 4294967295.
  return -1;
}

bool DispatchGUIEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // Unlike the table's own dispatcher, a call without arguments is refused.
  if (args == nullptr) return false;
  return trov3vm::hll::DispatchTable<library::kHandlers>(number, args, result);
}

}  // namespace guiengine
