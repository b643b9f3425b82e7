/*
 * Turns GUI requests into calls on part contents, the sprite engine and the text-input object. The
 * AddPart functions go through Record, which fetches the construction content of a part's state
 * and appends one step to it; BuildPart replays those steps later. Text changes go through
 * TextContent, which fixes state 1, and IME actions through DriveIME. Text is measured in the
 * sprite engine's shared current style, which MeasureGUIText sets for its width calls and then
 * puts back.
 */
#include "gui/base/bridge.h"

#include <algorithm>
#include <optional>

#include "gui/base/model.h"
#include "gui/base/view_base.h"
#include "libs/input_string_library.h"
#include "parts/base/text_font.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/construction_sprite.h"
#include "parts/contents/text_sprite.h"
#include "parts/parts.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_engine_library.h"
#include "sprite/sprite_manager.h"
#include "sprite/text_style.h"

namespace guiengine {
namespace {

using partsengine::CConstructionSprite;
using partsengine::TextFont;

// Looked up anew on each call, so a parts engine that appears later is found and no pointer to it
// is kept here.
partsengine::CPartsList* List() {
  partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
  return engine != nullptr ? engine->PartsList() : nullptr;
}

partsengine::CParts* Part(int32_t number) {
  partsengine::CPartsList* list = List();
  return list != nullptr ? list->GetParts(number) : nullptr;
}

// Handed to GetContentOfKind as the way to make a construction content, which is why it returns
// the base type.
partsengine::CSprite* MakeConstruction(const partsengine::SpriteHandleContext& context,
                                       const partsengine::PartsProjection* projection) {
  return new CConstructionSprite(context, projection);
}

// State 1's content as a text, a content of another kind replaced.
partsengine::CTextSprite* TextContent(int32_t part) {
  partsengine::CParts* p = Part(part);
  partsengine::CSprite* content =
      p != nullptr ? p->GetContentOfKind(1, partsengine::kContentText, &MakeTextContent) : nullptr;
  // The cast rests on the kind asked for above: MakeTextContent and kContentText must go on naming
  // the same class. Null passes through.
  return static_cast<partsengine::CTextSprite*>(content);
}

// Runs `add` on the state's construction content: whether it was there.
template <typename Add>
bool Record(int32_t part, int32_t state, Add add) {
  CConstructionSprite* content = GUIBridge::GetConstructionSprite(part, state);
  if (content == nullptr) return false;
  // Runs before Record returns, which is why the callers' lambdas may capture their arguments by
  // reference; one stored for later would dangle. What the step itself does is not reported, so a
  // wrong CG name still answers true here.
  add(*content);
  return true;
}

// Runs `drive` on the text-input object: whether it was bound.
template <typename Drive>
bool DriveIME(Drive drive) {
  IInputString* input = libs::BoundInputString();
  if (input == nullptr) return false;
  drive(*input);
  return true;
}

fenno::CSpriteManager* SpriteManager() {
  fenno::CPLOV* engine = fenno::GetSpriteEngine();
  return engine != nullptr ? engine->Manager() : nullptr;
}

// Shift-JIS: these bytes start a two-byte character.
bool IsLeadByte(unsigned char c) {
  // The gap between the two ranges holds the single-byte half-width katakana: 0x82 0xA0 is one
  // character of two bytes, while 0xB1 is a character by itself.
  return (c >= 0x81 && c <= 0x9F) || c >= 0xE0;
}

}  // namespace

GUITextSize MeasureGUIText(const std::string& text, const TextFont& font) {
  fenno::CSpriteManager* manager = SpriteManager();
  // Measuring is no drawing: whoever set the current style finds it again.
  const std::optional<fenno::TextStyle> saved =
      manager != nullptr ? std::optional(manager->Style()) : std::nullopt;
  partsengine::ApplyTextStyle(font);
  const int32_t lineHeight = partsengine::GetFontLineHeight(font);
  int64_t height = lineHeight;
  int64_t width = 0;
  int64_t line = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      height += lineHeight;
      width = std::max(width, line);
      line = 0;
      ++i;
      continue;
    }
    // Stepping over both bytes keeps a second byte from being taken for a lead byte of its own. A
    // lead byte that ends the text has no partner and is measured alone.
    const size_t length =
        IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    line += GUIBridge::GetTextWidth(text.substr(i, length));
    i += length;
  }
  // The last line has no newline to fold it in, so it is compared here.
  width = std::max(width, line);
  // saved is filled only when there is a manager, so this test also covers the pointer.
  if (saved) manager->Style() = *saved;
  return {ClampToInt32(width), ClampToInt32(height)};
}

