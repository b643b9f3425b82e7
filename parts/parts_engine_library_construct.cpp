// The looping CG, the gauges, and the construction content: drawing steps recorded
// into a state's content, replayed, and the shown area.
#include <string>

#include "parts/contents/construction_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// The factory handed to GetContentOfKind as a plain function pointer; each content class gets its
// own instantiation. The object is a bare new, so whoever calls the factory takes it over.
template <typename Kind>
CSprite* MakeKind(const SpriteHandleContext& context, const PartsProjection* projection) {
  return new Kind(context, projection);
}

// The part's state (argument `stateAt`) as a content of the kind, a content of
// another kind replaced; null when the part or the state cannot be had.
template <typename Kind>
Kind* StateContent(const HLLArgumentBlock& args, int stateAt, int32_t kind) {
  CParts* part = Part(IntArg(args, 0));
  CSprite* content = part != nullptr
                         ? part->GetContentOfKind(IntArg(args, stateAt), kind, &MakeKind<Kind>)
                         : nullptr;
  // The cast is unchecked: `kind` and the template argument must name the same class. Pairing,
  // say, kContentHGauge with CVGaugeSprite would compile and then use the object as the wrong
  // type.
  return static_cast<Kind*>(content);
}

CConstructionSprite* StateConstruction(const HLLArgumentBlock& args, int stateAt) {
  return StateContent<CConstructionSprite>(args, stateAt, kContentConstruction);
}

// Runs `add` on the state's content: the row's bool result.
template <typename Add>
bool Record(const HLLArgumentBlock& args, int stateAt, Add add) {
  // Fetching the content already switches the state to a construction content, so even a row that
  // only clears or sets the area discards a CG or gauge held there.
  CConstructionSprite* content = StateConstruction(args, stateAt);
  if (content == nullptr) return false;
  // `add` runs here, before Record returns, and is not kept. That is why the callers' lambdas may
  // capture the argument block and local strings by reference.
  add(*content);
  return true;
}

// Text rows: x, y, text, font type, size, r, g, b, bold, edge r, g, b, edge weight,
// char space, line space, state.
bool RecordText(const HLLArgumentBlock& args, bool copy) {
  // The text is checked before the content is fetched, so a row without a string answers false and
  // leaves the state's content as it was.
  const IString* text = StringArg(args, 3);
  if (text == nullptr) return false;
  const std::string value = text->Get();
  // The font's arguments are not in row order: the edge weight (13) goes right after bold (9),
  // ahead of the edge colour (10 to 12). Changing the row or MakeTextFont means matching the two
  // again by hand.
  const TextFont font = MakeTextFont(
      IntArg(args, 4), IntArg(args, 5), IntArg(args, 6), IntArg(args, 7), IntArg(args, 8),
      FloatArg(args, 9), FloatArg(args, 13), IntArg(args, 10), IntArg(args, 11), IntArg(args, 12));
  // The spacings (14 and 15) go to the step itself and not into the font. The state is the
  // seventeenth argument, index 16, after them.
  return Record(args, 16, [&](CConstructionSprite& c) {
    if (copy) {
      c.AddCopyText(IntArg(args, 1), IntArg(args, 2), value, IntArg(args, 14), IntArg(args, 15),
                    font);
    } else {
      c.AddDrawText(IntArg(args, 1), IntArg(args, 2), value, IntArg(args, 14), IntArg(args, 15),
                    font);
    }
  });
}

// Cut-CG rows: name, x, y, width, height, source x, y, width, height, mode, state.
bool RecordCutCG(const HLLArgumentBlock& args, bool copy) {
  const IString* name = StringArg(args, 1);
  if (name == nullptr) return false;
  const std::string value = name->Get();
  // Ten values follow the part number, the name at 1 and integers at 2 to 10, which puts the state
  // at 11. Draw and copy share this layout, so a change to the row must be made in both branches.
  return Record(args, 11, [&](CConstructionSprite& c) {
    if (copy) {
      c.AddCopyCutCG(value, IntArg(args, 2), IntArg(args, 3), IntArg(args, 4), IntArg(args, 5),
                     IntArg(args, 6), IntArg(args, 7), IntArg(args, 8), IntArg(args, 9),
                     IntArg(args, 10));
    } else {
      c.AddDrawCutCG(value, IntArg(args, 2), IntArg(args, 3), IntArg(args, 4), IntArg(args, 5),
                     IntArg(args, 6), IntArg(args, 7), IntArg(args, 8), IntArg(args, 9),
                     IntArg(args, 10));
    }
  });
}

