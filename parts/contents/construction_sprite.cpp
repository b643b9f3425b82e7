#include "parts/contents/construction_sprite.h"

#include "parts/base/projection.h"
#include "vm/exec/vm_interfaces.h"

namespace partsengine {

CConstructionSprite::CConstructionSprite(const SpriteHandleContext& context,
                                         const PartsProjection* projection)
    : CSingleSpriteContent(context, projection), context_(context) {}

ConstructionStep& CConstructionSprite::Append(int32_t kind) {
  ConstructionStep& step = steps_.emplace_back();
  step.kind = kind;
  return step;
}

void CConstructionSprite::AddCreate(int32_t width, int32_t height) {
  steps_.clear();
  ConstructionStep& s = Append(kStepCreate);
  s.width = width;
  s.height = height;
}

void CConstructionSprite::AddCreatePixelOnly(int32_t width, int32_t height) {
  steps_.clear();
  ConstructionStep& s = Append(kStepCreatePixelOnly);
  s.width = width;
  s.height = height;
}

void CConstructionSprite::AddCreateCG(const std::string& name) {
  steps_.clear();
  Append(kStepCreateCG).cgName = name;
}

void CConstructionSprite::AddRect(int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height,
                                  int32_t r, int32_t g, int32_t b, int32_t a) {
  ConstructionStep& s = Append(kind);
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  s.r = r;
  s.g = g;
  s.b = b;
  s.a = a;
}

void CConstructionSprite::AddFill(int32_t x, int32_t y, int32_t width, int32_t height, int32_t r,
                                  int32_t g, int32_t b) {
  AddRect(kStepFill, x, y, width, height, r, g, b, 0);
}

void CConstructionSprite::AddFillAlphaColor(int32_t x, int32_t y, int32_t width, int32_t height,
                                            int32_t r, int32_t g, int32_t b, int32_t a) {
  AddRect(kStepFillAlphaColor, x, y, width, height, r, g, b, a);
}

void CConstructionSprite::AddFillAMap(int32_t x, int32_t y, int32_t width, int32_t height,
                                      int32_t a) {
  AddRect(kStepFillAMap, x, y, width, height, 0, 0, 0, a);
}

void CConstructionSprite::AddFillWithAlpha(int32_t x, int32_t y, int32_t width, int32_t height,
                                           int32_t r, int32_t g, int32_t b, int32_t a) {
  AddRect(kStepFillWithAlpha, x, y, width, height, r, g, b, a);
}

void CConstructionSprite::AddDrawText(int32_t x, int32_t y, const std::string& text,
                                      int32_t charSpace, int32_t lineSpace, const TextFont& font) {
  ConstructionStep& s = Append(kStepDrawText);
  s.x = x;
  s.y = y;
  s.text = text;
  s.charSpace = charSpace;
  s.lineSpace = lineSpace;
  s.font = font;
}

void CConstructionSprite::AddCopyText(int32_t x, int32_t y, const std::string& text,
                                      int32_t charSpace, int32_t lineSpace, const TextFont& font) {
  AddDrawText(x, y, text, charSpace, lineSpace, font);
  steps_.back().kind = kStepCopyText;
}

void CConstructionSprite::AddFillGradationHorizon(int32_t x, int32_t y, int32_t width,
                                                  int32_t height, int32_t r, int32_t g, int32_t b,
                                                  int32_t r2, int32_t g2, int32_t b2) {
  AddRect(kStepFillGradationHorizon, x, y, width, height, r, g, b, 0);
  ConstructionStep& s = steps_.back();
  s.r2 = r2;
  s.g2 = g2;
  s.b2 = b2;
}

void CConstructionSprite::AddDrawRect(int32_t x, int32_t y, int32_t width, int32_t height,
                                      int32_t r, int32_t g, int32_t b) {
  AddRect(kStepDrawRect, x, y, width, height, r, g, b, 0);
}

void CConstructionSprite::AddDrawCutCG(const std::string& name, int32_t x, int32_t y, int32_t width,
                                       int32_t height, int32_t sourceX, int32_t sourceY,
                                       int32_t sourceWidth, int32_t sourceHeight,
                                       int32_t stretchMode) {
  AddRect(kStepDrawCutCG, x, y, width, height, 0, 0, 0, 0);
  ConstructionStep& s = steps_.back();
  s.cgName = name;
  s.sourceX = sourceX;
  s.sourceY = sourceY;
  s.sourceWidth = sourceWidth;
  s.sourceHeight = sourceHeight;
  s.stretchMode = stretchMode;
}

void CConstructionSprite::AddCopyCutCG(const std::string& name, int32_t x, int32_t y, int32_t width,
                                       int32_t height, int32_t sourceX, int32_t sourceY,
                                       int32_t sourceWidth, int32_t sourceHeight,
                                       int32_t stretchMode) {
  AddDrawCutCG(name, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, stretchMode);
  steps_.back().kind = kStepCopyCutCG;
}

void CConstructionSprite::AddGrayFilter(int32_t x, int32_t y, int32_t width, int32_t height,
                                        bool wholeSurface) {
  AddRect(kStepGrayFilter, x, y, width, height, 0, 0, 0, 0);
  steps_.back().wholeSurface = wholeSurface;
}

void CConstructionSprite::AddAddFilter(int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t r, int32_t g, int32_t b, bool wholeSurface) {
  AddRect(kStepAddFilter, x, y, width, height, r, g, b, 0);
  steps_.back().wholeSurface = wholeSurface;
}

void CConstructionSprite::AddMulFilter(int32_t x, int32_t y, int32_t width, int32_t height,
                                       int32_t r, int32_t g, int32_t b, bool wholeSurface) {
  AddRect(kStepMulFilter, x, y, width, height, r, g, b, 0);
  steps_.back().wholeSurface = wholeSurface;
}

void CConstructionSprite::AddDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r,
                                      int32_t g, int32_t b, int32_t a) {
  AddRect(kStepDrawLine, x1, y1, 0, 0, r, g, b, a);
  ConstructionStep& s = steps_.back();
  s.x2 = x2;
  s.y2 = y2;
}

