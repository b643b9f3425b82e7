/*
 * Turns the content of one part state into text lines, together with a count of the listed sprites
 * and the first of them. DescribePartState resets the output, finds the content through
 * FindPartsStateContent, then uses the content's kind number to choose the cast and the Describe
 * function that fills the listing. Those functions append through AddLine and reduce the engine's
 * sprite numbers with DrawingSprites first, so a sprite number of 0 in the output means there is
 * none. Kinds that list no sprites rely on the reset for their zero count.
 */
#include "debugger/part_info.h"

#include <cmath>
#include <cstdarg>

#include "common/messages.h"
#include "debugger/message_texts.h"
#include "debugger/part_info_lines.h"
#include "parts/contents/cg_sprite.h"
#include "parts/contents/construction_sprite.h"
#include "parts/contents/detection_sprite.h"
#include "parts/contents/flash_sprite.h"
#include "parts/contents/flat_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"
#include "parts/parts_list.h"

namespace dpparts {

namespace msg = messages::debugger;
using partsengine::CSprite;

// The values travel as C varargs, so their types must match the conversions in the format. That is
// why callers pass c_str() instead of a std::string and cast size_t counts to int32_t.
void AddLine(std::vector<std::string>& lines, const char* format, ...) {
  va_list args;
  va_start(args, format);
  lines.push_back(common::FormatStringV(format, args));
  va_end(args);
}

// Drops 0 as well as negatives: {12, -1, 0, 15} becomes {12, 15}. The gaps close up, so an index
// into the result counts usable sprites, not the positions the content reported.
std::vector<int32_t> DrawingSprites(CSprite& content) {
  std::vector<int32_t> numbers;
  content.CollectSpriteNumbers(numbers);
  std::erase_if(numbers, [](int32_t n) { return n < 1; });
  return numbers;
}

// After DrawingSprites no real number is below 1, which leaves 0 free to mean that nothing draws
// the content.
int32_t FirstOf(const std::vector<int32_t>& numbers) {
  return numbers.empty() ? 0 : numbers.front();
}

namespace {

// The count is 1 even when the sprite is 0, because the listing still prints one sprite number
// line. With a count of 1 the pane's model returns this sprite directly and looks at no click.
void ListSingleSprite(PartListing& out, int32_t sprite) {
  out.listedSpriteCount = 1;
  out.firstListedSprite = sprite;
}

// Adds three lines per sprite: a blank, the ordinal from 1 and the number. Sprites {7, 9} give six
// lines, a count of 2 and 7 as the first; an empty list adds no line and sets both values to 0.
void AddSpriteBlock(PartListing& out, const std::vector<int32_t>& numbers) {
  for (size_t i = 0; i < numbers.size(); ++i) {
    out.lines.emplace_back();
    AddLine(out.lines, msg::kPiSpriteOrdinal, static_cast<int32_t>(i + 1));
    AddLine(out.lines, msg::kPiSpriteNumber, numbers[i]);
  }
  out.listedSpriteCount = static_cast<int32_t>(numbers.size());
  out.firstListedSprite = FirstOf(numbers);
}

void DescribeCG(partsengine::CCGSprite& cg, PartListing& out) {
  const int32_t sprite = FirstOf(DrawingSprites(cg));
  out.lines.emplace_back(msg::kPiKindCG);
  AddLine(out.lines, msg::kPiCGName, cg.CGName().c_str());
  AddLine(out.lines, msg::kPiSpriteNumber, sprite);
  AddLine(out.lines, msg::kPiTransform, GetTransformTypeName(cg.DrawType()));
  ListSingleSprite(out, sprite);
}

void DescribeLoopCG(partsengine::CLoopCGSprite& loop, PartListing& out) {
  const std::vector<int32_t> sprites = DrawingSprites(loop);
  // A negative frame count becomes 0, so the limit computed below cannot go negative. The count
  // line still prints the raw value.
  const int32_t names = std::max(loop.FrameCount(), 0);
  out.lines.emplace_back(msg::kPiKindLoopCG);
  AddLine(out.lines, msg::kPiLoopRate, loop.FrameTime());
  AddLine(out.lines, msg::kPiLoopCount, loop.FrameCount());
  // The smaller of the two counts keeps both CGName(i) and sprites[i] in range: 5 frames with 3
  // usable sprites list 3 blocks.
  const int32_t listed = std::min(names, static_cast<int32_t>(sprites.size()));
  for (int32_t i = 0; i < listed; ++i) {
    out.lines.emplace_back();
    AddLine(out.lines, msg::kPiSpriteOrdinal, i + 1);
    AddLine(out.lines, msg::kPiCGName, loop.CGName(i).c_str());
    AddLine(out.lines, msg::kPiSpriteNumber, sprites[static_cast<size_t>(i)]);
  }
  out.listedSpriteCount = listed;
  out.firstListedSprite = FirstOf(sprites);
}

// Lists the content's own font first, then a numbered block per text run, and the sprites last. A
// run brings its own font, but the character and line spacings belong to the whole content and are
// repeated in each block.
void DescribeText(partsengine::CTextSprite& text, PartListing& out) {
  out.lines.emplace_back(msg::kPiKindText);
  out.lines.emplace_back();
  out.lines.emplace_back(msg::kPiFontHeader);
  DescribeFont(text.Font(), text.CharSpace(), text.LineSpace(), out.lines);
  out.lines.emplace_back();
  int32_t n = 0;
  for (const partsengine::TextRun& run : text.Runs()) {
    AddLine(out.lines, msg::kPiRunHeader, ++n);
    AddLine(out.lines, msg::kPiRunText, run.text.c_str());
    DescribeFont(run.font, text.CharSpace(), text.LineSpace(), out.lines);
    out.lines.emplace_back();
  }
  AddSpriteBlock(out, DrawingSprites(text));
}

// Serves the horizontal and the vertical gauge, which share one class; only the title passed as
// `kind` tells them apart.
void DescribeGauge(partsengine::CGaugeSprite& gauge, const char* kind, PartListing& out) {
  const int32_t sprite = FirstOf(DrawingSprites(gauge));
  out.lines.emplace_back(kind);
  AddLine(out.lines, msg::kPiCGName, gauge.CGName().c_str());
  AddLine(out.lines, msg::kPiSpriteNumber, sprite);
  // Cast to double because that is the type a floating-point conversion reads from varargs.
  AddLine(out.lines, msg::kPiGaugeNumerator, static_cast<double>(gauge.Value()));
  AddLine(out.lines, msg::kPiGaugeDenominator, static_cast<double>(gauge.Maximum()));
  out.lines.emplace_back();
  ListSingleSprite(out, sprite);
}

void DescribeNumeral(partsengine::CNumeralSprite& numeral, PartListing& out) {
  using partsengine::CNumeralSprite;
  out.lines.emplace_back(msg::kPiKindNumeral);
  AddLine(out.lines, msg::kPiNumeralNumber, numeral.Number());
  // The comma line reads no setting: it always says shown.
  out.lines.emplace_back(msg::kPiNumeralComma);
  AddLine(out.lines, msg::kPiNumeralSpace, numeral.Space());
  AddLine(out.lines, msg::kPiNumeralSpace, numeral.Space());
  AddLine(out.lines, msg::kPiNumeralSize, numeral.GetWidth(), numeral.GetHeight());
  AddLine(out.lines, msg::kPiCGName, numeral.GetCGName().c_str());
  // A mode other than these two adds no mode line, and the listing goes straight on to the
  // sprites.
  if (numeral.Mode() == CNumeralSprite::kModeCG) {
    out.lines.emplace_back(msg::kPiNumeralPerDigit);
  } else if (numeral.Mode() == CNumeralSprite::kModeLinkedCG) {
    out.lines.emplace_back(msg::kPiNumeralOneCG);
    const std::vector<int32_t>& widths = numeral.Widths();
    // Entries 0 to 9 are the digits' widths, 10 the minus sign's and 11 the comma's. A table of
    // another size is left out, which keeps the fixed indices below in range.
    if (widths.size() == 12) {
      out.lines.emplace_back(msg::kPiNumeralWidths);
      for (int32_t digit = 0; digit < 10; ++digit) {
        AddLine(out.lines, msg::kPiNumeralDigitWidth, digit, widths[static_cast<size_t>(digit)]);
      }
      AddLine(out.lines, msg::kPiNumeralMinusWidth, widths[10]);
      AddLine(out.lines, msg::kPiNumeralCommaWidth, widths[11]);
    }
  }
  AddSpriteBlock(out, DrawingSprites(numeral));
}

// The position comes from the part and the size from its content, so both are needed. A null
// `cgName` leaves the name line out. No sprite is listed, so the count and first sprite keep the
// zeros set by DescribePartState.
void DescribeDetection(partsengine::CParts& part, CSprite& detection, const char* kind,
                       const std::string* cgName, PartListing& out) {
  out.lines.emplace_back(kind);
  if (cgName != nullptr) AddLine(out.lines, msg::kPiDetectionCGName, cgName->c_str());
  AddLine(out.lines, msg::kPiDetectionX, part.GetX());
  AddLine(out.lines, msg::kPiDetectionY, part.GetY());
  AddLine(out.lines, msg::kPiDetectionWidth, detection.GetWidth());
  AddLine(out.lines, msg::kPiDetectionHeight, detection.GetHeight());
}

void DescribeFlash(partsengine::CFlashSprite& flash, PartListing& out) {
  // Collected once, so the image count line and the sprite blocks at the end describe the same
  // list.
  const std::vector<int32_t> sprites = DrawingSprites(flash);
  out.lines.emplace_back(msg::kPiKindFlash);
  AddLine(out.lines, msg::kPiFlashName, flash.MovieName().c_str());
  AddLine(out.lines, msg::kPiPlayState, flash.IsEnded() ? msg::kPiStopped : msg::kPiPlaying);
  AddLine(out.lines, msg::kPiEndFrame, flash.FrameCount());
  AddLine(out.lines, msg::kPiCurrentFrame, flash.FrameCounter());
  AddLine(out.lines, msg::kPiImageCount, static_cast<int32_t>(sprites.size()));
  AddLine(out.lines, msg::kPiFlashSounds, flash.SoundCount());
  AddSpriteBlock(out, sprites);
}

void DescribeFlat(partsengine::CFlatSprite& flat, PartListing& out) {
  const std::vector<int32_t> sprites = DrawingSprites(flat);
  const partsengine::CFlatView& view = flat.View();
  out.lines.emplace_back(msg::kPiKindFlat);
  AddLine(out.lines, msg::kPiFlatName, flat.Name().c_str());
  // End and pause are separate flags with a line each: a view that has ended without being paused
  // prints ended here and playing on the next line.
  AddLine(out.lines, msg::kPiPlayState, view.IsEnd() ? msg::kPiEnded : msg::kPiPlaying);
  AddLine(out.lines, msg::kPiStopState, view.IsPaused() ? msg::kPiStopped : msg::kPiPlaying);
  AddLine(out.lines, msg::kPiEndFrame, view.GetEndFrame());
  AddLine(out.lines, msg::kPiCurrentFrame, view.GetCurrentFrame());
  AddLine(out.lines, msg::kPiImageCount, static_cast<int32_t>(sprites.size()));
  AddSpriteBlock(out, sprites);
}

}  // namespace

// The tests run in a needed order: the list before its use, the number before the existence query,
// and existence before GetParts. The state goes to PeekContent as given, with no range check here.
CSprite* FindPartsStateContent(partsengine::CPartsList* list, int32_t part, int32_t state) {
  // Asking below 1 would put the invalid-number report in the VM's error dialog.
  if (list == nullptr || part < 1 || !list->IsExistParts(part)) return nullptr;
  partsengine::CParts* found = list->GetParts(part);
  return found != nullptr ? found->PeekContent(state) : nullptr;
}

// No content answers 0, so 0 must stay unused as a content kind.
int32_t GetPartsStateKind(partsengine::CPartsList* list, int32_t part, int32_t state) {
  CSprite* content = FindPartsStateContent(list, part, state);
  return content != nullptr ? content->GetType() : 0;
}

void DescribePartState(partsengine::CPartsList* list, int32_t part, int32_t state,
                       PartListing& out) {
  // Cleared before the lookup, so an early return leaves an empty listing instead of the previous
  // part's lines and sprites.
  out.lines.clear();
  out.listedSpriteCount = 0;
  out.firstListedSprite = 0;
  CSprite* content = FindPartsStateContent(list, part, state);
  if (content == nullptr) return;
  // The kind number names the class: every kind is one final class.
  switch (content->GetType()) {
    case partsengine::kContentCG:
      return DescribeCG(*static_cast<partsengine::CCGSprite*>(content), out);
    case partsengine::kContentLoopCG:
      return DescribeLoopCG(*static_cast<partsengine::CLoopCGSprite*>(content), out);
    case partsengine::kContentText:
      return DescribeText(*static_cast<partsengine::CTextSprite*>(content), out);
    case partsengine::kContentHGauge:
      return DescribeGauge(*static_cast<partsengine::CGaugeSprite*>(content), msg::kPiKindHGauge,
                           out);
    case partsengine::kContentVGauge:
      return DescribeGauge(*static_cast<partsengine::CGaugeSprite*>(content), msg::kPiKindVGauge,
                           out);
    case partsengine::kContentNumeral:
      return DescribeNumeral(*static_cast<partsengine::CNumeralSprite*>(content), out);
    case partsengine::kContentRectangleDetection:
      // Content was found above, which required a non-null list and a non-null GetParts(part); the
      // dereference relies on that.
      return DescribeDetection(*list->GetParts(part), *content, msg::kPiKindRectangle, nullptr,
                               out);
    case partsengine::kContentFlash:
      return DescribeFlash(*static_cast<partsengine::CFlashSprite*>(content), out);
    case partsengine::kContentConstruction:
      return DescribeConstruction(*static_cast<partsengine::CConstructionSprite*>(content), out);
    case partsengine::kContentCGDetection:
      // The name's address is passed on, so CGName() has to return a reference. A pointer is used
      // because null marks the rectangle kind, which has no name.
      return DescribeDetection(*list->GetParts(part), *content, msg::kPiKindCGDetection,
                               &static_cast<partsengine::CCGDetectionSprite*>(content)->CGName(),
                               out);
    case partsengine::kContentFlat:
      return DescribeFlat(*static_cast<partsengine::CFlatSprite*>(content), out);
    // An unlisted kind leaves the output as reset: no lines and no sprites.
    default:
      return;
  }
}

// Appends to `lines` without clearing, so it can be used inside larger listings. Colours are
// stored red, green, blue but printed red, blue, green: {10, 20, 30} comes out as 10, 30, 20, and
// the edge colour follows the same order.
void DescribeFont(const partsengine::TextFont& font, int32_t charSpace, int32_t lineSpace,
                  std::vector<std::string>& lines) {
  AddLine(lines, msg::kPiFontType, GetFontTypeName(font.type));
  AddLine(lines, msg::kPiFontSize, font.size);
  AddLine(lines, msg::kPiFontRed, font.color[0]);
  AddLine(lines, msg::kPiFontBlue, font.color[2]);
  AddLine(lines, msg::kPiFontGreen, font.color[1]);
  AddLine(lines, msg::kPiFontBold, static_cast<double>(font.boldWeight));
  AddLine(lines, msg::kPiFontEdge, static_cast<double>(font.edgeWeight));
  AddLine(lines, msg::kPiFontEdgeRed, font.edgeColor[0]);
  AddLine(lines, msg::kPiFontEdgeBlue, font.edgeColor[2]);
  AddLine(lines, msg::kPiFontEdgeGreen, font.edgeColor[1]);
  AddLine(lines, msg::kPiFontCharSpace, charSpace);
  AddLine(lines, msg::kPiFontLineSpace, lineSpace);
}

// The values 2 to 255 and the negative ones fall through to unknown; 256 is the first external
// font.
const char* GetFontTypeName(int32_t type) {
  if (type == 0) return msg::kPiFontGothic;
  if (type == 1) return msg::kPiFontMincho;
  return type >= 256 ? msg::kPiFontExternal : msg::kPiFontUnknown;
}

const char* GetTransformTypeName(int32_t type) {
  static const char* const kNames[] = {msg::kPiTransformNormal,   msg::kPiTransformMirrorX,
                                       msg::kPiTransformMirrorY,  msg::kPiTransformStretch,
                                       msg::kPiTransformBilinear, msg::kPiTransformBicubic};
  // The 6 is the number of names in the table and must change with it. The lower bound keeps a
  // negative type from indexing before the array.
  return type >= 0 && type < 6 ? kNames[type] : msg::kPiTransformUnknown;
}

// Rounds once to whole ten-thousandths and splits that count, so a carry reaches the integer part:
// 0.99996 becomes 10000 units and prints 1.0000.
std::string FormatFixed4(float value, int32_t width) {
  const double magnitude = std::fabs(static_cast<double>(value));
  // Past this the ten-thousandths no longer fit a 64-bit count.
  if (!(magnitude < 1e14)) return "???";
  const long long units = std::llround(magnitude * 10000.0);
  const long long whole = units / 10000;
  const int fraction = static_cast<int>(units % 10000);
  // The sign is added as text because the whole part may be 0: -0.25 gives 2500 units, whole 0,
  // and needs "-0". A value that rounds to nothing, such as -0.00001, gets no minus.
  const std::string integer = (value < 0 && units != 0 ? "-" : "") + std::to_string(whole);
  // The width is a minimum: a longer integer part is printed in full and pushes the line wider.
  return common::FormatString("%*s.%04d", static_cast<int>(width), integer.c_str(), fraction);
}

}  // namespace dpparts
