// Functions 90 to 129 (part life and the fields of the part record) and 160 to 169
// (scale, rotation, clipping, hit tests and thumbnails).
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::RefArg;
using trov3vm::hll::WriteRef;

namespace {

// Writes nothing unless all three variables are there.
void PutColor(const HLLArgumentBlock& args, const RGB& color) {
  if (RefArg(&args, 1) == nullptr || RefArg(&args, 2) == nullptr || RefArg(&args, 3) == nullptr) {
    return;
  }
  WriteRef(&args, 1, color.r);
  WriteRef(&args, 2, color.g);
  WriteRef(&args, 3, color.b);
}

// The group's flags live in the engine; the table is made by Init.
GroupSettings* Group(int32_t group) {
  return List() != nullptr ? &GetPartsEngine()->GetGroupSettings(group) : nullptr;
}

// The calls that take no part number.
bool CallWithoutPart(uint32_t number, const HLLArgumentBlock& args) {
  CPartsList* list = List();
  switch (number) {
    case 91:  // ReleaseAllParts()
      if (list != nullptr) list->ReleaseAllParts();
      return true;
    case 92:  // ReleaseAllPartsWithoutSystem()
      if (list != nullptr) list->ReleaseAllPartsWithoutSystem();
      return true;
    case 125:  // SetPartsGroupDecideOnCursor(int group, bool decide)
      if (GroupSettings* group = Group(Int(args, 0))) group->decideOnCursor = Bool(args, 1);
      return true;
    case 126:  // SetPartsGroupDecideClick(int group, bool decide)
      if (GroupSettings* group = Group(Int(args, 0))) group->decideOnClick = Bool(args, 1);
      return true;
    default:
      return false;
  }
}

// The setters without a result (the dispatcher routes only its rows here); `p` is
// null when the part cannot be had.
bool CallSetter(uint32_t number, CParts* p, const HLLArgumentBlock& args) {
  if (p == nullptr) return true;
  const int32_t a1 = Int(args, 1);
  switch (number) {
    case 93:  // SetPos(int part, int x, int y)
      p->SetPos(a1, Int(args, 2));
      return true;
    case 94:  // SetZ(int part, int z)
      p->SetZ(a1);
      return true;
    case 95:  // SetShow(int part, bool show)
      p->SetShow(a1 != 0);
      return true;
    case 96:  // SetAlpha(int part, int alpha)
      p->SetAlpha(a1);
      return true;
    case 97:  // SetPartsDrawFilter(int part, int filter)
      p->SetDrawFilter(a1);
      return true;
    case 98:  // SetAddColor(int part, int r, int g, int b)
      p->SetAddColor(a1, Int(args, 2), Int(args, 3));
      return true;
    case 99:  // SetMultiplyColor(int part, int r, int g, int b)
      p->SetMultiplyColor(a1, Int(args, 2), Int(args, 3));
      return true;
    case 100:  // SetPassCursor(int part, bool pass)
      p->SetPassCursor(a1 != 0);
      return true;
    case 101:  // SetClickable(int part, bool clickable)
      p->SetClickable(a1 != 0);
      return true;
    case 102:  // SetSpeedupRateByMessageSkip(int part, int rate)
      p->SetSpeedupRate(a1);
      return true;
    case 103:  // SetResetTimerByChangeInputStatus(int part, bool restart, int state)
      p->SetRestartFlag(Int(args, 2), a1 != 0);
      return true;
    case 119:  // SetInputState(int part, int state)
      p->SetInputState(a1);
      return true;
    case 121:  // SetPartsOriginPosMode(int part, int mode)
      p->SetOriginMode(a1);
      return true;
    case 123:  // SetParentPartsNumber(int part, int parent)
      p->SetParentPartsNumber(a1);
      return true;
    case 127:  // SetOnCursorShowLinkPartsNumber(int part, int linked part)
      p->SetOnCursorShowLink(a1);
      return true;
    case 128:  // SetPartsMessageWindowShowLink(int part, bool link)
      p->SetMessageWindowShowLink(a1 != 0);
      return true;
    case 160:  // SetPartsMagX(int part, float scale)
      p->SetMagX(Float(args, 1));
      return true;
    case 161:  // SetPartsMagY(int part, float scale)
      p->SetMagY(Float(args, 1));
      return true;
    case 162:  // SetPartsRotateX(int part, float angle)
      p->SetRotateX(Float(args, 1));
      return true;
    case 163:  // SetPartsRotateY(int part, float angle)
      p->SetRotateY(Float(args, 1));
      return true;
    case 164:  // SetPartsRotateZ(int part, float angle)
      p->SetRotateZ(Float(args, 1));
      return true;
    case 165:  // SetPartsAlphaClipperPartsNumber(int part, int clipper part)
      p->SetAlphaClipperPartsNumber(a1);
      return true;
    case 166:  // SetPartsPixelDecide(int part, bool pixel decide)
      p->SetPixelDecide(a1 != 0);
      return true;
    default:
      return false;
  }
}

// The int and bool getters; `p` is null when the part cannot be had. Nothing is
// written for a number that is not one of them.
bool CallGetter(uint32_t number, CParts* p, const HLLArgumentBlock& args, uintptr_t* result) {
  const int32_t a1 = Int(args, 1);
  switch (number) {
    case 104:  // GetPartsX(int part)
      PutInt(result, p != nullptr ? p->GetX() : 0);
      return true;
    case 105:  // GetPartsY(int part)
      PutInt(result, p != nullptr ? p->GetY() : 0);
      return true;
    case 106:  // GetPartsZ(int part)
      PutInt(result, p != nullptr ? p->GetZ() : 0);
      return true;
    case 107:  // GetPartsShow(int part)
      PutBool(result, p != nullptr && p->GetShow());
      return true;
    case 108:  // GetPartsAlpha(int part)
      PutInt(result, p != nullptr ? p->GetAlpha() : 0);
      return true;
    case 111:  // GetPartsPassCursor(int part)
      PutBool(result, p != nullptr && p->GetPassCursor());
      return true;
    case 112:  // GetPartsClickable(int part)
      PutBool(result, p != nullptr && p->GetClickable());
      return true;
    case 113:  // GetPartsSpeedupRateByMessageSkip(int part)
      PutInt(result, p != nullptr ? p->GetSpeedupRate() : 0);
      return true;
    case 114:  // GetResetTimerByChangeInputStatus(int part, int state)
      PutBool(result, p != nullptr && p->GetRestartFlag(a1));
      return true;
    case 115:  // GetPartsUpperLeftPosX(int part, int state)
      PutInt(result, p != nullptr ? p->GetUpperLeftX(a1) : 0);
      return true;
    case 116:  // GetPartsUpperLeftPosY(int part, int state)
      PutInt(result, p != nullptr ? p->GetUpperLeftY(a1) : 0);
      return true;
    case 117:  // GetPartsWidth(int part, int state)
      PutInt(result, p != nullptr ? p->GetPartsWidth(a1) : 0);
      return true;
    case 118:  // GetPartsHeight(int part, int state)
      PutInt(result, p != nullptr ? p->GetPartsHeight(a1) : 0);
      return true;
    case 120:  // GetInputState(int part)
      PutInt(result, p != nullptr ? p->GetInputState() : 0);
      return true;
    case 122:  // GetPartsOriginPosMode(int part)
      PutInt(result, p != nullptr ? p->GetOriginMode() : 1);
      return true;
    case 124:  // SetPartsGroupNumber(int part, int group)
      if (p != nullptr) p->SetGroupNumber(a1);
      PutBool(result, p != nullptr);
      return true;
    case 129:  // GetPartsMessageWindowShowLink(int part)
      PutBool(result, p != nullptr && p->GetMessageWindowShowLink());
      return true;
    case 167:  // IsCursorIn(int part, int x, int y, int state)
      PutBool(result, p != nullptr && p->GetShow() && p->IsPointIn(a1, Int(args, 2), Int(args, 3)));
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CallPartProperty(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  if (CallWithoutPart(number, args)) return true;
  const int32_t part = Int(args, 0);
  if (number == 90) {  // ReleaseParts(int part): any number, silently
    if (CPartsList* list = List()) list->ReleaseParts(part);
    return true;
  }
  CParts* p = Part(part);
  switch (number) {
    case 109:  // GetAddColor(int part, ref int r, ref int g, ref int b)
      if (p != nullptr) PutColor(args, p->GetAddColor());
      return true;
    case 110:  // GetMultiplyColor(int part, ref int r, ref int g, ref int b)
      if (p != nullptr) PutColor(args, p->GetMultiplyColor());
      return true;
    default:
      return CallGetter(number, p, args, result) || CallSetter(number, p, args);
  }
}

bool CallTransform(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsList* list = List();
  switch (number) {
    case 168:  // SetThumbnailReductionSize(int size)
      PutBool(result, list != nullptr && list->SetThumbnailReductionSize(Int(args, 0)));
      return true;
    case 169:  // SetThumbnailMode(bool mode)
      PutBool(result, list != nullptr && list->SetThumbnailMode(Bool(args, 0)));
      return true;
    default:
      return CallPartProperty(number, args, result);
  }
}

}  // namespace partsengine::library
