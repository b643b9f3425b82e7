// The construction listing: the state's sprite, its step count, then one block per
// recorded step with the values of its kind.
#include "debugger/message_texts.h"
#include "debugger/part_info_lines.h"
#include "parts/contents/construction_sprite.h"

namespace dpparts {

namespace {

namespace msg = messages::debugger;
using partsengine::ConstructionStep;

// Appends position and size with the narrower labels, for the fill and rectangle steps. The caller
// has already added the title, and colour or alpha lines come after these four.
void AddStepRectangle(const ConstructionStep& step, std::vector<std::string>& lines) {
  AddLine(lines, msg::kPiStepX, step.x);
  AddLine(lines, msg::kPiStepY, step.y);
  AddLine(lines, msg::kPiStepWidth, step.width);
  AddLine(lines, msg::kPiStepHeight, step.height);
}

// The filters' and the line's labels are two places wider.
void AddStepWideRectangle(const ConstructionStep& step, std::vector<std::string>& lines) {
  AddLine(lines, msg::kPiStepWideX, step.x);
  AddLine(lines, msg::kPiStepWideY, step.y);
  AddLine(lines, msg::kPiStepWideWidth, step.width);
  AddLine(lines, msg::kPiStepWideHeight, step.height);
}

// Red, blue, green: the order of the fill and rectangle steps' labels.
void AddStepColour(int32_t r, int32_t g, int32_t b, std::vector<std::string>& lines) {
  AddLine(lines, msg::kPiStepRed, r);
  // Blue comes before green here although the parameters are in r, g, b order: (1, 2, 3) prints 1,
  // 3, 2.
  AddLine(lines, msg::kPiStepBlue, b);
  AddLine(lines, msg::kPiStepGreen, g);
}

// Red, green, blue: the filters' and the line's order.
void AddStepWideColour(const ConstructionStep& step, std::vector<std::string>& lines) {
  AddLine(lines, msg::kPiStepWideRed, step.r);
  AddLine(lines, msg::kPiStepWideGreen, step.g);
  AddLine(lines, msg::kPiStepWideBlue, step.b);
}

// Drawn and copied text record the same fields, so only the title differs. A block is sixteen
// lines: the title, the position, the text, then the twelve from DescribeFont. The spacings are
// passed separately because they are stored in the step, not in its font.
void AddStepText(const char* title, const ConstructionStep& step, std::vector<std::string>& lines) {
  lines.emplace_back(title);
  AddLine(lines, msg::kPiStepX, step.x);
  AddLine(lines, msg::kPiStepY, step.y);
  AddLine(lines, msg::kPiStepText, step.text.c_str());
  DescribeFont(step.font, step.charSpace, step.lineSpace, lines);
}

// Lists two positions for one size: x and y are where the piece is pasted, sourceX and sourceY
// where it is cut from. Width and height are printed once, after both. The title tells drawing
// from copying.
void AddStepCutCG(const char* title, const ConstructionStep& step,
                  std::vector<std::string>& lines) {
  lines.emplace_back(title);
  AddLine(lines, msg::kPiStepCutCGName, step.cgName.c_str());
  AddLine(lines, msg::kPiStepPasteX, step.x);
  AddLine(lines, msg::kPiStepPasteY, step.y);
  AddLine(lines, msg::kPiStepCutX, step.sourceX);
  AddLine(lines, msg::kPiStepCutY, step.sourceY);
  AddLine(lines, msg::kPiStepWideWidth, step.width);
  AddLine(lines, msg::kPiStepWideHeight, step.height);
}

// Adds only the title and the rectangle, since the grey filter has no colour lines. The add and
// multiply filters append theirs after this returns.
void AddStepFilter(const char* whole, const char* part, const ConstructionStep& step,
                   std::vector<std::string>& lines) {
  // The rectangle is listed under the whole-surface title too: it stays stored.
  lines.emplace_back(step.wholeSurface ? whole : part);
  AddStepWideRectangle(step, lines);
}

// A step record has fields for many kinds, and each case prints just those its kind lists here. A
// new kind needs a case of its own, or its block shows only the numbered header.
void DescribeStep(const ConstructionStep& step, std::vector<std::string>& lines) {
  using namespace partsengine;
  switch (step.kind) {
    case kStepCreate:
      lines.emplace_back(msg::kPiStepCreate);
      AddLine(lines, msg::kPiStepWidth, step.width);
      AddLine(lines, msg::kPiStepHeight, step.height);
      // A made surface starts black and opaque, whatever the record holds.
      AddStepColour(0, 0, 0, lines);
      AddLine(lines, msg::kPiStepAlpha, 255);
      return;
    // Unlike the creation above, this one lists a size alone, without colour or alpha lines.
    case kStepCreatePixelOnly:
      lines.emplace_back(msg::kPiStepCreatePixels);
      AddLine(lines, msg::kPiStepWidth, step.width);
      AddLine(lines, msg::kPiStepHeight, step.height);
      return;
    case kStepCreateCG:
      lines.emplace_back(msg::kPiStepCreateCG);
      AddLine(lines, msg::kPiStepCGName, step.cgName.c_str());
      return;
    // Both kinds list a rectangle and a colour and differ only in title. No alpha line is printed
    // for them, unlike the next pair.
    case kStepFill:
    case kStepDrawRect:
      lines.emplace_back(step.kind == kStepFill ? msg::kPiStepFill : msg::kPiStepRectangle);
      AddStepRectangle(step, lines);
      AddStepColour(step.r, step.g, step.b, lines);
      return;
    case kStepFillAlphaColor:
    case kStepFillWithAlpha:
      lines.emplace_back(step.kind == kStepFillAlphaColor ? msg::kPiStepFillAlphaColor
                                                          : msg::kPiStepBlendFill);
      AddStepRectangle(step, lines);
      AddStepColour(step.r, step.g, step.b, lines);
      AddLine(lines, msg::kPiStepAlpha, step.a);
      return;
    // Lists an alpha value without a colour.
    case kStepFillAMap:
      lines.emplace_back(msg::kPiStepFillAlphaMap);
      AddStepRectangle(step, lines);
      AddLine(lines, msg::kPiStepAlpha, step.a);
      return;
    case kStepDrawText:
      return AddStepText(msg::kPiStepDrawText, step, lines);
    case kStepCopyText:
      return AddStepText(msg::kPiStepCopyText, step, lines);
    case kStepFillGradationHorizon:
      // The same title as the blend fill: the lines below tell them apart.
      lines.emplace_back(msg::kPiStepBlendFill);
      AddStepRectangle(step, lines);
      // The start colour is in r, g, b and the end colour in r2, g2, b2. Both print red, blue,
      // green: a start of (10, 20, 30) gives 10, 30, 20.
      AddLine(lines, msg::kPiStepStartRed, step.r);
      AddLine(lines, msg::kPiStepStartBlue, step.b);
      AddLine(lines, msg::kPiStepStartGreen, step.g);
      AddLine(lines, msg::kPiStepEndRed, step.r2);
      AddLine(lines, msg::kPiStepEndBlue, step.b2);
      AddLine(lines, msg::kPiStepEndGreen, step.g2);
      return;
    case kStepDrawCutCG:
      return AddStepCutCG(msg::kPiStepDrawCutCG, step, lines);
    case kStepCopyCutCG:
      return AddStepCutCG(msg::kPiStepCopyCutCG, step, lines);
    case kStepGrayFilter:
      return AddStepFilter(msg::kPiStepGreyWhole, msg::kPiStepGrey, step, lines);
    case kStepAddFilter:
      // The filter call must come first, because it writes the title that the colour lines belong
      // under.
      AddStepFilter(msg::kPiStepAddWhole, msg::kPiStepAdd, step, lines);
      return AddStepWideColour(step, lines);
    case kStepMulFilter:
      AddStepFilter(msg::kPiStepMulWhole, msg::kPiStepMul, step, lines);
      return AddStepWideColour(step, lines);
    case kStepDrawLine:
      lines.emplace_back(msg::kPiStepLine);
      // A line is listed by its two end points, (x, y) and (x2, y2), so the rectangle helpers are
      // not used.
      AddLine(lines, msg::kPiStepStartX, step.x);
      AddLine(lines, msg::kPiStepStartY, step.y);
      AddLine(lines, msg::kPiStepEndX, step.x2);
      AddLine(lines, msg::kPiStepEndY, step.y2);
      AddStepWideColour(step, lines);
      AddLine(lines, msg::kPiStepWideAlpha, step.a);
      return;
    // The caller has already written the header, so an unlisted kind still keeps its number in the
    // sequence.
    default:
      return;
  }
}

}  // namespace

// Steps are read from index 0 but numbered from 1, in recorded order. With no steps the listing
// ends after the count line.
void DescribeConstruction(partsengine::CConstructionSprite& construction, PartListing& out) {
  const int32_t sprite = FirstOf(DrawingSprites(construction));
  const int32_t count = construction.StepCount();
  out.lines.emplace_back(msg::kPiKindConstruction);
  AddLine(out.lines, msg::kPiStepSprite, sprite);
  AddLine(out.lines, msg::kPiStepCount, count);
  for (int32_t i = 0; i < count; ++i) {
    // The blank line goes before a block, not after it, so it separates the first step from the
    // summary and none trails the last.
    out.lines.emplace_back();
    AddLine(out.lines, msg::kPiStepHeader, i + 1);
    DescribeStep(construction.GetStep(i), out.lines);
  }
  // One sprite line is printed however many steps there are, so the count is 1 even when that
  // sprite is 0.
  out.listedSpriteCount = 1;
  out.firstListedSprite = sprite;
}

}  // namespace dpparts
