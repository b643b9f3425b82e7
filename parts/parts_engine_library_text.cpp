// Functions 11 to 28 (the text content and its font) and 35 to 42 (the numeral).
#include <string>
#include <vector>

#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::StringArg;

namespace {

CSprite* MakeText(const SpriteHandleContext& context, const PartsProjection*) {
  return new CTextSprite(context);
}

CSprite* MakeNumeral(const SpriteHandleContext& context, const PartsProjection*) {
  return new CNumeralSprite(context);
}

// The state's content as a text (a content of another kind replaced); null when the
// part or the state cannot be had.
CTextSprite* TextOf(CParts* part, int32_t state) {
  CSprite* content =
      part != nullptr ? part->GetContentOfKind(state, kContentText, &MakeText) : nullptr;
  return static_cast<CTextSprite*>(content);
}

CNumeralSprite* NumeralOf(CParts* part, int32_t state) {
  CSprite* content =
      part != nullptr ? part->GetContentOfKind(state, kContentNumeral, &MakeNumeral) : nullptr;
  return static_cast<CNumeralSprite*>(content);
}

// The row's state argument is its last one.
CTextSprite* StateText(const HLLArgumentBlock& args, int stateAt) {
  return TextOf(Part(Int(args, 0)), Int(args, stateAt));
}

CNumeralSprite* StateNumeral(const HLLArgumentBlock& args, int stateAt) {
  return NumeralOf(Part(Int(args, 0)), Int(args, stateAt));
}

// A copy of the font with one change, stored only when it differs.
template <typename Change>
bool ChangeFont(const HLLArgumentBlock& args, int stateAt, Change change) {
  CTextSprite* text = StateText(args, stateAt);
  if (text == nullptr) return false;
  TextFont font = text->Font();
  change(font);
  text->SetFont(font);
  return true;
}

// Type, size, r, g, b, bold, edge r, g, b, edge weight from argument `at` on.
TextFont FontArgs(const HLLArgumentBlock& args, int at) {
  return MakeTextFont(Int(args, at), Int(args, at + 1), Int(args, at + 2), Int(args, at + 3),
                      Int(args, at + 4), Float(args, at + 5), Float(args, at + 9),
                      Int(args, at + 6), Int(args, at + 7), Int(args, at + 8));
}

void SetColor(int32_t (&color)[4], const HLLArgumentBlock& args) {
  const TextFont clamped =
      MakeTextFont(0, 0, Int(args, 1), Int(args, 2), Int(args, 3), 0, 0, 0, 0, 0);
  for (int i = 0; i < 3; ++i) color[i] = clamped.color[i];
  color[3] = 255;
}

// Text replacement, appending and the top line: null text fails.
bool SetOrAddText(const HLLArgumentBlock& args, bool replace) {
  CParts* part = Part(Int(args, 0));
  const IString* string = StringArg(&args, 1);
  if (part == nullptr || string == nullptr) return false;
  const std::string value = string->Get();
  CTextSprite* text = TextOf(part, Int(args, 2));
  if (text == nullptr) return false;
  if (replace) {
    text->ClearSegments();
    text->ClearText();
  }
  text->AddText(value);
  return true;
}

bool CallTextRow(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  CTextSprite* text = nullptr;
  switch (number) {
    case 11:  // SetText(int part, string text, int state)
    case 12:  // AddPartsText(int part, string text, int state)
      PutBool(result, SetOrAddText(args, number == 11));
      return true;
    case 13:  // DeletePartsTopTextLine(int part, int state)
      text = StateText(args, 1);
      if (text != nullptr) text->DeleteTopLine();
      PutBool(result, text != nullptr);
      return true;
    case 14:  // SetPartsTextSurfaceArea(int part, int x, int y, int w, int h, int state)
      text = StateText(args, 5);
      if (text != nullptr)
        text->SetSurfaceArea(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
      PutBool(result, text != nullptr);
      return true;
    case 15:  // SetPartsTextHighlight(int part, int first, int length, int r, int g, int b, int
              // state)
    case 16:  // AddPartsTextHighlight(same)
      text = StateText(args, 6);
      if (text == nullptr) return true;
      if (number == 15) {
        text->SetHighlight(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5));
      } else {
        text->AddHighlight(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5));
      }
      return true;
    case 17:  // ClearPartsTextHighlight(int part, int state)
      text = StateText(args, 1);
      if (text != nullptr) text->ClearHighlight();
      return true;
    case 18:  // SetPartsTextCountReturn(int part, bool on, int state)
      text = StateText(args, 2);
      if (text != nullptr) text->SetCountReturn(Bool(args, 1));
      return true;
    case 19:  // GetPartsTextCountReturn(int part, int state)
      text = StateText(args, 1);
      PutBool(result, text != nullptr && text->CountReturn());
      return true;
    case 20: {  // SetFont(int part, type, size, r, g, b, float bold, edge r, g, b, float edge,
                // state)
      const TextFont font = FontArgs(args, 1);
      PutBool(result, ChangeFont(args, 11, [&](TextFont& f) { f = font; }));
      return true;
    }
    case 21:  // SetPartsFontType(int part, int type, int state)
      PutBool(result, ChangeFont(args, 2, [&](TextFont& f) { f.type = Int(args, 1); }));
      return true;
    case 22:  // SetPartsFontSize(int part, int size, int state)
      PutBool(result, ChangeFont(args, 2, [&](TextFont& f) { f.size = Int(args, 1); }));
      return true;
    case 23:  // SetPartsFontColor(int part, int r, int g, int b, int state)
      PutBool(result, ChangeFont(args, 4, [&](TextFont& f) { SetColor(f.color, args); }));
      return true;
    case 24:  // SetPartsFontBoldWeight(int part, float weight, int state)
      PutBool(result, ChangeFont(args, 2, [&](TextFont& f) { f.boldWeight = Float(args, 1); }));
      return true;
    case 25:  // SetPartsFontEdgeColor(int part, int r, int g, int b, int state)
      PutBool(result, ChangeFont(args, 4, [&](TextFont& f) { SetColor(f.edgeColor, args); }));
      return true;
    case 26:  // SetPartsFontEdgeWeight(int part, float weight, int state)
      PutBool(result, ChangeFont(args, 2, [&](TextFont& f) { f.edgeWeight = Float(args, 1); }));
      return true;
    case 27:  // SetTextCharSpace(int part, int space, int state)
    case 28:  // SetTextLineSpace(int part, int space, int state)
      text = StateText(args, 2);
      if (text != nullptr && number == 27) text->SetCharSpace(Int(args, 1));
      if (text != nullptr && number == 28) text->SetLineSpace(Int(args, 1));
      PutBool(result, text != nullptr);
      return true;
    default:
      return false;
  }
}

