// Motions, their clock and the sounds of part states.
#include <string>

#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// Reads the string that ends most motion rows, and also the name at index 1 in AddMotionCG.
std::string Text(const HLLArgumentBlock& args, int at) {
  return TextArg(args, at);
}

// A row that takes no part number: nothing without the engine.
template <typename Run>
bool OnEngine(Run run) {
  // The callback gets a reference and runs before OnEngine returns, so the row bodies need no null
  // check of their own and may capture `args` by reference.
  if (CPartsEngine* engine = GetPartsEngine()) run(*engine);
  // True without the engine as well: a missing engine makes the row a no-op, not a refused call as
  // in the save and load rows.
  return true;
}

// A row on the part of argument 0 (made when missing): nothing when the part
// cannot be had.
template <typename Run>
bool OnPartMotion(const HLLArgumentBlock& args, Run run) {
  // Part makes the part when the number is unused, so adding a motion can bring a part into being.
  // With a number below 1 there is no part and `run` is not called.
  if (CParts* p = Part(IntArg(args, 0))) run(p->Motion());
  return true;
}

// The scale and rotation rows share one layout: part at 0, two floats at 1 and 2, two ints at 3
// and 4, a string at 5. Only the target differs, so a change of layout here reaches all five rows.
bool AddFloatMotion(const HLLArgumentBlock& args, PartMotion::FloatTarget target) {
  return OnPartMotion(args, [&](PartMotion& motion) {
    motion.AddFloat(target, FloatArg(args, 1), FloatArg(args, 2), IntArg(args, 3), IntArg(args, 4),
                    Text(args, 5));
  });
}

// The member pointer lets both gauge rows use one layout: four floats at 1 to 4, two ints at 5 and
// 6, a string at 7. AddHGaugeRate and AddVGaugeRate must keep this same signature.
bool AddGaugeMotion(const HLLArgumentBlock& args,
                    void (PartMotion::*add)(float, float, float, float, int32_t, int32_t,
                                            const std::string&)) {
  return OnPartMotion(args, [&](PartMotion& motion) {
    (motion.*add)(FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3), FloatArg(args, 4),
                  IntArg(args, 5), IntArg(args, 6), Text(args, 7));
  });
}

}  // namespace

// Six ints follow the part number, which puts the string at index 7.
bool AddMotionPos(const HLLArgumentBlock& args, uintptr_t*) {
  return OnPartMotion(args, [&](PartMotion& motion) {
    motion.AddPos(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4),
                  IntArg(args, 5), IntArg(args, 6), Text(args, 7));
  });
}

// The part number goes to the engine as a plain value; no part is looked up or made here, unlike
// the rows that go through OnPartMotion.
bool AddMotionAlpha(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine([&](CPartsEngine& engine) {
    engine.AddMotionAlpha(IntArg(args, 0), IntArg(args, 1), IntArg(args, 2), IntArg(args, 3),
                          IntArg(args, 4), Text(args, 5));
  });
}

// The name at index 1 moves the four ints to 2 to 5 and the second string to 6.
bool AddMotionCG(const HLLArgumentBlock& args, uintptr_t*) {
  return OnPartMotion(args, [&](PartMotion& motion) {
    motion.AddCG(Text(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4), IntArg(args, 5),
                 Text(args, 6));
  });
}

bool AddMotionHGaugeRate(const HLLArgumentBlock& args, uintptr_t*) {
  return AddGaugeMotion(args, &PartMotion::AddHGaugeRate);
}

bool AddMotionVGaugeRate(const HLLArgumentBlock& args, uintptr_t*) {
  return AddGaugeMotion(args, &PartMotion::AddVGaugeRate);
}

// Handed to the engine by number like AddMotionAlpha, so what happens for a missing part is
// decided there and not by Part.
bool AddMotionNumeralNumber(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine([&](CPartsEngine& engine) {
    engine.AddMotionNumeralNumber(IntArg(args, 0), IntArg(args, 1), IntArg(args, 2),
                                  IntArg(args, 3), IntArg(args, 4), Text(args, 5));
  });
}

bool AddMotionMagX(const HLLArgumentBlock& args, uintptr_t*) {
  return AddFloatMotion(args, PartMotion::FloatTarget::kMagX);
}

