#include "parts/parts_engine_library.h"

#include <iterator>

#include "parts/contents/cg_sprite.h"
#include "parts/parts_engine.h"
#include "parts/parts_engine_library_internal.h"
#include "parts/parts_engine_library_motion.h"
#include "parts/parts_list.h"

namespace partsengine {

using trov3vm::HLLArgumentBlock;

namespace library {
// Functions 9, 10, 29 to 34 and 70 to 89.
bool CallConstruct(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
}  // namespace library

namespace {

// ORDER: the dispatcher numbers; the last name binds without a number of its own.
constexpr const char* kFunctionNames[] = {
    "Init",                                               // 0
    "Update",                                             // 1
    "UpdateGUIController",                                // 2
    "GetFreeSystemPartsNumber",                           // 3
    "GetFreeSystemPartsNumberNotSaved",                   // 4
    "IsExistParts",                                       // 5
    "SetPartsCG",                                         // 6
    "GetPartsCGName",                                     // 7
    "SetPartsCGSurfaceArea",                              // 8
    "SetLoopCG",                                          // 9
    "SetLoopCGSurfaceArea",                               // 10
    "SetText",                                            // 11
    "AddPartsText",                                       // 12
    "DeletePartsTopTextLine",                             // 13
    "SetPartsTextSurfaceArea",                            // 14
    "SetPartsTextHighlight",                              // 15
    "AddPartsTextHighlight",                              // 16
    "ClearPartsTextHighlight",                            // 17
    "SetPartsTextCountReturn",                            // 18
    "GetPartsTextCountReturn",                            // 19
    "SetFont",                                            // 20
    "SetPartsFontType",                                   // 21
    "SetPartsFontSize",                                   // 22
    "SetPartsFontColor",                                  // 23
    "SetPartsFontBoldWeight",                             // 24
    "SetPartsFontEdgeColor",                              // 25
    "SetPartsFontEdgeWeight",                             // 26
    "SetTextCharSpace",                                   // 27
    "SetTextLineSpace",                                   // 28
    "SetHGaugeCG",                                        // 29
    "SetHGaugeRate",                                      // 30
    "SetVGaugeCG",                                        // 31
    "SetVGaugeRate",                                      // 32
    "SetHGaugeSurfaceArea",                               // 33
    "SetVGaugeSurfaceArea",                               // 34
    "SetNumeralCG",                                       // 35
    "SetNumeralLinkedCGNumberWidthWidthList",             // 36
    "SetNumeralFont",                                     // 37
    "SetNumeralNumber",                                   // 38
    "SetNumeralShowComma",                                // 39
    "SetNumeralSpace",                                    // 40
    "SetNumeralLength",                                   // 41
    "SetNumeralSurfaceArea",                              // 42
    "SetPartsRectangleDetectionSize",                     // 43
    "SetPartsRectangleDetectionSurfaceArea",              // 44
    "SetPartsCGDetectionSize",                            // 45
    "SetPartsCGDetectionSurfaceArea",                     // 46
    "SetPartsFlash",                                      // 47
    "IsPartsFlashEnd",                                    // 48
    "GetPartsFlashCurrentFrameNumber",                    // 49
    "BackPartsFlashBeginFrame",                           // 50
    "StepPartsFlashFinalFrame",                           // 51
    "SetPartsFlashSurfaceArea",                           // 52
    "SetPartsFlashAndStop",                               // 53
    "StopPartsFlash",                                     // 54
    "StartPartsFlash",                                    // 55
    "GoFramePartsFlash",                                  // 56
    "GetPartsFlashEndFrame",                              // 57
    "ExistsFlashFile",                                    // 58
    "SetPartsFlat",                                       // 59
    "IsPartsFlatEnd",                                     // 60
    "GetPartsFlatCurrentFrameNumber",                     // 61
    "BackPartsFlatBeginFrame",                            // 62
    "StepPartsFlatFinalFrame",                            // 63
    "SetPartsFlatAndStop",                                // 64
    "StopPartsFlat",                                      // 65
    "StartPartsFlat",                                     // 66
    "GoFramePartsFlat",                                   // 67
    "GetPartsFlatEndFrame",                               // 68
    "ExistsFlatFile",                                     // 69
    "ClearPartsConstructionProcess",                      // 70
    "AddCreateToPartsConstructionProcess",                // 71
    "AddCreatePixelOnlyToPartsConstructionProcess",       // 72
    "AddCreateCGToProcess",                               // 73
    "AddFillToPartsConstructionProcess",                  // 74
    "AddFillAlphaColorToPartsConstructionProcess",        // 75
    "AddFillAMapToPartsConstructionProcess",              // 76
    "AddFillWithAlphaToPartsConstructionProcess",         // 77
    "AddFillGradationHorizonToPartsConstructionProcess",  // 78
    "AddDrawRectToPartsConstructionProcess",              // 79
    "AddDrawCutCGToPartsConstructionProcess",             // 80
    "AddCopyCutCGToPartsConstructionProcess",             // 81
    "AddGrayFilterToPartsConstructionProcess",            // 82
    "AddAddFilterToPartsConstructionProcess",             // 83
    "AddMulFilterToPartsConstructionProcess",             // 84
    "AddDrawLineToPartsConstructionProcess",              // 85
    "BuildPartsConstructionProcess",                      // 86
    "AddDrawTextToPartsConstructionProcess",              // 87
    "AddCopyTextToPartsConstructionProcess",              // 88
    "SetPartsConstructionSurfaceArea",                    // 89
    "ReleaseParts",                                       // 90
    "ReleaseAllParts",                                    // 91
    "ReleaseAllPartsWithoutSystem",                       // 92
    "SetPos",                                             // 93
    "SetZ",                                               // 94
    "SetShow",                                            // 95
    "SetAlpha",                                           // 96
    "SetPartsDrawFilter",                                 // 97
    "SetAddColor",                                        // 98
    "SetMultiplyColor",                                   // 99
    "SetPassCursor",                                      // 100
    "SetClickable",                                       // 101
    "SetSpeedupRateByMessageSkip",                        // 102
    "SetResetTimerByChangeInputStatus",                   // 103
    "GetPartsX",                                          // 104
    "GetPartsY",                                          // 105
    "GetPartsZ",                                          // 106
    "GetPartsShow",                                       // 107
    "GetPartsAlpha",                                      // 108
    "GetAddColor",                                        // 109
    "GetMultiplyColor",                                   // 110
    "GetPartsPassCursor",                                 // 111
    "GetPartsClickable",                                  // 112
    "GetPartsSpeedupRateByMessageSkip",                   // 113
    "GetResetTimerByChangeInputStatus",                   // 114
    "GetPartsUpperLeftPosX",                              // 115
    "GetPartsUpperLeftPosY",                              // 116
    "GetPartsWidth",                                      // 117
    "GetPartsHeight",                                     // 118
    "SetInputState",                                      // 119
    "GetInputState",                                      // 120
    "SetPartsOriginPosMode",                              // 121
    "GetPartsOriginPosMode",                              // 122
    "SetParentPartsNumber",                               // 123
    "SetPartsGroupNumber",                                // 124
    "SetPartsGroupDecideOnCursor",                        // 125
    "SetPartsGroupDecideClick",                           // 126
    "SetOnCursorShowLinkPartsNumber",                     // 127
    "SetPartsMessageWindowShowLink",                      // 128
    "GetPartsMessageWindowShowLink",                      // 129
    "AddMotionPos",                                       // 130
    "AddMotionAlpha",                                     // 131
    "AddMotionCG",                                        // 132
    "AddMotionHGaugeRate",                                // 133
    "AddMotionVGaugeRate",                                // 134
    "AddMotionNumeralNumber",                             // 135
    "AddMotionMagX",                                      // 136
    "AddMotionMagY",                                      // 137
    "AddMotionRotateX",                                   // 138
    "AddMotionRotateY",                                   // 139
    "AddMotionRotateZ",                                   // 140
    "AddMotionVibrationSize",                             // 141
    "AddWholeMotionVibrationSize",                        // 142
    "AddMotionSound",                                     // 143
    "SetSoundNumber",                                     // 144
    "GetSoundNumber",                                     // 145
    "SetClickMissSoundNumber",                            // 146
    "GetClickMissSoundNumber",                            // 147
    "BeginMotion",                                        // 148
    "EndMotion",                                          // 149
    "IsMotion",                                           // 150
    "SeekEndMotion",                                      // 151
    "UpdateMotionTime",                                   // 152
    "BeginInput",                                         // 153
    "EndInput",                                           // 154
    "GetClickPartsNumber",                                // 155
    "GetFocusPartsNumber",                                // 156
    "SetFocusPartsNumber",                                // 157
    "PushGUIController",                                  // 158
    "PopGUIController",                                   // 159
    "SetPartsMagX",                                       // 160
    "SetPartsMagY",                                       // 161
    "SetPartsRotateX",                                    // 162
    "SetPartsRotateY",                                    // 163
    "SetPartsRotateZ",                                    // 164
    "SetPartsAlphaClipperPartsNumber",                    // 165
    "SetPartsPixelDecide",                                // 166
    "IsCursorIn",                                         // 167
    "SetThumbnailReductionSize",                          // 168
    "SetThumbnailMode",                                   // 169
    "Save",                                               // 170
    "SaveWithoutHideParts",                               // 171
    "Load",                                               // 172
    "SetPartsFlatSurfaceArea",
};
static_assert(std::size(kFunctionNames) == kPartsEngineNameCount);

}  // namespace

std::span<const char* const> PartsEngineFunctionNames() {
  return kFunctionNames;
}

bool DispatchPartsEngine(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number > kLastPartsEngineNumber || args == nullptr) return false;
  if (library::IsInputFunction(number)) return library::CallInput(number, *args, result);
  if (number <= 8) return library::CallEngine(number, *args, result);
  if ((number >= 11 && number <= 28) || (number >= 35 && number <= 42))
    return library::CallText(number, *args, result);
  if (library::CallConstruct(number, *args, result)) return true;
  if (number >= 47 && number <= 58) return library::CallFlash(number, *args, result);
  if (number >= 90 && number <= 129) return library::CallPartProperty(number, *args, result);
  if (number >= 130 && number <= 152) return library::CallMotion(number, *args, result);
  if (number >= 160 && number <= 169) return library::CallTransform(number, *args, result);
  if (number >= 59 && number <= 69) return library::CallFlat(number, *args, result);
  if (number >= 170) return library::CallSave(number, *args, result);
  return false;
}

bool DispatchPartsEngineBound(uint32_t index, HLLArgumentBlock* args, uintptr_t* result) {
  if (index == kPartsEngineNameCount - 1 && args != nullptr) {
    return library::CallFlatSurfaceArea(*args, result);
  }
  return DispatchPartsEngine(index, args, result);
}

namespace library {
flatfiles::FlatAnimationEngine* FlatEngine() {
  CPartsEngine* engine = GetPartsEngine();
  return engine != nullptr ? &engine->FlatEngine() : nullptr;
}
}  // namespace library

}  // namespace partsengine