// The row's bool result is whether the step could be recorded.
template <typename Add>
bool RecordRow(const HLLArgumentBlock& args, uintptr_t* result, int stateAt, Add add) {
  // Two different answers: the result word tells the script whether the step was stored, while the
  // returned true tells the dispatcher that the function ran. A refused step is therefore still a
  // completed call.
  PutBool(result, Record(args, stateAt, add));
  return true;
}

// The gauge rows: the state's content as a horizontal or vertical gauge.
CGaugeSprite* StateGauge(const HLLArgumentBlock& args, int stateAt, bool vertical) {
  // Horizontal and vertical gauges are separate content kinds. A vertical row used on a state that
  // holds a horizontal gauge replaces it with a new vertical one, and the CG, rate and area set on
  // the old gauge go with it.
  if (vertical) return StateContent<CVGaugeSprite>(args, stateAt, kContentVGauge);
  return StateContent<CHGaugeSprite>(args, stateAt, kContentHGauge);
}

bool SetGaugeCG(const HLLArgumentBlock& args, uintptr_t* result, bool vertical) {
  // The gauge is fetched before the name is looked at, so the state becomes a gauge of this
  // direction even when the string is missing and the result is false.
  CGaugeSprite* gauge = StateGauge(args, 2, vertical);
  const IString* name = StringArg(args, 1);
  PutBool(result, gauge != nullptr && name != nullptr && gauge->SetCG(name->Get()));
  return true;
}

bool SetGaugeRate(const HLLArgumentBlock& args, uintptr_t* result, bool vertical) {
  // The state's index follows the number of values in the row: two rate floats at 1 and 2 put it
  // at 3, the single name in SetGaugeCG puts it at 2, and the four area integers put it at 5.
  CGaugeSprite* gauge = StateGauge(args, 3, vertical);
  if (gauge != nullptr) gauge->SetRate(FloatArg(args, 1), FloatArg(args, 2));
  PutBool(result, gauge != nullptr);
  return true;
}

bool SetGaugeSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result, bool vertical) {
  CGaugeSprite* gauge = StateGauge(args, 5, vertical);
  if (gauge != nullptr)
    gauge->SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  PutBool(result, gauge != nullptr);
  return true;
}

}  // namespace

bool SetLoopCG(const HLLArgumentBlock& args, uintptr_t* result) {
  // Tested first, so a missing pattern leaves the state's content alone. Past this point the state
  // is turned into a looping CG, and it stays one even if SetLoopCG then refuses the pattern or
  // its numbers.
  const IString* pattern = StringArg(args, 1);
  if (pattern == nullptr) {
    PutBool(result, false);
    return true;
  }
  const std::string value = pattern->Get();
  auto* loop = StateContent<CLoopCGSprite>(args, 5, kContentLoopCG);
  PutBool(result, loop != nullptr &&
                      loop->SetLoopCG(value, IntArg(args, 2), IntArg(args, 3), IntArg(args, 4)));
  return true;
}

bool SetLoopCGSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  // On a state without a looping CG this makes an empty one and sets the area on it. The true
  // result says that the content exists, not that a CG is loaded.
  auto* loop = StateContent<CLoopCGSprite>(args, 5, kContentLoopCG);
  if (loop != nullptr)
    loop->SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  PutBool(result, loop != nullptr);
  return true;
}

// The six gauge rows differ only in the last flag: false picks the horizontal kind, true the
// vertical one. Argument layout and results stay the same for both directions.
bool SetHGaugeCG(const HLLArgumentBlock& args, uintptr_t* result) {
  return SetGaugeCG(args, result, false);
}

bool SetHGaugeRate(const HLLArgumentBlock& args, uintptr_t* result) {
  return SetGaugeRate(args, result, false);
}

bool SetVGaugeCG(const HLLArgumentBlock& args, uintptr_t* result) {
  return SetGaugeCG(args, result, true);
}

bool SetVGaugeRate(const HLLArgumentBlock& args, uintptr_t* result) {
  return SetGaugeRate(args, result, true);
}

bool SetHGaugeSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  return SetGaugeSurfaceArea(args, result, false);
}

bool SetVGaugeSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  return SetGaugeSurfaceArea(args, result, true);
}

bool ClearPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  // The state directly follows the part number here, as the row carries no values. On a state of
  // another kind the result is still true: a new construction content is made and cleared.
  return RecordRow(args, result, 1, [](CConstructionSprite& c) { c.ClearSteps(); });
}

bool AddCreateToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  // The index given to RecordRow is the one after the last value: values at 1 and 2, state at 3.
  // An index off by one would read a value as the state and record into the wrong content, or into
  // none.
  return RecordRow(args, result, 3,
                   [&](CConstructionSprite& c) { c.AddCreate(IntArg(args, 1), IntArg(args, 2)); });
}

bool AddCreatePixelOnlyToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  return RecordRow(args, result, 3, [&](CConstructionSprite& c) {
    c.AddCreatePixelOnly(IntArg(args, 1), IntArg(args, 2));
  });
}

bool AddCreateCGToProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  const IString* name = StringArg(args, 1);
  // RecordRow cannot report a missing name, so the false result is written here, before the
  // state's content is touched.
  if (name == nullptr) {
    PutBool(result, false);
    return true;
  }
  const std::string value = name->Get();
  return RecordRow(args, result, 2, [&](CConstructionSprite& c) { c.AddCreateCG(value); });
}

bool AddFillToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  // Shorthand for the integer at an index. It refers to the argument block, which outlives the
  // step lambda because that runs inside RecordRow.
  const auto i = [&](int at) { return IntArg(args, at); };
  return RecordRow(args, result, 8, [&](CConstructionSprite& c) {
    c.AddFill(i(1), i(2), i(3), i(4), i(5), i(6), i(7));
  });
}

bool AddFillAlphaColorToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  // Eight integers at 1 to 8 and the state at 9, one value more than the plain fill row.
  // AddFillWithAlpha has the same layout but records a different step, so swapping the two would
  // go unnoticed by the compiler.
  const auto i = [&](int at) { return IntArg(args, at); };
  return RecordRow(args, result, 9, [&](CConstructionSprite& c) {
    c.AddFillAlphaColor(i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8));
  });
}

bool AddFillAMapToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  return RecordRow(args, result, 6,
                   [&](CConstructionSprite& c) { c.AddFillAMap(i(1), i(2), i(3), i(4), i(5)); });
}

bool AddFillWithAlphaToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  return RecordRow(args, result, 9, [&](CConstructionSprite& c) {
    c.AddFillWithAlpha(i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8));
  });
}

bool AddFillGradationHorizonToPartsConstructionProcess(const HLLArgumentBlock& args,
                                                       uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  // The longest integer row here: ten values at 1 to 10, the state at 11.
  return RecordRow(args, result, 11, [&](CConstructionSprite& c) {
    c.AddFillGradationHorizon(i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8), i(9), i(10));
  });
}

bool AddDrawRectToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  return RecordRow(args, result, 8, [&](CConstructionSprite& c) {
    c.AddDrawRect(i(1), i(2), i(3), i(4), i(5), i(6), i(7));
  });
}

bool AddDrawCutCGToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, RecordCutCG(args, false));
  return true;
}

bool AddCopyCutCGToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, RecordCutCG(args, true));
  return true;
}

bool AddGrayFilterToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  // The last value is a flag and is read with BoolArg, not with the integer shorthand. It still
  // takes up an index, so the state is at 6 after four integers and the flag at 5.
  return RecordRow(args, result, 6, [&](CConstructionSprite& c) {
    c.AddGrayFilter(i(1), i(2), i(3), i(4), BoolArg(args, 5));
  });
}

bool AddAddFilterToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  // Seven integers, then the flag at 8 and the state at 9. The multiply filter below uses the same
  // layout, so a change to one row's arguments normally concerns the other.
  return RecordRow(args, result, 9, [&](CConstructionSprite& c) {
    c.AddAddFilter(i(1), i(2), i(3), i(4), i(5), i(6), i(7), BoolArg(args, 8));
  });
}

bool AddMulFilterToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  return RecordRow(args, result, 9, [&](CConstructionSprite& c) {
    c.AddMulFilter(i(1), i(2), i(3), i(4), i(5), i(6), i(7), BoolArg(args, 8));
  });
}

bool AddDrawLineToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  return RecordRow(args, result, 9, [&](CConstructionSprite& c) {
    c.AddDrawLine(i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8));
  });
}

bool BuildPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  // The Add rows only store steps, so their true result says nothing about the drawing; this
  // result comes from Build. A state of another kind is first replaced by a construction content
  // without steps, and Build is then run on that.
  CConstructionSprite* content = StateConstruction(args, 1);
  PutBool(result, content != nullptr && content->Build());
  return true;
}

bool AddDrawTextToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  // The flag chooses between the draw step (false) and the copy step (true) for the same sixteen
  // arguments after the part number.
  PutBool(result, RecordText(args, false));
  return true;
}

bool AddCopyTextToPartsConstructionProcess(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, RecordText(args, true));
  return true;
}

bool SetPartsConstructionSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  const auto i = [&](int at) { return IntArg(args, at); };
  // The area is set on the content directly and is not one of the recorded steps. It goes through
  // RecordRow only for the shared handling of a missing part or state.
  return RecordRow(args, result, 5,
                   [&](CConstructionSprite& c) { c.SetSurfaceArea(i(1), i(2), i(3), i(4)); });
}

}  // namespace partsengine::library
