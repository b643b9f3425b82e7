// Part life and the fields of the part record; scale, rotation, clipping, hit tests
// and thumbnails.
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// Writes nothing unless all three variables are there.
void PutColor(const HLLArgumentBlock& args, const RGB& color) {
  // All three references are checked before the first write, so a script never ends up with a
  // colour of which only some channels are new.
  if (RefArg(args, 1) == nullptr || RefArg(args, 2) == nullptr || RefArg(args, 3) == nullptr) {
    return;
  }
  // Argument 0 is the part number, so red, green and blue go to 1, 2 and 3, the same places the
  // colour setters read them from.
  WriteRef(args, 1, color.r);
  WriteRef(args, 2, color.g);
  WriteRef(args, 3, color.b);
}

// The group's flags live in the engine; the table is made by Init.
GroupSettings* Group(int32_t group) {
  // A non-null List() means that GetPartsEngine() gave an engine, which is why the second call is
  // dereferenced without its own check. The pointer leads to the engine's own entry, so a write
  // through it changes the group itself.
  return List() != nullptr ? &GetPartsEngine()->GetGroupSettings(group) : nullptr;
}

// A setter without a result on the part of argument 0 (made when missing); nothing
// when the part cannot be had.
template <typename Set>
bool SetOnPart(const HLLArgumentBlock& args, Set set) {
  // The callback receives argument 1 already read as an int. A row with more arguments, or with a
  // float, captures `args` and reads them itself.
  if (CParts* p = Part(IntArg(args, 0))) set(*p, IntArg(args, 1));
  return true;
}

// A getter on the part of argument 0: `otherwise` when the part cannot be had.
template <typename Get>
bool GetIntOfPart(const HLLArgumentBlock& args, uintptr_t* result, int32_t otherwise, Get get) {
  // Because the lookup is Part, a getter on an unused number makes that part and then answers from
  // the new part; `otherwise` is left for a missing list or a number the list refuses.
  CParts* p = Part(IntArg(args, 0));
  // Argument 1 is passed along for getters that work on a state; those that describe the whole
  // part ignore it.
  PutInt(result, p != nullptr ? get(*p, IntArg(args, 1)) : otherwise);
  return true;
}

// The bool twin of GetIntOfPart. It needs no fallback value: && stops at a null part, so the
// answer is false and `get` is not called.
template <typename Get>
bool GetBoolOfPart(const HLLArgumentBlock& args, uintptr_t* result, Get get) {
  CParts* p = Part(IntArg(args, 0));
  PutBool(result, p != nullptr && get(*p, IntArg(args, 1)));
  return true;
}

}  // namespace

// Goes to the list and not through Part, which would make a missing part just to release it.
bool ReleaseParts(const HLLArgumentBlock& args, uintptr_t*) {
  // Any number, silently.
  if (CPartsList* list = List()) list->ReleaseParts(IntArg(args, 0));
  return true;
}

// Pointers to parts taken from Part should not be kept across this call; the rows here look the
// part up again by number each time.
bool ReleaseAllParts(const HLLArgumentBlock&, uintptr_t*) {
  if (CPartsList* list = List()) list->ReleaseAllParts();
  return true;
}

// Which parts stay is decided by the list; this row only picks the call.
bool ReleaseAllPartsWithoutSystem(const HLLArgumentBlock&, uintptr_t*) {
  if (CPartsList* list = List()) list->ReleaseAllPartsWithoutSystem();
  return true;
}

// SetOnPart delivers x from argument 1, and y is read here from argument 2, hence the capture of
// `args`.
bool SetPos(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [&](CParts& p, int32_t x) { p.SetPos(x, IntArg(args, 2)); });
}

bool SetZ(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t z) { p.SetZ(z); });
}

// Any nonzero value shows the part: 1, 2 and -1 all become true.
bool SetShow(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t show) { p.SetShow(show != 0); });
}

// The value is passed on as the script gave it; no range is applied in this row.
bool SetAlpha(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t alpha) { p.SetAlpha(alpha); });
}

bool SetPartsDrawFilter(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t filter) { p.SetDrawFilter(filter); });
}