GUITextOffset GetCenteredTextOffset(const std::string& text, const TextFont& font, int32_t width,
                                    int32_t height) {
  const GUITextSize size = MeasureGUIText(text, font);
  // Halved in 64 bits: the script's sizes may reach either end of int32.
  const auto centre = [](int32_t outer, int32_t inner) {
    // The division drops the fraction toward zero: 100 around 31 gives 34, and 10 around 15 gives
    // -2. Half of the widest possible difference fits int32 again, so the cast loses nothing.
    return static_cast<int32_t>((static_cast<int64_t>(outer) - inner) / 2);
  };
  return {centre(width, size.width), centre(height, size.height)};
}

namespace GUIBridge {

// More than a lookup: a CG or text content in that state gives way to a construction content, so
// every caller, even one that only clears or builds, has that effect.
CConstructionSprite* GetConstructionSprite(int32_t part, int32_t state) {
  partsengine::CParts* p = Part(part);
  partsengine::CSprite* content =
      p != nullptr
          ? p->GetContentOfKind(state, partsengine::kContentConstruction, &MakeConstruction)
          : nullptr;
  return static_cast<CConstructionSprite*>(content);
}

bool SetIMEFont(int32_t size, const std::string& face) {
  return DriveIME([&](IInputString& input) { input.SetFont(size, face.c_str(), 0); });
}

bool BeginIME() {
  return DriveIME([](IInputString& input) { input.Begin(); });
}

// The result is copied at once, so the caller holds no pointer into the input object. A null
// result and an unbound library both give an empty text.
std::string GetIMEResultText() {
  std::string text;
  DriveIME([&](IInputString& input) {
    const char* result = input.GetResult();
    if (result != nullptr) text = result;
  });
  return text;
}

// The composition comes from the platform layer and not from the input object, so the library has
// to be tested separately; without this a composition would be answered even while it is not
// bound.
platform::Composition GetIMEComposition() {
  if (libs::BoundInputString() == nullptr) return {};
  return platform::CurrentComposition();
}

bool SetIMEPos(int32_t x, int32_t y) {
  return DriveIME([&](IInputString& input) { input.SetPosition(x, y); });
}

bool EndIME() {
  return DriveIME([](IInputString& input) { input.End(); });
}

bool OpenIME() {
  return DriveIME([](IInputString& input) { input.OpenIME(); });
}

bool CloseIME() {
  return DriveIME([](IInputString& input) { input.CloseIME(); });
}

bool ClearIMEResult() {
  return DriveIME([](IInputString& input) { input.ClearResult(); });
}

bool IsIMEInputting() {
  IInputString* input = libs::BoundInputString();
  return input != nullptr && input->IsComposing();
}

bool IsIMEConverting() {
  IInputString* input = libs::BoundInputString();
  return input != nullptr && input->GetCandidateList();
}

// Unlike the recording functions this also answers false when SetCG itself fails, not just for a
// missing content.
bool SetPartStateCG(int32_t part, const std::string& cgName, int32_t state) {
  partsengine::CParts* p = Part(part);
  partsengine::CCGSprite* cg = p != nullptr ? p->GetCGSprite(state) : nullptr;
  return cg != nullptr && cg->SetCG(cgName, 0);
}

// The content is fetched before the sizes are tested, so false means a missing content and never a
// negative size.
bool SetPartCGArea(int32_t part, int32_t width, int32_t height) {
  partsengine::CPartsList* list = List();
  partsengine::CCGSprite* cg = list != nullptr ? list->GetCGSprite(part, 1) : nullptr;
  if (cg == nullptr) return false;
  if (width >= 0 && height >= 0) cg->SetSurfaceArea(0, 0, width, height);
  return true;
}

// Segments and text are both emptied first, so the new text does not follow what the part showed
// before.
bool SetPartText(int32_t part, const std::string& text) {
  partsengine::CTextSprite* content = TextContent(part);
  if (content == nullptr) return false;
  content->ClearSegments();
  content->ClearText();
  content->AddText(text);
  return true;
}

// Goes through TextContent, so on a part whose state 1 holds a CG it leaves a text content in its
// place.
bool ClearPartHighlight(int32_t part) {
  partsengine::CTextSprite* content = TextContent(part);
  if (content == nullptr) return false;
  content->ClearHighlight();
  return true;
}

bool ClearPartProcess(int32_t part, int32_t state) {
  return Record(part, state, [](CConstructionSprite& c) { c.ClearSteps(); });
}

bool AddPartCreate(int32_t part, int32_t width, int32_t height) {
  return Record(part, 1, [&](CConstructionSprite& c) { c.AddCreate(width, height); });
}

bool AddPartCreateCG(int32_t part, const std::string& cgName, int32_t state) {
  return Record(part, state, [&](CConstructionSprite& c) { c.AddCreateCG(cgName); });
}

bool AddPartFillWhite(int32_t part, int32_t width, int32_t height) {
  return Record(part, 1, [&](CConstructionSprite& c) {
    c.AddFillAlphaColor(0, 0, width, height, 255, 255, 255, 255);
  });
}

namespace {

// The font as the parts engine's text rows take it: colours clamped, alphas 255.
TextFont TextRowFont(const TextFont& f) {
  return partsengine::MakeTextFont(f.type, f.size, f.color[0], f.color[1], f.color[2], f.boldWeight,
                                   f.edgeWeight, f.edgeColor[0], f.edgeColor[1], f.edgeColor[2]);
}

}  // namespace

bool AddPartDrawText(int32_t part, int32_t x, int32_t y, const std::string& text, int32_t state,
                     const TextFont& font) {
  return Record(part, state, [&](CConstructionSprite& c) {
    c.AddDrawText(x, y, text, 0, 0, TextRowFont(font));
  });
}

bool AddPartCopyText(int32_t part, const std::string& text, const TextFont& font) {
  return Record(
      part, 1, [&](CConstructionSprite& c) { c.AddCopyText(0, 0, text, 0, 0, TextRowFont(font)); });
}

// state comes before part here, as in AddPartRect, AddPartLine and BuildPart, while
// AddPartDrawText and AddPartCreateCG take part first. Both are int32_t, so swapped arguments
// compile without a word.
bool AddPartGradation(int32_t state, int32_t part, int32_t width, int32_t height, int32_t r1,
                      int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2) {
  return Record(part, state, [&](CConstructionSprite& c) {
    c.AddFillGradationHorizon(0, 0, width, height, r1, g1, b1, r2, g2, b2);
  });
}

bool AddPartClearAlpha(int32_t part, int32_t width, int32_t height) {
  return Record(part, 1, [&](CConstructionSprite& c) { c.AddFillAMap(0, 0, width, height, 0); });
}

// Writes alpha 255 along with the colour. After AddPartClearAlpha this makes the area opaque
// again, whereas AddPartFillRect would leave its alpha at 0.
bool AddPartFill(int32_t part, int32_t width, int32_t height, int32_t r, int32_t g, int32_t b) {
  return Record(part, 1, [&](CConstructionSprite& c) {
    c.AddFillWithAlpha(0, 0, width, height, r, g, b, 255);
  });
}

bool AddPartFillRect(int32_t part, int32_t x, int32_t y, int32_t width, int32_t height, int32_t r,
                     int32_t g, int32_t b) {
  return Record(part, 1, [&](CConstructionSprite& c) { c.AddFill(x, y, width, height, r, g, b); });
}

bool AddPartRect(int32_t state, int32_t part, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t r, int32_t g, int32_t b) {
  return Record(part, state,
                [&](CConstructionSprite& c) { c.AddDrawRect(x, y, width, height, r, g, b); });
}

bool AddPartCopyCG(int32_t part, const std::string& cgName, int32_t width, int32_t height,
                   int32_t sourceWidth, int32_t sourceHeight) {
  return Record(part, 1, [&](CConstructionSprite& c) {
    c.AddCopyCutCG(cgName, 0, 0, width, height, 0, 0, sourceWidth, sourceHeight, 1);
  });
}

bool AddPartDrawCutCG(int32_t part, const std::string& cgName, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                      int32_t sourceHeight) {
  return Record(part, 1, [&](CConstructionSprite& c) {
    c.AddDrawCutCG(cgName, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, 1);
  });
}

bool AddPartLine(int32_t state, int32_t part, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int32_t r, int32_t g, int32_t b) {
  return Record(part, state,
                [&](CConstructionSprite& c) { c.AddDrawLine(x1, y1, x2, y2, r, g, b, 255); });
}

// False covers both a missing content and a failed replay; the caller cannot tell them apart.
bool BuildPart(int32_t state, int32_t part) {
  CConstructionSprite* content = GetConstructionSprite(part, state);
  return content != nullptr && content->Build();
}

int32_t GetTextWidth(const std::string& text) {
  // Stays 0 when the call below writes nothing.
  int32_t width = 0;
  // Without a glyph the system face's width is written: that one counts.
  fenno::SP_GetFontWidth(text.c_str(), &width);
  return width;
}

// This and the two size functions ask the sprite engine by name and touch no part, so a CG can be
// measured before a part shows it.
bool CGExists(const std::string& name) {
  return fenno::CG_IsExist(name.c_str());
}

int32_t GetCGWidth(const std::string& name) {
  return fenno::GetCGWidth(name.c_str());
}

int32_t GetCGHeight(const std::string& name) {
  return fenno::GetCGHeight(name.c_str());
}

}  // namespace GUIBridge
}  // namespace guiengine