bool CConstructionSprite::Build() {
  return Build([] { return trov3vm::StopScriptCallIfEnding(); });
}

bool CConstructionSprite::Build(const std::function<bool()>& stop) {
  if (steps_.empty()) return true;
  sprite_.Delete();
  changed_ = true;
  bool stopped = false;
  const std::function<bool()> ask = [&] { return stopped = stopped || (stop && stop()); };
  bool ok = true;
  for (const ConstructionStep& step : steps_) {
    if (ask()) break;
    if (step.kind < kStepCreate || step.kind > kStepDrawLine) continue;
    ok = ExecuteConstructionStep(step, sprite_, context_, ask) && ok;
  }
  if (!stopped) return ok;
  // A surface half drawn is never shown.
  sprite_.Delete();
  return false;
}

void CConstructionSprite::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  area_ = {x, y, width, height};
  changed_ = true;
}

ConstructionStep CConstructionSprite::GetStep(int32_t index) const {
  if (index < 0 || index >= StepCount()) return {};
  return steps_[static_cast<size_t>(index)];
}

void CConstructionSprite::SetAlphaClipper(int32_t spriteNumber) {
  if (context_.firstSpriteNumber != nullptr && sprite_.HasSprite()) {
    SpriteEngineBridge::SetAlphaClipper(sprite_.Number(), spriteNumber);
  }
}

void CConstructionSprite::BuildAt(const PartsPlacement& at) {
  if (!sprite_.HasSprite()) return;
  sprite_.SetSurfaceArea(area_.x, area_.y, area_.width, area_.height);
  PlaceSprite(sprite_, projection_, Visible(), at);
}

