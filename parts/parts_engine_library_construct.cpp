// Functions 9 and 10 (the looping CG), 29 to 34 (the gauges) and 70 to 89 (recording
// drawing steps into a state's construction content, replaying them, the shown area).
#include <string>

#include "parts/contents/construction_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::StringArg;

namespace {

template <typename Kind>
CSprite* MakeKind(const SpriteHandleContext& context, const PartsProjection* projection) {
  return new Kind(context, projection);
}

// The part's state (argument `stateAt`) as a content of the kind, a content of
// another kind replaced; null when the part or the state cannot be had.
template <typename Kind>
Kind* StateContent(const HLLArgumentBlock& args, int stateAt, int32_t kind) {
  CParts* part = Part(Int(args, 0));
  CSprite* content =
      part != nullptr ? part->GetContentOfKind(Int(args, stateAt), kind, &MakeKind<Kind>) : nullptr;
  return static_cast<Kind*>(content);
}

CConstructionSprite* StateConstruction(const HLLArgumentBlock& args, int stateAt) {
  return StateContent<CConstructionSprite>(args, stateAt, kContentConstruction);
}

// Runs `add` on the state's content: the row's bool result.
template <typename Add>
bool Record(const HLLArgumentBlock& args, int stateAt, Add add) {
  CConstructionSprite* content = StateConstruction(args, stateAt);
  if (content == nullptr) return false;
  add(*content);
  return true;
}

// Text rows: x, y, text, font type, size, r, g, b, bold, edge r, g, b, edge weight,
// char space, line space, state.
bool RecordText(const HLLArgumentBlock& args, bool copy) {
  const IString* text = StringArg(&args, 3);
  if (text == nullptr) return false;
  const std::string value = text->Get();
  const TextFont font =
      MakeTextFont(Int(args, 4), Int(args, 5), Int(args, 6), Int(args, 7), Int(args, 8),
                   Float(args, 9), Float(args, 13), Int(args, 10), Int(args, 11), Int(args, 12));
  return Record(args, 16, [&](CConstructionSprite& c) {
    if (copy) {
      c.AddCopyText(Int(args, 1), Int(args, 2), value, Int(args, 14), Int(args, 15), font);
    } else {
      c.AddDrawText(Int(args, 1), Int(args, 2), value, Int(args, 14), Int(args, 15), font);
    }
  });
}

// Cut-CG rows: name, x, y, width, height, source x, y, width, height, mode, state.
bool RecordCutCG(const HLLArgumentBlock& args, bool copy) {
  const IString* name = StringArg(&args, 1);
  if (name == nullptr) return false;
  const std::string value = name->Get();
  return Record(args, 11, [&](CConstructionSprite& c) {
    if (copy) {
      c.AddCopyCutCG(value, Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5), Int(args, 6),
                     Int(args, 7), Int(args, 8), Int(args, 9), Int(args, 10));
    } else {
      c.AddDrawCutCG(value, Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5), Int(args, 6),
                     Int(args, 7), Int(args, 8), Int(args, 9), Int(args, 10));
    }
  });
}

