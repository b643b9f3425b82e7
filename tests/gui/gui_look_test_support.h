// The GUI drawing tests' world: the parts tests' engines, the debug log caught, and
// the recorded construction steps of a part's state as short lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "parts/contents/construction_sprite.h"
#include "tests/parts/parts_test_support.h"

namespace guilooktest {

using partsengine::ConstructionStep;

// Turns a part's recorded construction steps into short text lines, so that a test can compare a
// drawing with a list of strings. Steps finds the content through Construction, walks its steps in
// order and gives each to Describe, which puts the line together with the colour and font helpers.
// The fixture also gathers what the log viewer is sent, and Log hands that over and empties it.
// The log sink lives only between SetUp and TearDown of one test.
inline std::string Rgb(int32_t r, int32_t g, int32_t b) {
  return common::FormatString("%d,%d,%d", r, g, b);
}
inline std::string Grey(int32_t g) {
  return Rgb(g, g, g);
}

// %g drops trailing zeros, so a bold weight of 1.5f reads 1.5 and a weight of 0 reads 0.
inline std::string DescribeFont(const partsengine::TextFont& f) {
  return common::FormatString("font %d %d %d,%d,%d,%d %g %g %d,%d,%d,%d", f.type, f.size,
                              f.color[0], f.color[1], f.color[2], f.color[3],
                              static_cast<double>(f.boldWeight), static_cast<double>(f.edgeWeight),
                              f.edgeColor[0], f.edgeColor[1], f.edgeColor[2], f.edgeColor[3]);
}

// One line a step, with the values the step's kind uses.
inline std::string Describe(const ConstructionStep& s) {
  using common::FormatString;
  // Used by the kinds that cover an area: 40 by 50 at 2,3 reads "2 3 40 50".
  const std::string rect = FormatString("%d %d %d %d", s.x, s.y, s.width, s.height);
  switch (s.kind) {
    case partsengine::kStepCreate:
      return FormatString("Create %d %d", s.width, s.height);
    case partsengine::kStepCreateCG:
      return "CreateCG " + s.cgName;
    case partsengine::kStepFill:
      return "Fill " + rect + " " + Rgb(s.r, s.g, s.b);
    case partsengine::kStepFillAlphaColor:
      return "FillAlphaColor " + rect + " " + Rgb(s.r, s.g, s.b) + FormatString(",%d", s.a);
    case partsengine::kStepFillAMap:
      return "FillAMap " + rect + FormatString(" %d", s.a);
    case partsengine::kStepFillWithAlpha:
      return "FillWithAlpha " + rect + " " + Rgb(s.r, s.g, s.b) + FormatString(",%d", s.a);
    // Both text kinds share one layout and differ in the first word. The quotes keep an empty text
    // or a trailing space visible in the line.
    case partsengine::kStepDrawText:
    case partsengine::kStepCopyText:
      return FormatString("%s %d %d '%s' %d %d ",
                          s.kind == partsengine::kStepDrawText ? "DrawText" : "CopyText", s.x, s.y,
                          s.text.c_str(), s.charSpace, s.lineSpace) +
             DescribeFont(s.font);
    case partsengine::kStepFillGradationHorizon:
      return "Gradation " + rect + " " + Rgb(s.r, s.g, s.b) + ">" + Rgb(s.r2, s.g2, s.b2);
    case partsengine::kStepDrawRect:
      return "Rect " + rect + " " + Rgb(s.r, s.g, s.b);
    case partsengine::kStepDrawCutCG:
    case partsengine::kStepCopyCutCG:
      return FormatString("%s %s ",
                          s.kind == partsengine::kStepDrawCutCG ? "DrawCutCG" : "CopyCutCG",
                          s.cgName.c_str()) +
             rect +
             FormatString(" %d %d %d %d %d", s.sourceX, s.sourceY, s.sourceWidth, s.sourceHeight,
                          s.stretchMode);
    case partsengine::kStepDrawLine:
      return FormatString("Line %d %d %d %d ", s.x, s.y, s.x2, s.y2) + Rgb(s.r, s.g, s.b) +
             FormatString(",%d", s.a);
    // A kind without a case still gives a line, so the list stays as long as the recorded steps.
    default:
      return FormatString("kind %d", s.kind);
  }
}

class LookTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    // The sink captures this fixture, so TearDown must clear it before the fixture goes. Each view
    // is copied into a string of its own.
    common::SetLogViewerSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    common::SetLogViewerSink(nullptr);
    PartsTest::TearDown();
  }
  // Gives the lines since the last call; a second call straight after it gives none.
  std::vector<std::string> Log() { return std::exchange(log_, {}); }

  // The state's construction content as it is, never made; null for another kind.
  static partsengine::CConstructionSprite* Construction(int32_t part, int32_t state = 1) {
    if (!List().IsExistParts(part)) return nullptr;
    partsengine::CSprite* content = Part(part).GetContent(state);
    // The type is compared first because static_cast checks nothing at run time.
    return content != nullptr && content->GetType() == partsengine::kContentConstruction
               ? static_cast<partsengine::CConstructionSprite*>(content)
               : nullptr;
  }
  static std::vector<std::string> Steps(int32_t part, int32_t state = 1) {
    std::vector<std::string> lines;
    const partsengine::CConstructionSprite* c = Construction(part, state);
    // A null content ends the loop before StepCount is reached, so it gives the same empty list as
    // a content without steps.
    for (int32_t i = 0; c != nullptr && i < c->StepCount(); ++i) {
      lines.push_back(Describe(c->GetStep(i)));
    }
    return lines;
  }

  std::vector<std::string> log_;
};

}  // namespace guilooktest