// Red arrives through SetOnPart, green and blue are read from 2 and 3. GetAddColor writes back to
// the same three positions.
bool SetAddColor(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(
      args, [&](CParts& p, int32_t r) { p.SetAddColor(r, IntArg(args, 2), IntArg(args, 3)); });
}

bool SetMultiplyColor(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(
      args, [&](CParts& p, int32_t r) { p.SetMultiplyColor(r, IntArg(args, 2), IntArg(args, 3)); });
}

// Taken as an int and compared with 0, so any nonzero number counts as true.
bool SetPassCursor(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t pass) { p.SetPassCursor(pass != 0); });
}

bool SetClickable(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t clickable) { p.SetClickable(clickable != 0); });
}

// Passed on unchanged as an int; GetPartsSpeedupRateByMessageSkip reads back the same field.
bool SetSpeedupRateByMessageSkip(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t rate) { p.SetSpeedupRate(rate); });
}

// The script gives the flag before the state, while SetRestartFlag takes the state first. With the
// arguments 7, 1, 2 the flag is turned on for state 2 of part 7.
bool SetResetTimerByChangeInputStatus(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(
      args, [&](CParts& p, int32_t restart) { p.SetRestartFlag(IntArg(args, 2), restart != 0); });
}

// 0 is both a possible position and the answer when no part can be had, so a script cannot tell
// the two apart from the result.
bool GetPartsX(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0, [](CParts& p, int32_t) { return p.GetX(); });
}

bool GetPartsY(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0, [](CParts& p, int32_t) { return p.GetY(); });
}

bool GetPartsZ(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0, [](CParts& p, int32_t) { return p.GetZ(); });
}

// False means hidden or not to be had.
bool GetPartsShow(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetBoolOfPart(args, result, [](CParts& p, int32_t) { return p.GetShow(); });
}

bool GetPartsAlpha(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0, [](CParts& p, int32_t) { return p.GetAlpha(); });
}

// The colour leaves through the reference arguments, so there is no result word to write. When the
// part cannot be had the script's variables keep their values.
bool GetAddColor(const HLLArgumentBlock& args, uintptr_t*) {
  if (CParts* p = Part(IntArg(args, 0))) PutColor(args, p->GetAddColor());
  return true;
}

bool GetMultiplyColor(const HLLArgumentBlock& args, uintptr_t*) {
  if (CParts* p = Part(IntArg(args, 0))) PutColor(args, p->GetMultiplyColor());
  return true;
}

bool GetPartsPassCursor(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetBoolOfPart(args, result, [](CParts& p, int32_t) { return p.GetPassCursor(); });
}

bool GetPartsClickable(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetBoolOfPart(args, result, [](CParts& p, int32_t) { return p.GetClickable(); });
}

bool GetPartsSpeedupRateByMessageSkip(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0, [](CParts& p, int32_t) { return p.GetSpeedupRate(); });
}

// Here the state is argument 1, whereas the setter has it at 2 behind the flag.
bool GetResetTimerByChangeInputStatus(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetBoolOfPart(args, result,
                       [](CParts& p, int32_t state) { return p.GetRestartFlag(state); });
}

// Position and size are asked for one state, given as argument 1; the part's own x and y from
// GetPartsX and GetPartsY take no state.
bool GetPartsUpperLeftPosX(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0,
                      [](CParts& p, int32_t state) { return p.GetUpperLeftX(state); });
}

bool GetPartsUpperLeftPosY(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0,
                      [](CParts& p, int32_t state) { return p.GetUpperLeftY(state); });
}

bool GetPartsWidth(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0,
                      [](CParts& p, int32_t state) { return p.GetPartsWidth(state); });
}

bool GetPartsHeight(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0,
                      [](CParts& p, int32_t state) { return p.GetPartsHeight(state); });
}

// The state number is not checked here; it reaches SetInputState as the script gave it.
bool SetInputState(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t state) { p.SetInputState(state); });
}

bool GetInputState(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 0, [](CParts& p, int32_t) { return p.GetInputState(); });
}

bool SetPartsOriginPosMode(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t mode) { p.SetOriginMode(mode); });
}

