#include "parts/parts_engine_library_motion.h"

#include <string>

#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;

namespace {

std::string Text(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::TextArg(&args, at);
}

// The rows that take no part number.
bool CallEngineMotion(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsEngine* engine = GetPartsEngine();
  if (engine == nullptr) return number >= 130 && number <= 152;
  switch (number) {
    case 131:  // AddMotionAlpha(int part, int begin, int end, int begin time, int end time, string)
      engine->AddMotionAlpha(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4),
                             Text(args, 5));
      return true;
    case 135:  // AddMotionNumeralNumber(int part, int begin, int end, int begin, int end, string)
      engine->AddMotionNumeralNumber(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3),
                                     Int(args, 4), Text(args, 5));
      return true;
    case 142:  // AddWholeMotionVibrationSize(int width, int height, int begin, int end)
      engine->AddWholeMotionVibrationSize(Int(args, 0), Int(args, 1), Int(args, 2), Int(args, 3));
      return true;
    case 143:  // AddMotionSound(int sound, int time)
      engine->AddMotionSound(Int(args, 0), Int(args, 1));
      return true;
    case 146:  // SetClickMissSoundNumber(int sound)
      engine->SetClickMissSoundNumber(Int(args, 0));
      return true;
    case 147:  // GetClickMissSoundNumber()
      PutInt(result, engine->ClickMissSoundNumber());
      return true;
    case 148:  // BeginMotion()
      engine->BeginMotion();
      return true;
    case 149:  // EndMotion()
      engine->EndMotion();
      return true;
    case 150:  // IsMotion()
      PutBool(result, engine->IsMotion());
      return true;
    case 151:  // SeekEndMotion()
      engine->SeekEndMotion();
      return true;
    case 152:  // UpdateMotionTime(int time, bool speed up)
      engine->UpdateMotionTime(Int(args, 0), Bool(args, 1));
      return true;
    default:
      return false;
  }
}

// The rows on one part; `p` is null when the part cannot be had.
bool CallPartMotion(uint32_t number, CParts* p, const HLLArgumentBlock& args, uintptr_t* result) {
  if (number == 145) {  // GetSoundNumber(int part, int state)
    PutInt(result, p != nullptr ? p->GetSoundNumber(Int(args, 1)) : 0);
    return true;
  }
  if (p == nullptr) return true;
  PartMotion& motion = p->Motion();
  switch (number) {
    case 130:  // AddMotionPos(int part, int bx, int by, int ex, int ey, int begin, int end, string)
      motion.AddPos(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5),
                    Int(args, 6), Text(args, 7));
      return true;
    case 132:  // AddMotionCG(int part, string name, int first, int count, int begin, int end, s)
      motion.AddCG(Text(args, 1), Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5),
                   Text(args, 6));
      return true;
    case 133:  // AddMotionHGaugeRate(int part, float bv, float bm, float ev, float em, int, int, s)
    case 134:  // AddMotionVGaugeRate(as 133)
      (motion.*(number == 133 ? &PartMotion::AddHGaugeRate : &PartMotion::AddVGaugeRate))(
          Float(args, 1), Float(args, 2), Float(args, 3), Float(args, 4), Int(args, 5),
          Int(args, 6), Text(args, 7));
      return true;
    case 136:  // AddMotionMagX(int part, float begin, float end, int begin, int end, string)
    case 137:  // AddMotionMagY
    case 138:  // AddMotionRotateX
    case 139:  // AddMotionRotateY
    case 140:  // AddMotionRotateZ
      motion.AddFloat(static_cast<PartMotion::FloatTarget>(number - 136), Float(args, 1),
                      Float(args, 2), Int(args, 3), Int(args, 4), Text(args, 5));
      return true;
    case 141:  // AddMotionVibrationSize(int part, int width, int height, int begin, int end)
      motion.AddVibrationSize(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
      return true;
    case 144:  // SetSoundNumber(int part, int sound, int state)
      p->SetSoundNumber(Int(args, 1), Int(args, 2));
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CallMotion(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  switch (number) {
    case 130:
    case 132:
    case 133:
    case 134:
    case 136:
    case 137:
    case 138:
    case 139:
    case 140:
    case 141:
    case 144:
    case 145:
      return CallPartMotion(number, Part(Int(args, 0)), args, result);
    default:
      return CallEngineMotion(number, args, result);
  }
}

}  // namespace partsengine::library
