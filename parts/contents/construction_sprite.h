// Kind 9: one sprite whose surface is built by replaying recorded drawing steps.
// Recording draws nothing; Build() makes a fresh sprite from the whole list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "parts/contents/construction_steps.h"
#include "parts/contents/single_sprite_content.h"

namespace partsengine {

class CConstructionSprite final : public CSingleSpriteContent {
 public:
  // Neither is owned; both outlive the content.
  CConstructionSprite(const SpriteHandleContext& context, const PartsProjection* projection);

  int32_t GetType() override { return kContentConstruction; }
  // Places the built sprite; Build() replays the list.
  using CSingleSpriteContent::Build;
  // Only while the engine hands out sprite numbers.
  void SetAlphaClipper(int32_t spriteNumber) override;
  bool Save(fileimage::CFileImageMaker& maker) override;
  // Short data: false, the steps read so far kept and nothing replayed.
  bool Load(common::FileImageCursor& cursor) override;

  // The three creating steps first remove every recorded step.
  void AddCreate(int32_t width, int32_t height);
  void AddCreatePixelOnly(int32_t width, int32_t height);
  void AddCreateCG(const std::string& name);
  void AddFill(int32_t x, int32_t y, int32_t width, int32_t height, int32_t r, int32_t g,
               int32_t b);
  void AddFillAlphaColor(int32_t x, int32_t y, int32_t width, int32_t height, int32_t r, int32_t g,
                         int32_t b, int32_t a);
  void AddFillAMap(int32_t x, int32_t y, int32_t width, int32_t height, int32_t a);
  void AddFillWithAlpha(int32_t x, int32_t y, int32_t width, int32_t height, int32_t r, int32_t g,
                        int32_t b, int32_t a);
  void AddDrawText(int32_t x, int32_t y, const std::string& text, int32_t charSpace,
                   int32_t lineSpace, const TextFont& font);
  void AddCopyText(int32_t x, int32_t y, const std::string& text, int32_t charSpace,
                   int32_t lineSpace, const TextFont& font);
  void AddFillGradationHorizon(int32_t x, int32_t y, int32_t width, int32_t height, int32_t r,
                               int32_t g, int32_t b, int32_t r2, int32_t g2, int32_t b2);
  void AddDrawRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t r, int32_t g,
                   int32_t b);
  void AddDrawCutCG(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                    int32_t stretchMode);
  void AddCopyCutCG(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                    int32_t stretchMode);
  void AddGrayFilter(int32_t x, int32_t y, int32_t width, int32_t height, bool wholeSurface);
  void AddAddFilter(int32_t x, int32_t y, int32_t width, int32_t height, int32_t r, int32_t g,
                    int32_t b, bool wholeSurface);
  void AddMulFilter(int32_t x, int32_t y, int32_t width, int32_t height, int32_t r, int32_t g,
                    int32_t b, bool wholeSurface);
  void AddDrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, int32_t g, int32_t b,
                   int32_t a);
  // Leaves the built sprite, the area and the changed flag.
  void ClearSteps() { steps_.clear(); }

  // Replays every step into a fresh sprite; an empty list keeps the old one (true).
  // A failing step makes the answer false, the later steps still run. Thousands of
  // steps, or a text of millions of characters, draw for seconds, which an end does
  // not wait for: `stop` is asked before each step and inside a text step, and once
  // it answers true the build gives up, leaving no sprite (as before any build) and
  // answering false, so that a later build of the same list draws it whole. The
  // form without `stop` asks the script's VM (trov3vm::StopScriptCallIfEnding).
  bool Build();
  bool Build(const std::function<bool()>& stop);
  // Ignored when any value is negative.
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);
  // A step of kind -1 outside 0..count-1.
  ConstructionStep GetStep(int32_t index) const;
  int32_t StepCount() const { return static_cast<int32_t>(steps_.size()); }

 private:
  ~CConstructionSprite() override = default;
  void BuildAt(const PartsPlacement& at) override;
  ConstructionStep& Append(int32_t kind);
  void AddRect(int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height, int32_t r,
               int32_t g, int32_t b, int32_t a);

  SpriteHandleContext context_;
  std::vector<ConstructionStep> steps_;
};

}  // namespace partsengine
