// The text content and its font, and the numeral.
#include <string>
#include <vector>

#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// Given to GetContentOfKind as the factory for texts. The signature is shared by all content
// kinds, so the projection is unused here.
CSprite* MakeText(const SpriteHandleContext& context, const PartsProjection*) {
  return new CTextSprite(context);
}

// The numeral counterpart of MakeText, used only through NumeralOf.
CSprite* MakeNumeral(const SpriteHandleContext& context, const PartsProjection*) {
  return new CNumeralSprite(context);
}

// The state's content as a text (a content of another kind replaced); null when the
// part or the state cannot be had.
CTextSprite* TextOf(CParts* part, int32_t state) {
  // A null part is accepted here so that callers can pass the result of Part straight in.
  CSprite* content =
      part != nullptr ? part->GetContentOfKind(state, kContentText, &MakeText) : nullptr;
  // Valid only because content of kind kContentText is a CTextSprite, as MakeText builds it. The
  // kind constant, the factory and the cast must be changed together.
  return static_cast<CTextSprite*>(content);
}

// As TextOf, for numerals. Calling it on a state that holds a text replaces that text, so a row
// must pick the helper for the kind it means to leave behind.
CNumeralSprite* NumeralOf(CParts* part, int32_t state) {
  CSprite* content =
      part != nullptr ? part->GetContentOfKind(state, kContentNumeral, &MakeNumeral) : nullptr;
  return static_cast<CNumeralSprite*>(content);
}

// The row's state argument is its last one.
CTextSprite* StateText(const HLLArgumentBlock& args, int stateAt) {
  // Looks up part and content in one step. Rows that must check another argument before a content
  // is replaced call Part and TextOf separately instead.
  return TextOf(Part(IntArg(args, 0)), IntArg(args, stateAt));
}

// The numeral form of StateText; `stateAt` depends on how many arguments the row has in between.
CNumeralSprite* StateNumeral(const HLLArgumentBlock& args, int stateAt) {
  return NumeralOf(Part(IntArg(args, 0)), IntArg(args, stateAt));
}

// A copy of the font with one change, stored only when it differs.
template <typename Change>
bool ChangeFont(const HLLArgumentBlock& args, int stateAt, Change change) {
  // False means that no text could be had; `change` is then not called.
  CTextSprite* text = StateText(args, stateAt);
  if (text == nullptr) return false;
  // Starting from the current font keeps each field that `change` does not touch, such as the
  // colour when only the size is set.
  TextFont font = text->Font();
  change(font);
  text->SetFont(font);
  return true;
}

// Type, size, r, g, b, bold, edge r, g, b, edge weight from argument `at` on.
TextFont FontArgs(const HLLArgumentBlock& args, int at) {
  // The script order and the order of MakeTextFont differ: the script has the edge weight last,
  // the function wants it right after the bold weight. With `at` = 1, bold is argument 6, the edge
  // colour 7 to 9 and the edge weight 10.
  return MakeTextFont(IntArg(args, at), IntArg(args, at + 1), IntArg(args, at + 2),
                      IntArg(args, at + 3), IntArg(args, at + 4), FloatArg(args, at + 5),
                      FloatArg(args, at + 9), IntArg(args, at + 6), IntArg(args, at + 7),
                      IntArg(args, at + 8));
}

// Serves both the text colour and the edge colour, each of which has four elements; the script
// gives three, at 1 to 3.
void SetColor(int32_t (&color)[4], const HLLArgumentBlock& args) {
  // A throwaway font: only its colour is used, so that a colour set alone gets the same treatment
  // as one that comes through SetFont. The zeros fill the fields that are dropped.
  const TextFont clamped =
      MakeTextFont(0, 0, IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), 0, 0, 0, 0, 0);
  for (int i = 0; i < 3; ++i) color[i] = clamped.color[i];
  // The script has no argument for the fourth element, so it is fixed at 255.
  color[3] = 255;
}

// Text replacement, appending and the top line: null text fails.
bool SetOrAddText(const HLLArgumentBlock& args, bool replace) {
  // Part and string are both checked before TextOf is called, so a null text does not cost the
  // state a content of another kind.
  CParts* part = Part(IntArg(args, 0));
  const IString* string = StringArg(args, 1);
  if (part == nullptr || string == nullptr) return false;
  const std::string value = string->Get();
  CTextSprite* text = TextOf(part, IntArg(args, 2));
  if (text == nullptr) return false;
  // Replacing is clearing plus adding. The segments have to go along with the text, or they would
  // outlive the text they came with; without the clearing, the new text follows the old.
  if (replace) {
    text->ClearSegments();
    text->ClearText();
  }
  text->AddText(value);
  return true;
}