bool Row(uint32_t number, const HLLArgumentBlock& args) {
  const auto i = [&](int at) { return Int(args, at); };
  switch (number) {
    case 70:  // ClearPartsConstructionProcess(part, state)
      return Record(args, 1, [](CConstructionSprite& c) { c.ClearSteps(); });
    case 71:  // AddCreateToPartsConstructionProcess(part, w, h, state)
      return Record(args, 3, [&](CConstructionSprite& c) { c.AddCreate(i(1), i(2)); });
    case 72:  // AddCreatePixelOnlyToPartsConstructionProcess(part, w, h, state)
      return Record(args, 3, [&](CConstructionSprite& c) { c.AddCreatePixelOnly(i(1), i(2)); });
    case 73: {  // AddCreateCGToProcess(part, string name, state)
      const IString* name = StringArg(&args, 1);
      if (name == nullptr) return false;
      const std::string value = name->Get();
      return Record(args, 2, [&](CConstructionSprite& c) { c.AddCreateCG(value); });
    }
    case 74:  // AddFill...(part, x, y, w, h, r, g, b, state)
      return Record(args, 8, [&](CConstructionSprite& c) {
        c.AddFill(i(1), i(2), i(3), i(4), i(5), i(6), i(7));
      });
    case 75:  // AddFillAlphaColor...(part, x, y, w, h, r, g, b, alpha, state)
      return Record(args, 9, [&](CConstructionSprite& c) {
        c.AddFillAlphaColor(i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8));
      });
    case 76:  // AddFillAMap...(part, x, y, w, h, alpha, state)
      return Record(args, 6,
                    [&](CConstructionSprite& c) { c.AddFillAMap(i(1), i(2), i(3), i(4), i(5)); });
    case 77:  // AddFillWithAlpha...(part, x, y, w, h, r, g, b, alpha, state)
      return Record(args, 9, [&](CConstructionSprite& c) {
        c.AddFillWithAlpha(i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8));
      });
    case 78:  // AddFillGradationHorizon...(part, x, y, w, h, r1, g1, b1, r2, g2, b2, state)
      return Record(args, 11, [&](CConstructionSprite& c) {
        c.AddFillGradationHorizon(i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8), i(9), i(10));
      });
    case 79:  // AddDrawRect...(part, x, y, w, h, r, g, b, state)
      return Record(args, 8, [&](CConstructionSprite& c) {
        c.AddDrawRect(i(1), i(2), i(3), i(4), i(5), i(6), i(7));
      });
    case 80:  // AddDrawCutCG...(part, name, x, y, w, h, sx, sy, sw, sh, mode, state)
    case 81:  // AddCopyCutCG...(same)
      return RecordCutCG(args, number == 81);
    case 82:  // AddGrayFilter...(part, x, y, w, h, bool whole, state)
      return Record(args, 6, [&](CConstructionSprite& c) {
        c.AddGrayFilter(i(1), i(2), i(3), i(4), Bool(args, 5));
      });
    case 83:  // AddAddFilter...(part, x, y, w, h, r, g, b, bool whole, state)
      return Record(args, 9, [&](CConstructionSprite& c) {
        c.AddAddFilter(i(1), i(2), i(3), i(4), i(5), i(6), i(7), Bool(args, 8));
      });
    case 84:  // AddMulFilter...(part, x, y, w, h, r, g, b, bool whole, state)
      return Record(args, 9, [&](CConstructionSprite& c) {
        c.AddMulFilter(i(1), i(2), i(3), i(4), i(5), i(6), i(7), Bool(args, 8));
      });
    case 85:  // AddDrawLine...(part, x1, y1, x2, y2, r, g, b, alpha, state)
      return Record(args, 9, [&](CConstructionSprite& c) {
        c.AddDrawLine(i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8));
      });
    case 86: {  // BuildPartsConstructionProcess(part, state)
      CConstructionSprite* content = StateConstruction(args, 1);
      return content != nullptr && content->Build();
    }
    case 87:  // AddDrawText...(part, x, y, text, font..., char space, line space, state)
    case 88:  // AddCopyText...(same)
      return RecordText(args, number == 88);
    default:  // 89 SetPartsConstructionSurfaceArea(part, x, y, w, h, state)
      return Record(args, 5,
                    [&](CConstructionSprite& c) { c.SetSurfaceArea(i(1), i(2), i(3), i(4)); });
  }
}

// Rows 9, 10 and 29 to 34.
bool AnimationRow(uint32_t number, const HLLArgumentBlock& args) {
  const auto i = [&](int at) { return Int(args, at); };
  switch (number) {
    case 9: {  // SetLoopCG(part, string pattern, first, count, frame ms, state)
      const IString* pattern = StringArg(&args, 1);
      if (pattern == nullptr) return false;
      const std::string value = pattern->Get();
      auto* loop = StateContent<CLoopCGSprite>(args, 5, kContentLoopCG);
      return loop != nullptr && loop->SetLoopCG(value, i(2), i(3), i(4));
    }
    case 10: {  // SetLoopCGSurfaceArea(part, x, y, w, h, state)
      auto* loop = StateContent<CLoopCGSprite>(args, 5, kContentLoopCG);
      if (loop != nullptr) loop->SetSurfaceArea(i(1), i(2), i(3), i(4));
      return loop != nullptr;
    }
    default:
      break;
  }
  // 29 to 34 alternate horizontal and vertical in pairs: CG, rate, area.
  const bool vertical = number == 31 || number == 32 || number == 34;
  const int stateAt = number == 30 || number == 32 ? 3 : number >= 33 ? 5 : 2;
  CGaugeSprite* gauge =
      vertical
          ? static_cast<CGaugeSprite*>(StateContent<CVGaugeSprite>(args, stateAt, kContentVGauge))
          : StateContent<CHGaugeSprite>(args, stateAt, kContentHGauge);
  switch (number) {
    case 29:    // SetHGaugeCG(part, string name, state)
    case 31: {  // SetVGaugeCG(same)
      const IString* name = StringArg(&args, 1);
      return gauge != nullptr && name != nullptr && gauge->SetCG(name->Get());
    }
    case 30:  // SetHGaugeRate(part, float value, float maximum, state)
    case 32:  // SetVGaugeRate(same)
      if (gauge != nullptr) gauge->SetRate(Float(args, 1), Float(args, 2));
      return gauge != nullptr;
    default:  // 33, 34 Set?GaugeSurfaceArea(part, x, y, w, h, state)
      if (gauge != nullptr) gauge->SetSurfaceArea(i(1), i(2), i(3), i(4));
      return gauge != nullptr;
  }
}

}  // namespace

bool CallConstruct(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  if (number == 9 || number == 10 || (number >= 29 && number <= 34)) {
    PutBool(result, AnimationRow(number, args));
    return true;
  }
  if (number < 70 || number > 89) return false;
  PutBool(result, Row(number, args));
  return true;
}

}  // namespace partsengine::library
