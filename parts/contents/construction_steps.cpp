#include "parts/contents/construction_steps.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "graphics/surface/surface_factory.h"
#include "parts/base/surface_drawing.h"
#include "parts/contents/text_layout.h"
#include "parts/message_texts.h"

namespace partsengine {
namespace {

namespace m = messages::parts;

// A text of millions of characters draws for seconds, which an end does not wait for.
constexpr size_t kCharactersPerStopAsk = 256;

// Pen positions and bar widths come from the script: sums that cannot wrap.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool Create(const ConstructionStep& s, SpriteHandle& sprite, bool pixelOnly) {
  sprite.Delete();
  const bool sized = surfacefactory::RequestedSizeAllowed(s.width, s.height);
  const bool made = sized && (pixelOnly ? sprite.CreatePixelOnly(s.width, s.height)
                                        : sprite.Create(s.width, s.height, 0, 0, 0, 255));
  if (made) return true;
  if (pixelOnly) {
    common::PrintLog(m::kStepCreatePixelOnlyFailed, s.width, s.height);
  } else {
    common::PrintLog(m::kStepCreateFailed, s.width, s.height);
  }
  return false;
}

bool CreateCG(const ConstructionStep& s, SpriteHandle& sprite) {
  sprite.Delete();
  if (sprite.SetCG(s.cgName)) return true;
  common::PrintLog(m::kStepCreateCGFailed, s.cgName.c_str());
  return false;
}

bool Gradation(const ConstructionStep& s, SurfaceDrawing& draw) {
  for (int32_t i = 0; i < s.height; ++i) {
    const auto mix = [&](int32_t from, int32_t to) {
      return static_cast<int32_t>(from + int64_t{to - from} * i / s.height);
    };
    if (!draw.FillRGB(s.x, s.y + i, s.width, 1, mix(s.r, s.r2), mix(s.g, s.g2), mix(s.b, s.b2))) {
      common::PrintLog(m::kStepGradationFailed, s.x, s.y, s.width, s.height);
      return false;
    }
  }
  return true;
}

bool Outline(const ConstructionStep& s, SurfaceDrawing& draw) {
  if (s.width <= 0 || s.height <= 0) return true;
  // All four sides are drawn even when one fails.
  bool ok = draw.FillRGB(s.x, s.y, s.width, 1, s.r, s.g, s.b);
  ok = draw.FillRGB(s.x, s.y + s.height - 1, s.width, 1, s.r, s.g, s.b) && ok;
  ok = draw.FillRGB(s.x, s.y, 1, s.height, s.r, s.g, s.b) && ok;
  ok = draw.FillRGB(s.x + s.width - 1, s.y, 1, s.height, s.r, s.g, s.b) && ok;
  if (!ok) common::PrintLog(m::kStepRectFailed, s.x, s.y, s.width, s.height);
  return ok;
}

bool CutCG(const ConstructionStep& s, const SpriteHandleContext& context, SurfaceDrawing& draw) {
  SpriteHandle cut(context);
  bool ok = cut.SetCutCG(s.sourceX, s.sourceY, s.sourceWidth, s.sourceHeight, s.cgName);
  if (ok && (s.sourceWidth != s.width || s.sourceHeight != s.height)) {
    if (s.stretchMode == 1) {
      ok = cut.StretchTo(s.width, s.height);
    } else if (s.stretchMode == 2) {
      ok = cut.StretchBilinearTo(s.width, s.height);
    }
  }
  if (ok) {
    ISurface* source =
        cut.HasSprite() ? SpriteEngineBridge::GetSpriteSurface(cut.Number()) : nullptr;
    const int32_t w = source != nullptr ? source->GetWidth() : 0;
    const int32_t h = source != nullptr ? source->GetHeight() : 0;
    ok = s.kind == kStepDrawCutCG ? draw.BlendSurface(s.x, s.y, source, w, h)
                                  : draw.CopySurface(s.x, s.y, source, w, h);
  }
  cut.Delete();
  if (!ok) {
    common::PrintLog(m::kStepCutCGFailed, s.sourceX, s.sourceY, s.sourceWidth, s.sourceHeight, s.x,
                     s.y, s.width, s.height);
  }
  return ok;
}

// The byte length of the character at `at`: a lead byte takes the next byte with it,
// a lead byte at the very end is one byte.
size_t CharacterLength(std::string_view text, size_t at) {
  return IsLeadByte(static_cast<uint8_t>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// Characters and bars come from the text kinds' glyph source, pasted straight from
// the surfaces it renders. The text is walked where it lies: one of millions of
// characters costs what it draws.
bool Text(const ConstructionStep& s, const SpriteHandleContext& context, SurfaceDrawing& draw,
          int32_t surfaceW, int32_t surfaceH, const std::function<bool()>& stop) {
  constexpr std::string_view kDash = "\x81\x5C";
  const bool blend = s.kind == kStepDrawText;
  const auto paste = [&](int32_t px, int32_t py, ISurface* source, int32_t w, int32_t h) {
    if (blend) {
      draw.BlendSurface(px, py, source, w, h);
    } else {
      draw.CopySurface(px, py, source, w, h);
    }
  };
  ITextGlyphSource& glyphs = TextGlyphs();
  if (context.firstSpriteNumber != nullptr) glyphs.SetStyle(s.font);
  const std::string_view text = s.text;
  const auto at = [&](size_t i) { return text.substr(i, CharacterLength(text, i)); };
  const int32_t lineHeight = GetFontLineHeight(s.font);
  int32_t px = s.x, py = s.y;
  bool ok = true;
  size_t characters = 0;
  for (size_t i = 0; i < text.size();) {
    if (++characters % kCharactersPerStopAsk == 0 && stop && stop()) return false;
    const std::string_view c = at(i);
    if (c == "\n") {
      px = s.x;
      py = Saturate(int64_t{py} + lineHeight + s.lineSpace);
      ++i;
      continue;
    }
    if (c == kDash) {
      int32_t n = 0;
      for (; i < text.size() && at(i) == kDash; i += kDash.size()) ++n;
      const int64_t barWidth = int64_t{lineHeight} * n + int64_t{s.charSpace} * (n - 1);
      ISurface* bar = barWidth > 0 && barWidth <= INT32_MAX
                          ? glyphs.RenderDash(static_cast<int32_t>(barWidth), lineHeight)
                          : nullptr;
      if (bar == nullptr) {
        ok = false;
        break;
      }
      const int32_t w = static_cast<int32_t>(std::min<int64_t>(barWidth, int64_t{surfaceW} - px));
      paste(px, py, bar, w, Saturate(std::min<int64_t>(lineHeight, int64_t{surfaceH} - py)));
      bar->Release();
      px = Saturate(int64_t{px} + w + s.charSpace);
      continue;
    }
    ISurface* glyph = glyphs.RenderGlyph(std::string(c));
    if (glyph != nullptr) {
      const int32_t w = glyph->GetWidth(), h = glyph->GetHeight();
      paste(px, py, glyph, Saturate(std::min<int64_t>(w, int64_t{surfaceW} - px)),
            Saturate(std::min<int64_t>(h, int64_t{surfaceH} - py)));
      glyph->Release();
      px = Saturate(int64_t{px} + w + s.charSpace);
    }
    i += c.size();
  }
  if (!ok) common::PrintLog(m::kStepTextFailed, s.x, s.y, s.text.c_str());
  return ok;
}

bool Filter(const ConstructionStep& s, SurfaceDrawing& draw, int32_t surfaceW, int32_t surfaceH) {
  const int32_t x = s.wholeSurface ? 0 : s.x, y = s.wholeSurface ? 0 : s.y;
  const int32_t w = s.wholeSurface ? surfaceW : s.width, h = s.wholeSurface ? surfaceH : s.height;
  switch (s.kind) {
    case kStepGrayFilter:
      if (draw.GrayFilter(x, y, w, h)) return true;
      common::PrintLog(m::kStepGrayFilterFailed, x, y, w, h);
      return false;
    case kStepAddFilter:
      if (draw.AddFilter(x, y, w, h, s.r, s.g, s.b)) return true;
      common::PrintLog(m::kStepAddFilterFailed, x, y, w, h, s.r, s.g, s.b);
      return false;
    default:
      if (draw.MulFilter(x, y, w, h, s.r, s.g, s.b)) return true;
      common::PrintLog(m::kStepMulFilterFailed, x, y, w, h, s.r, s.g, s.b);
      return false;
  }
}

bool Line(const ConstructionStep& s, SurfaceDrawing& draw) {
  if (!draw.DrawLine(s.x, s.y, s.x2, s.y2, s.r, s.g, s.b)) {
    common::PrintLog(m::kStepLinePixelFailed, s.x, s.y, s.x2, s.y2, s.r, s.g, s.b, s.a);
    return false;
  }
  if (!draw.DrawLineAlpha(s.x, s.y, s.x2, s.y2, s.a)) {
    common::PrintLog(m::kStepLineAlphaFailed, s.x, s.y, s.x2, s.y2, s.r, s.g, s.b, s.a);
    return false;
  }
  return true;
}

}  // namespace

bool ExecuteConstructionStep(const ConstructionStep& s, SpriteHandle& sprite,
                             const SpriteHandleContext& context,
                             const std::function<bool()>& stop) {
  switch (s.kind) {
    case kStepCreate:
      return Create(s, sprite, false);
    case kStepCreatePixelOnly:
      return Create(s, sprite, true);
    case kStepCreateCG:
      return CreateCG(s, sprite);
    default:
      break;
  }
  if (s.kind < kStepFill || s.kind > kStepDrawLine) return true;
  if (!sprite.HasSprite()) return false;
  int32_t surfaceW = 0, surfaceH = 0;
  SpriteEngineBridge::GetSpriteSize(sprite.Number(), &surfaceW, &surfaceH);
  SurfaceDrawing draw(sprite, context);
  switch (s.kind) {
    case kStepFill:
      if (draw.FillRGB(s.x, s.y, s.width, s.height, s.r, s.g, s.b)) return true;
      common::PrintLog(m::kStepFillFailed, s.x, s.y, s.width, s.height, s.r, s.g, s.b);
      return false;
    case kStepFillAlphaColor:
      if (draw.BlendColor(s.x, s.y, s.width, s.height, s.r, s.g, s.b, s.a)) return true;
      common::PrintLog(m::kStepFillAlphaColorFailed, s.x, s.y, s.width, s.height, s.r, s.g, s.b,
                       s.a);
      return false;
    case kStepFillAMap:
      if (draw.FillAlpha(s.x, s.y, s.width, s.height, s.a)) return true;
      common::PrintLog(m::kStepFillAMapFailed, s.x, s.y, s.width, s.height, s.a);
      return false;
    case kStepFillWithAlpha:
      if (draw.FillRGBA(s.x, s.y, s.width, s.height, s.r, s.g, s.b, s.a)) return true;
      common::PrintLog(m::kStepFillWithAlphaFailed, s.x, s.y, s.width, s.height, s.r, s.g, s.b,
                       s.a);
      return false;
    case kStepDrawText:
    case kStepCopyText:
      return Text(s, context, draw, surfaceW, surfaceH, stop);
    case kStepFillGradationHorizon:
      return Gradation(s, draw);
    case kStepDrawRect:
      return Outline(s, draw);
    case kStepDrawCutCG:
    case kStepCopyCutCG:
      return CutCG(s, context, draw);
    case kStepDrawLine:
      return Line(s, draw);
    default:
      return Filter(s, draw, surfaceW, surfaceH);
  }
}

}  // namespace partsengine