// Text rows whose content is the state at `stateAt`: the row's bool result is
// whether the content could be had.
template <typename Change>
bool WithText(const HLLArgumentBlock& args, uintptr_t* result, int stateAt, Change change) {
  // The change runs only on a text that was had, and its own outcome is not reported.
  CTextSprite* text = StateText(args, stateAt);
  if (text != nullptr) change(*text);
  PutBool(result, text != nullptr);
  return true;
}

// For rows without a result word: true is returned even when there is no text, and the highlight
// is then dropped. Five ints come before the state at 6.
bool Highlight(const HLLArgumentBlock& args, bool add) {
  CTextSprite* text = StateText(args, 6);
  if (text == nullptr) return true;
  // The two calls take the same five values; `add` only chooses between adding a highlight and
  // setting it.
  if (add) {
    text->AddHighlight(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4),
                       IntArg(args, 5));
  } else {
    text->SetHighlight(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4),
                       IntArg(args, 5));
  }
  return true;
}

// The numeral's pattern rows: a name, then the state at `stateAt`.
template <typename Set>
bool NumeralPattern(const HLLArgumentBlock& args, uintptr_t* result, int stateAt, Set set) {
  // As in SetOrAddText, the name is checked before NumeralOf, so a null name leaves the state's
  // content as it was.
  CParts* part = Part(IntArg(args, 0));
  const IString* name = StringArg(args, 1);
  if (part == nullptr || name == nullptr) {
    // The failure goes into the result word while the row itself returns true, so the script
    // carries on and can test it.
    PutBool(result, false);
    return true;
  }
  const std::string value = name->Get();
  CNumeralSprite* numeral = NumeralOf(part, IntArg(args, stateAt));
  // `set` gets a copy of the name as a std::string; what it makes of the name does not reach the
  // result.
  if (numeral != nullptr) set(*numeral, value);
  PutBool(result, numeral != nullptr);
  return true;
}

// The other numeral rows, whose state is at `stateAt`.
template <typename Change>
bool WithNumeral(const HLLArgumentBlock& args, uintptr_t* result, int stateAt, Change change) {
  // The result is true as soon as the numeral is had; it is no verdict on the value that `change`
  // then stores.
  CNumeralSprite* numeral = StateNumeral(args, stateAt);
  PutBool(result, numeral != nullptr);
  if (numeral != nullptr) change(*numeral);
  return true;
}

}  // namespace

// SetText and AddPartsText share one body and differ only in whether the old text is cleared
// first.
bool SetText(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetOrAddText(args, true));
  return true;
}

bool AddPartsText(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, SetOrAddText(args, false));
  return true;
}

// True says that the text content was had, not that there was a line to delete.
bool DeletePartsTopTextLine(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithText(args, result, 1, [](CTextSprite& text) { text.DeleteTopLine(); });
}

// The state follows the four area values, at index 5.
bool SetPartsTextSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithText(args, result, 5, [&](CTextSprite& text) {
    text.SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  });
}

bool SetPartsTextHighlight(const HLLArgumentBlock& args, uintptr_t*) {
  return Highlight(args, false);
}

bool AddPartsTextHighlight(const HLLArgumentBlock& args, uintptr_t*) {
  return Highlight(args, true);
}

// Fetches the content like the other rows, so a state without a text gets an empty one even though
// there is nothing to clear.
bool ClearPartsTextHighlight(const HLLArgumentBlock& args, uintptr_t*) {
  if (CTextSprite* text = StateText(args, 1)) text->ClearHighlight();
  return true;
}

// The flag comes first and the state second; the getter below has no flag and so finds the state
// at 1.
bool SetPartsTextCountReturn(const HLLArgumentBlock& args, uintptr_t*) {
  if (CTextSprite* text = StateText(args, 2)) text->SetCountReturn(BoolArg(args, 1));
  return true;
}

// False both for a text with the flag off and for a text that cannot be had.
bool GetPartsTextCountReturn(const HLLArgumentBlock& args, uintptr_t* result) {
  CTextSprite* text = StateText(args, 1);
  PutBool(result, text != nullptr && text->CountReturn());
  return true;
}