namespace {

void WriteFont(fileimage::CFileImageMaker& maker, const TextFont& font) {
  maker.WriteInt32(font.type);
  maker.WriteInt32(font.size);
  for (int i = 0; i < 3; ++i) maker.WriteInt32(font.color[i]);
  maker.WriteFloat(font.boldWeight);
  for (int i = 0; i < 3; ++i) maker.WriteInt32(font.edgeColor[i]);
  maker.WriteFloat(font.edgeWeight);
}

bool ReadFont(common::FileImageCursor& cursor, TextFont& font) {
  int32_t color[3] = {}, edge[3] = {};
  if (!cursor.ReadInt32(font.type) || !cursor.ReadInt32(font.size) || !cursor.ReadInt32(color[0]) ||
      !cursor.ReadInt32(color[1]) || !cursor.ReadInt32(color[2]) ||
      !cursor.ReadFloat(font.boldWeight) || !cursor.ReadInt32(edge[0]) ||
      !cursor.ReadInt32(edge[1]) || !cursor.ReadInt32(edge[2]) ||
      !cursor.ReadFloat(font.edgeWeight)) {
    return false;
  }
  const ClampedColor c = MakeClampedColor(color[0], color[1], color[2]);
  const ClampedColor e = MakeClampedColor(edge[0], edge[1], edge[2]);
  font.color[0] = c.red;
  font.color[1] = c.green;
  font.color[2] = c.blue;
  font.color[3] = c.alpha;
  font.edgeColor[0] = e.red;
  font.edgeColor[1] = e.green;
  font.edgeColor[2] = e.blue;
  font.edgeColor[3] = e.alpha;
  return true;
}

// The kind's own fields, in save order; the same list reads and writes.
template <typename Io>
bool StepFields(ConstructionStep& s, Io& io) {
  switch (s.kind) {
    case kStepCreate:
    case kStepCreatePixelOnly:
      return io.Int(s.width) && io.Int(s.height);
    case kStepCreateCG:
      return io.Text(s.cgName);
    case kStepFill:
    case kStepDrawRect:
      return io.Int(s.x) && io.Int(s.y) && io.Int(s.width) && io.Int(s.height) && io.Int(s.r) &&
             io.Int(s.g) && io.Int(s.b);
    case kStepFillAlphaColor:
    case kStepFillWithAlpha:
      return io.Int(s.x) && io.Int(s.y) && io.Int(s.width) && io.Int(s.height) && io.Int(s.r) &&
             io.Int(s.g) && io.Int(s.b) && io.Int(s.a);
    case kStepFillAMap:
      return io.Int(s.x) && io.Int(s.y) && io.Int(s.width) && io.Int(s.height) && io.Int(s.a);
    case kStepDrawText:
    case kStepCopyText:
      return io.Int(s.x) && io.Int(s.y) && io.Text(s.text) && io.Font(s.font) &&
             io.Int(s.charSpace) && io.Int(s.lineSpace);
    case kStepFillGradationHorizon:
      return io.Int(s.x) && io.Int(s.y) && io.Int(s.width) && io.Int(s.height) && io.Int(s.r) &&
             io.Int(s.g) && io.Int(s.b) && io.Int(s.r2) && io.Int(s.g2) && io.Int(s.b2);
    case kStepDrawCutCG:
    case kStepCopyCutCG:
      return io.Text(s.cgName) && io.Int(s.sourceX) && io.Int(s.sourceY) && io.Int(s.sourceWidth) &&
             io.Int(s.sourceHeight) && io.Int(s.x) && io.Int(s.y) && io.Int(s.width) &&
             io.Int(s.height) && io.Int(s.stretchMode);
    case kStepGrayFilter:
      return io.Int(s.x) && io.Int(s.y) && io.Int(s.width) && io.Int(s.height) &&
             io.Bool(s.wholeSurface);
    case kStepAddFilter:
    case kStepMulFilter:
      return io.Int(s.x) && io.Int(s.y) && io.Int(s.width) && io.Int(s.height) && io.Int(s.r) &&
             io.Int(s.g) && io.Int(s.b) && io.Bool(s.wholeSurface);
    case kStepDrawLine:
      return io.Int(s.x) && io.Int(s.y) && io.Int(s.x2) && io.Int(s.y2) && io.Int(s.r) &&
             io.Int(s.g) && io.Int(s.b) && io.Int(s.a);
    default:
      return true;
  }
}

struct Writer {
  fileimage::CFileImageMaker& maker;
  bool Int(int32_t& v) {
    maker.WriteInt32(v);
    return true;
  }
  bool Bool(bool& v) {
    maker.WriteBool(v);
    return true;
  }
  bool Text(std::string& v) {
    maker.WriteCString(v);
    return true;
  }
  bool Font(TextFont& v) {
    WriteFont(maker, v);
    return true;
  }
};

struct Reader {
  common::FileImageCursor& cursor;
  bool Int(int32_t& v) { return cursor.ReadInt32(v); }
  bool Bool(bool& v) { return cursor.ReadBool(v); }
  bool Text(std::string& v) { return cursor.ReadCString(v); }
  bool Font(TextFont& v) { return ReadFont(cursor, v); }
};

}  // namespace

bool CConstructionSprite::Save(fileimage::CFileImageMaker& maker) {
  Writer writer{maker};
  maker.WriteInt32(StepCount());
  for (ConstructionStep& step : steps_) {
    maker.WriteInt32(step.kind);
    StepFields(step, writer);
  }
  maker.WriteInt32(area_.x);
  maker.WriteInt32(area_.y);
  maker.WriteInt32(area_.width);
  maker.WriteInt32(area_.height);
  return true;
}

bool CConstructionSprite::Load(common::FileImageCursor& cursor) {
  steps_.clear();
  Reader reader{cursor};
  int32_t count = 0;
  if (!cursor.ReadInt32(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    ConstructionStep& step = steps_.emplace_back();
    int32_t kind = 0;
    if (!cursor.ReadInt32(kind)) return false;
    // A kind outside the list reads nothing and stays an empty step.
    if (kind < kStepCreate || kind > kStepDrawLine) continue;
    step.kind = kind;
    if (!StepFields(step, reader)) return false;
  }
  SurfaceArea area;
  if (!cursor.ReadInt32(area.x) || !cursor.ReadInt32(area.y) || !cursor.ReadInt32(area.width) ||
      !cursor.ReadInt32(area.height)) {
    return false;
  }
  Build();
  if (area.width < 0 || area.height < 0) return true;
  if (area.x >= 0 && area.y >= 0) {
    area_ = area;
    changed_ = true;
  }
  return true;
}

}  // namespace partsengine