bool AddMotionMagY(const HLLArgumentBlock& args, uintptr_t*) {
  return AddFloatMotion(args, PartMotion::FloatTarget::kMagY);
}

bool AddMotionRotateX(const HLLArgumentBlock& args, uintptr_t*) {
  return AddFloatMotion(args, PartMotion::FloatTarget::kRotateX);
}

bool AddMotionRotateY(const HLLArgumentBlock& args, uintptr_t*) {
  return AddFloatMotion(args, PartMotion::FloatTarget::kRotateY);
}

bool AddMotionRotateZ(const HLLArgumentBlock& args, uintptr_t*) {
  return AddFloatMotion(args, PartMotion::FloatTarget::kRotateZ);
}

// Four ints and no string at the end, so this row fits neither of the shared float and gauge
// helpers.
bool AddMotionVibrationSize(const HLLArgumentBlock& args, uintptr_t*) {
  return OnPartMotion(args, [&](PartMotion& motion) {
    motion.AddVibrationSize(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  });
}

// There is no part number here: argument 0 is already the first value, so each index is one lower
// than in AddMotionVibrationSize.
bool AddWholeMotionVibrationSize(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine([&](CPartsEngine& engine) {
    engine.AddWholeMotionVibrationSize(IntArg(args, 0), IntArg(args, 1), IntArg(args, 2),
                                       IntArg(args, 3));
  });
}

// Both ints reach the engine in script order; no part is looked up in this row.
bool AddMotionSound(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine(
      [&](CPartsEngine& engine) { engine.AddMotionSound(IntArg(args, 0), IntArg(args, 1)); });
}

// Arguments 1 and 2 are read only once the part is had.
bool SetSoundNumber(const HLLArgumentBlock& args, uintptr_t*) {
  if (CParts* p = Part(IntArg(args, 0))) p->SetSoundNumber(IntArg(args, 1), IntArg(args, 2));
  return true;
}

// Asking can make the part, since the lookup is Part. The answer is 0 when no part can be had,
// which a script cannot tell from a part that itself answers 0.
bool GetSoundNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  const CParts* p = Part(IntArg(args, 0));
  PutInt(result, p != nullptr ? p->GetSoundNumber(IntArg(args, 1)) : 0);
  return true;
}

// One number for the whole engine, so argument 0 is the sound and not a part.
bool SetClickMissSoundNumber(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine([&](CPartsEngine& engine) { engine.SetClickMissSoundNumber(IntArg(args, 0)); });
}

// Without the engine the result word is left as it is.
bool GetClickMissSoundNumber(const HLLArgumentBlock&, uintptr_t* result) {
  return OnEngine([&](CPartsEngine& engine) { PutInt(result, engine.ClickMissSoundNumber()); });
}

// BeginMotion, EndMotion and SeekEndMotion take no arguments: they act on the engine as a whole,
// not on one part's motions.
bool BeginMotion(const HLLArgumentBlock&, uintptr_t*) {
  return OnEngine([](CPartsEngine& engine) { engine.BeginMotion(); });
}

bool EndMotion(const HLLArgumentBlock&, uintptr_t*) {
  return OnEngine([](CPartsEngine& engine) { engine.EndMotion(); });
}

// The result word is written inside the callback, so without the engine it keeps its old value;
// GetSoundNumber, by contrast, writes 0 when it has no part.
bool IsMotion(const HLLArgumentBlock&, uintptr_t* result) {
  return OnEngine([&](CPartsEngine& engine) { PutBool(result, engine.IsMotion()); });
}

bool SeekEndMotion(const HLLArgumentBlock&, uintptr_t*) {
  return OnEngine([](CPartsEngine& engine) { engine.SeekEndMotion(); });
}

// The int at 0 and the flag at 1 go straight to the engine, for all motions at once rather than
// for a numbered part.
bool UpdateMotionTime(const HLLArgumentBlock& args, uintptr_t*) {
  return OnEngine(
      [&](CPartsEngine& engine) { engine.UpdateMotionTime(IntArg(args, 0), BoolArg(args, 1)); });
}

}  // namespace partsengine::library