// The font fills arguments 1 to 10 and the state is at 11. The whole copy is overwritten, so
// nothing of the old font is kept, unlike in the rows that change one field.
bool SetFont(const HLLArgumentBlock& args, uintptr_t* result) {
  const TextFont font = FontArgs(args, 1);
  PutBool(result, ChangeFont(args, 11, [&](TextFont& f) { f = font; }));
  return true;
}

// Only `type` changes. The number goes straight into the copied font and does not pass through
// MakeTextFont.
bool SetPartsFontType(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeFont(args, 2, [&](TextFont& f) { f.type = IntArg(args, 1); }));
  return true;
}

bool SetPartsFontSize(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeFont(args, 2, [&](TextFont& f) { f.size = IntArg(args, 1); }));
  return true;
}

// Three colour values put the state at 4, where the rows with one value have it at 2.
bool SetPartsFontColor(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeFont(args, 4, [&](TextFont& f) { SetColor(f.color, args); }));
  return true;
}

bool SetPartsFontBoldWeight(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeFont(args, 2, [&](TextFont& f) { f.boldWeight = FloatArg(args, 1); }));
  return true;
}

// Same layout as SetPartsFontColor, but the target is `edgeColor`; the text colour stays.
bool SetPartsFontEdgeColor(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeFont(args, 4, [&](TextFont& f) { SetColor(f.edgeColor, args); }));
  return true;
}

// Read as a float, like the bold weight, so fractions survive.
bool SetPartsFontEdgeWeight(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, ChangeFont(args, 2, [&](TextFont& f) { f.edgeWeight = FloatArg(args, 1); }));
  return true;
}

// Character and line spacing are set on the text itself and are no part of TextFont, hence
// WithText and not ChangeFont.
bool SetTextCharSpace(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithText(args, result, 2, [&](CTextSprite& text) { text.SetCharSpace(IntArg(args, 1)); });
}

bool SetTextLineSpace(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithText(args, result, 2, [&](CTextSprite& text) { text.SetLineSpace(IntArg(args, 1)); });
}

// The name is at 1 and the state at 2.
bool SetNumeralCG(const HLLArgumentBlock& args, uintptr_t* result) {
  return NumeralPattern(args, result, 2, [](CNumeralSprite& numeral, const std::string& name) {
    numeral.SetCG(name);
  });
}

// The widths of the ten digits, the minus and the comma follow the name.
bool SetNumeralLinkedCGNumberWidthWidthList(const HLLArgumentBlock& args, uintptr_t* result) {
  // Name at 1, twelve widths at 2 to 13, state at 14.
  return NumeralPattern(args, result, 14, [&](CNumeralSprite& numeral, const std::string& name) {
    std::vector<int32_t> widths;
    // The order matters, as SetLinkedCG gets a plain list: entries 0 to 9 are the digits from
    // arguments 2 to 11, entry 10 is the minus from 12 and entry 11 the comma from 13.
    for (int i = 0; i < 12; ++i) widths.push_back(IntArg(args, 2 + i));
    numeral.SetLinkedCG(name, widths);
  });
}

// The font uses the same ten arguments as SetFont, 1 to 10. An extra flag at 11 then moves the
// state to 12.
bool SetNumeralFont(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithNumeral(args, result, 12, [&](CNumeralSprite& numeral) {
    numeral.SetFont(FontArgs(args, 1), BoolArg(args, 11));
  });
}

// The number is argument 1 and the state 2, the layout shared by the comma, space and length rows
// below.
bool SetNumeralNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithNumeral(args, result, 2,
                     [&](CNumeralSprite& numeral) { numeral.SetNumber(IntArg(args, 1)); });
}

bool SetNumeralShowComma(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithNumeral(args, result, 2,
                     [&](CNumeralSprite& numeral) { numeral.SetShowComma(BoolArg(args, 1)); });
}

bool SetNumeralSpace(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithNumeral(args, result, 2,
                     [&](CNumeralSprite& numeral) { numeral.SetSpace(IntArg(args, 1)); });
}

// The length is passed on as given; no range is checked in this row.
bool SetNumeralLength(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithNumeral(args, result, 2,
                     [&](CNumeralSprite& numeral) { numeral.SetLength(IntArg(args, 1)); });
}

// Mirrors SetPartsTextSurfaceArea: four values at 1 to 4, then the state at 5.
bool SetNumeralSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  return WithNumeral(args, result, 5, [&](CNumeralSprite& numeral) {
    numeral.SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  });
}

}  // namespace partsengine::library