// The fallback is 1, not the 0 of the other int getters in this group, so keep it when folding
// these rows together.
bool GetPartsOriginPosMode(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetIntOfPart(args, result, 1, [](CParts& p, int32_t) { return p.GetOriginMode(); });
}

// The parent is passed as a number and not looked up with Part, so this row makes the child when
// it is missing but not the parent.
bool SetParentPartsNumber(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t parent) { p.SetParentPartsNumber(parent); });
}

// Written out instead of using SetOnPart because this setter has a result: true once the part is
// had. It says nothing about the group number itself.
bool SetPartsGroupNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  CParts* p = Part(IntArg(args, 0));
  if (p != nullptr) p->SetGroupNumber(IntArg(args, 1));
  PutBool(result, p != nullptr);
  return true;
}

// Argument 0 is a group number, so no part is looked up or made. Without the engine or its list,
// Group gives null and nothing is stored.
bool SetPartsGroupDecideOnCursor(const HLLArgumentBlock& args, uintptr_t*) {
  if (GroupSettings* group = Group(IntArg(args, 0))) group->decideOnCursor = BoolArg(args, 1);
  return true;
}

// The companion flag in the same GroupSettings entry; setting one leaves the other alone.
bool SetPartsGroupDecideClick(const HLLArgumentBlock& args, uintptr_t*) {
  if (GroupSettings* group = Group(IntArg(args, 0))) group->decideOnClick = BoolArg(args, 1);
  return true;
}

// The linked part is stored by number only and is not made here.
bool SetOnCursorShowLinkPartsNumber(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t linked) { p.SetOnCursorShowLink(linked); });
}

bool SetPartsMessageWindowShowLink(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t link) { p.SetMessageWindowShowLink(link != 0); });
}

bool GetPartsMessageWindowShowLink(const HLLArgumentBlock& args, uintptr_t* result) {
  return GetBoolOfPart(args, result,
                       [](CParts& p, int32_t) { return p.GetMessageWindowShowLink(); });
}

// The int that SetOnPart read is ignored and argument 1 is read again as a float, since an int
// could not carry a scale such as 1.5. The other scale and rotation setters below do the same.
bool SetPartsMagX(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [&](CParts& p, int32_t) { p.SetMagX(FloatArg(args, 1)); });
}

bool SetPartsMagY(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [&](CParts& p, int32_t) { p.SetMagY(FloatArg(args, 1)); });
}

bool SetPartsRotateX(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [&](CParts& p, int32_t) { p.SetRotateX(FloatArg(args, 1)); });
}

bool SetPartsRotateY(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [&](CParts& p, int32_t) { p.SetRotateY(FloatArg(args, 1)); });
}

bool SetPartsRotateZ(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [&](CParts& p, int32_t) { p.SetRotateZ(FloatArg(args, 1)); });
}

// Takes the clipper's number, not the part; an unused number does not make a part in this row.
bool SetPartsAlphaClipperPartsNumber(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t clipper) { p.SetAlphaClipperPartsNumber(clipper); });
}

bool SetPartsPixelDecide(const HLLArgumentBlock& args, uintptr_t*) {
  return SetOnPart(args, [](CParts& p, int32_t decide) { p.SetPixelDecide(decide != 0); });
}

// A hidden part is never under the cursor: GetShow is tested first, and IsPointIn is reached only
// for a part that is shown. Arguments 1 to 3 go to IsPointIn in script order.
bool IsCursorIn(const HLLArgumentBlock& args, uintptr_t* result) {
  CParts* p = Part(IntArg(args, 0));
  PutBool(result, p != nullptr && p->GetShow() &&
                      p->IsPointIn(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3)));
  return true;
}

// Belongs to the list and not to a part, so argument 0 is the size. False means either no list yet
// or a size the list did not take.
bool SetThumbnailReductionSize(const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsList* list = List();
  PutBool(result, list != nullptr && list->SetThumbnailReductionSize(IntArg(args, 0)));
  return true;
}

// Same pattern as the reduction size: && keeps a null list from being used, and the list's own
// answer becomes the result.
bool SetThumbnailMode(const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsList* list = List();
  PutBool(result, list != nullptr && list->SetThumbnailMode(BoolArg(args, 0)));
  return true;
}

}  // namespace partsengine::library