bool CallNumeralRow(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  if (number == 35 || number == 36) {
    CParts* part = Part(Int(args, 0));
    const IString* name = StringArg(&args, 1);
    if (part == nullptr || name == nullptr) {
      PutBool(result, false);
      return true;
    }
    const std::string value = name->Get();
    CNumeralSprite* numeral = NumeralOf(part, Int(args, number == 35 ? 2 : 14));
    if (numeral != nullptr && number == 35) numeral->SetCG(value);
    if (numeral != nullptr && number == 36) {
      std::vector<int32_t> widths;
      for (int i = 0; i < 12; ++i) widths.push_back(Int(args, 2 + i));
      numeral->SetLinkedCG(value, widths);
    }
    PutBool(result, numeral != nullptr);
    return true;
  }
  const int stateAt = number == 37 ? 12 : number == 42 ? 5 : 2;
  CNumeralSprite* numeral = StateNumeral(args, stateAt);
  PutBool(result, numeral != nullptr);
  if (numeral == nullptr) return true;
  switch (number) {
    case 37:  // SetNumeralFont(int part, font values as SetFont, bool full width, int state)
      numeral->SetFont(FontArgs(args, 1), Bool(args, 11));
      break;
    case 38:  // SetNumeralNumber(int part, int number, int state)
      numeral->SetNumber(Int(args, 1));
      break;
    case 39:  // SetNumeralShowComma(int part, bool show, int state)
      numeral->SetShowComma(Bool(args, 1));
      break;
    case 40:  // SetNumeralSpace(int part, int space, int state)
      numeral->SetSpace(Int(args, 1));
      break;
    case 41:  // SetNumeralLength(int part, int length, int state)
      numeral->SetLength(Int(args, 1));
      break;
    default:  // 42 SetNumeralSurfaceArea(int part, int x, int y, int w, int h, int state)
      numeral->SetSurfaceArea(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
      break;
  }
  return true;
}

}  // namespace

bool CallText(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  if (number >= 11 && number <= 28) return CallTextRow(number, args, result);
  if (number >= 35 && number <= 42) return CallNumeralRow(number, args, result);
  return false;
}

}  // namespace partsengine::library
