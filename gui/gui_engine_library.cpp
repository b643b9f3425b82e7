#include "gui/gui_engine_library.h"

#include <array>

#include "gui/gui_engine.h"
#include "gui/gui_engine_library_internal.h"
#include "libs/builtin_libraries.h"

namespace guiengine {

using trov3vm::HLLArgumentBlock;

namespace {

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[kGUIEngineNameCount] = {
    "Init",                              // 0
    "Release",                           // 1
    "SetDelegateIndex",                  // 2
    "GetFreeGUINumber",                  // 3
    "Join",                              // 4
    "Leave",                             // 5
    "UpdateModel",                       // 6
    "UpdateView",                        // 7
    "SetFocus",                          // 8
    "IsFocus",                           // 9
    "GetMessageCount",                   // 10
    "ReleaseMessage",                    // 11
    "GetMessageGUINumber",               // 12
    "GetMessageDelegateIndex",           // 13
    "GetDelegateIndex",                  // 14
    "GetMessageType",                    // 15
    "GetMessageVariableCount",           // 16
    "GetMessageVariableType",            // 17
    "GetMessageVariableInt",             // 18
    "GetMessageVariableFloat",           // 19
    "GetMessageVariableBool",            // 20
    "GetMessageVariableString",          // 21
    "SetButtonPos",                      // 22
    "SetButtonZ",                        // 23
    "GetButtonX",                        // 24
    "GetButtonY",                        // 25
    "GetButtonZ",                        // 26
    "SetButtonWidth",                    // 27
    "SetButtonHeight",                   // 28
    "GetButtonWidth",                    // 29
    "GetButtonHeight",                   // 30
    "SetButtonShow",                     // 31
    "IsButtonShow",                      // 32
    "SetButtonDrag",                     // 33
    "IsButtonDrag",                      // 34
    "SetButtonEnable",                   // 35
    "IsButtonEnable",                    // 36
    "SetButtonPixelDecide",              // 37
    "IsButtonPixelDecide",               // 38
    "SetButtonR",                        // 39
    "SetButtonG",                        // 40
    "SetButtonB",                        // 41
    "GetButtonR",                        // 42
    "GetButtonG",                        // 43
    "GetButtonB",                        // 44
    "SetButtonFontProperty",             // 45
    "GetButtonFontProperty",             // 46
    "SetButtonOnCursorSoundNumber",      // 47
    "SetButtonClickSoundNumber",         // 48
    "GetButtonOnCursorSoundNumber",      // 49
    "GetButtonClickSoundNumber",         // 50
    "SetButtonCGName",                   // 51
    "GetButtonCGName",                   // 52
    "SetButtonText",                     // 53
    "GetButtonText",                     // 54
    "SetCGBoxPos",                       // 55
    "SetCGBoxZ",                         // 56
    "GetCGBoxX",                         // 57
    "GetCGBoxY",                         // 58
    "GetCGBoxZ",                         // 59
    "SetCGBoxWidth",                     // 60
    "SetCGBoxHeight",                    // 61
    "GetCGBoxWidth",                     // 62
    "GetCGBoxHeight",                    // 63
    "SetCGBoxAlpha",                     // 64
    "GetCGBoxAlpha",                     // 65
    "SetCGBoxViewMode",                  // 66
    "GetCGBoxViewMode",                  // 67
    "SetCGBoxShow",                      // 68
    "IsCGBoxShow",                       // 69
    "SetCGBoxDrag",                      // 70
    "IsCGBoxDrag",                       // 71
    "SetCGBoxCGName",                    // 72
    "GetCGBoxCGName",                    // 73
    "SetCGBoxAddR",                      // 74
    "SetCGBoxAddG",                      // 75
    "SetCGBoxAddB",                      // 76
    "GetCGBoxAddR",                      // 77
    "GetCGBoxAddG",                      // 78
    "GetCGBoxAddB",                      // 79
    "SetCGBoxMulR",                      // 80
    "SetCGBoxMulG",                      // 81
    "SetCGBoxMulB",                      // 82
    "GetCGBoxMulR",                      // 83
    "GetCGBoxMulG",                      // 84
    "GetCGBoxMulB",                      // 85
    "SetCheckBoxPos",                    // 86
    "SetCheckBoxZ",                      // 87
    "GetCheckBoxX",                      // 88
    "GetCheckBoxY",                      // 89
    "GetCheckBoxZ",                      // 90
    "SetCheckBoxWidth",                  // 91
    "SetCheckBoxHeight",                 // 92
    "GetCheckBoxWidth",                  // 93
    "GetCheckBoxHeight",                 // 94
    "SetCheckBoxShow",                   // 95
    "IsCheckBoxShow",                    // 96
    "SetCheckBoxDrag",                   // 97
    "IsCheckBoxDrag",                    // 98
    "CheckBoxChecked",                   // 99
    "IsCheckBoxChecked",                 // 100
    "SetCheckBoxR",                      // 101
    "SetCheckBoxG",                      // 102
    "SetCheckBoxB",                      // 103
    "GetCheckBoxR",                      // 104
    "GetCheckBoxG",                      // 105
    "GetCheckBoxB",                      // 106
    "SetCheckBoxFontProperty",           // 107
    "GetCheckBoxFontProperty",           // 108
    "SetCheckBoxOnCursorSoundNumber",    // 109
    "SetCheckBoxClickSoundNumber",       // 110
    "GetCheckBoxOnCursorSoundNumber",    // 111
    "GetCheckBoxClickSoundNumber",       // 112
    "SetCheckBoxCGName",                 // 113
    "GetCheckBoxCGName",                 // 114
    "SetCheckBoxText",                   // 115
    "GetCheckBoxText",                   // 116
    "SetLabelPos",                       // 117
    "SetLabelZ",                         // 118
    "GetLabelX",                         // 119
    "GetLabelY",                         // 120
    "GetLabelZ",                         // 121
    "SetLabelWidth",                     // 122
    "SetLabelHeight",                    // 123
    "GetLabelWidth",                     // 124
    "GetLabelHeight",                    // 125
    "SetLabelAlpha",                     // 126
    "GetLabelAlpha",                     // 127
    "SetLabelShow",                      // 128
    "IsLabelShow",                       // 129
    "SetLabelDrag",                      // 130
    "IsLabelDrag",                       // 131
    "SetLabelClip",                      // 132
    "IsLabelClip",                       // 133
    "SetLabelText",                      // 134
    "GetLabelText",                      // 135
    "SetLabelFontProperty",              // 136
    "GetLabelFontProperty",              // 137
    "SetVScrollbarPos",                  // 138
    "SetVScrollbarZ",                    // 139
    "GetVScrollbarX",                    // 140
    "GetVScrollbarY",                    // 141
    "GetVScrollbarZ",                    // 142
    "SetVScrollbarShow",                 // 143
    "IsVScrollbarShow",                  // 144
    "SetVScrollbarOnCursorSoundNumber",  // 145
    "SetVScrollbarClickSoundNumber",     // 146
    "GetVScrollbarOnCursorSoundNumber",  // 147
    "GetVScrollbarClickSoundNumber",     // 148
    "SetVScrollbarWidth",                // 149
    "SetVScrollbarHeight",               // 150
    "SetVScrollbarUpHeight",             // 151
    "SetVScrollbarDownHeight",           // 152
    "GetVScrollbarWidth",                // 153
    "GetVScrollbarHeight",               // 154
    "GetVScrollbarUpHeight",             // 155
    "GetVScrollbarDownHeight",           // 156
    "SetVScrollbarTotalSize",            // 157
    "SetVScrollbarViewSize",             // 158
    "SetVScrollbarScrollPos",            // 159
    "SetVScrollbarMoveSizeByButton",     // 160
    "SetVScrollbarMoveSizeByClick",      // 161
    "GetVScrollbarTotalSize",            // 162
    "GetVScrollbarViewSize",             // 163
    "GetVScrollbarScrollPos",            // 164
    "GetVScrollbarMoveSizeByButton",     // 165
    "GetVScrollbarMoveSizeByClick",      // 166
    "SetVScrollbarCGName",               // 167
    "GetVScrollbarCGName",               // 168
    "SetHScrollbarPos",                  // 169
    "SetHScrollbarZ",                    // 170
    "GetHScrollbarX",                    // 171
    "GetHScrollbarY",                    // 172
    "GetHScrollbarZ",                    // 173
    "SetHScrollbarShow",                 // 174
    "IsHScrollbarShow",                  // 175
    "SetHScrollbarOnCursorSoundNumber",  // 176
    "SetHScrollbarClickSoundNumber",     // 177
    "GetHScrollbarOnCursorSoundNumber",  // 178
    "GetHScrollbarClickSoundNumber",     // 179
    "SetHScrollbarWidth",                // 180
    "SetHScrollbarHeight",               // 181
    "SetHScrollbarLeftWidth",            // 182
    "SetHScrollbarRightWidth",           // 183
    "GetHScrollbarWidth",                // 184
    "GetHScrollbarHeight",               // 185
    "GetHScrollbarLeftWidth",            // 186
    "GetHScrollbarRightWidth",           // 187
    "SetHScrollbarTotalSize",            // 188
    "SetHScrollbarViewSize",             // 189
    "SetHScrollbarScrollPos",            // 190
    "SetHScrollbarMoveSizeByButton",     // 191
    "SetHScrollbarMoveSizeByClick",      // 192
    "GetHScrollbarTotalSize",            // 193
    "GetHScrollbarViewSize",             // 194
    "GetHScrollbarScrollPos",            // 195
    "GetHScrollbarMoveSizeByButton",     // 196
    "GetHScrollbarMoveSizeByClick",      // 197
    "SetHScrollbarCGName",               // 198
    "GetHScrollbarCGName",               // 199
    "SetTextBoxPos",                     // 200
    "SetTextBoxZ",                       // 201
    "GetTextBoxX",                       // 202
    "GetTextBoxY",                       // 203
    "GetTextBoxZ",                       // 204
    "SetTextBoxWidth",                   // 205
    "SetTextBoxHeight",                  // 206
    "GetTextBoxWidth",                   // 207
    "GetTextBoxHeight",                  // 208
    "SetTextBoxShow",                    // 209
    "IsTextBoxShow",                     // 210
    "SetTextBoxFontProperty",            // 211
    "GetTextBoxFontProperty",            // 212
    "SetTextBoxText",                    // 213
    "GetTextBoxText",                    // 214
    "SetTextBoxMaxTextLength",           // 215
    "GetTextBoxMaxTextLength",           // 216
    "SetTextBoxSelectR",                 // 217
    "SetTextBoxSelectG",                 // 218
    "SetTextBoxSelectB",                 // 219
    "GetTextBoxSelectR",                 // 220
    "GetTextBoxSelectG",                 // 221
    "GetTextBoxSelectB",                 // 222
    "SetTextBoxCGName",                  // 223
    "GetTextBoxCGName",                  // 224
    "SetListBoxPos",                     // 225
    "SetListBoxZ",                       // 226
    "GetListBoxX",                       // 227
    "GetListBoxY",                       // 228
    "GetListBoxZ",                       // 229
    "SetListBoxWidth",                   // 230
    "SetListBoxLineHeight",              // 231
    "SetListBoxHeight",                  // 232
    "GetListBoxWidth",                   // 233
    "GetListBoxLineHeight",              // 234
    "GetListBoxHeight",                  // 235
    "SetListBoxWidthMargin",             // 236
    "SetListBoxHeightMargin",            // 237
    "GetListBoxWidthMargin",             // 238
    "GetListBoxHeightMargin",            // 239
    "SetListBoxShow",                    // 240
    "IsListBoxShow",                     // 241
    "SetListBoxCGName",                  // 242
    "GetListBoxCGName",                  // 243
    "SetListBoxScrollPos",               // 244
    "GetListBoxScrollPos",               // 245
    "AddListBoxItem",                    // 246
    "SetListBoxItem",                    // 247
    "GetListBoxItemCount",               // 248
    "GetListBoxItem",                    // 249
    "EraseListBoxItem",                  // 250
    "ClearListBoxItem",                  // 251
    "SetListBoxFontProperty",            // 252
    "GetListBoxFontProperty",            // 253
    "SetListBoxSelectIndex",             // 254
    "GetListBoxSelectIndex",             // 255
    "SetComboBoxPos",                    // 256
    "SetComboBoxZ",                      // 257
    "GetComboBoxX",                      // 258
    "GetComboBoxY",                      // 259
    "GetComboBoxZ",                      // 260
    "SetComboBoxWidth",                  // 261
    "SetComboBoxHeight",                 // 262
    "GetComboBoxWidth",                  // 263
    "GetComboBoxHeight",                 // 264
    "SetComboBoxTextWidthMargin",        // 265
    "SetComboBoxTextHeightMargin",       // 266
    "GetComboBoxTextWidthMargin",        // 267
    "GetComboBoxTextHeightMargin",       // 268
    "SetComboBoxShow",                   // 269
    "IsComboBoxShow",                    // 270
    "SetComboBoxCGName",                 // 271
    "GetComboBoxCGName",                 // 272
    "SetComboBoxText",                   // 273
    "GetComboBoxText",                   // 274
    "SetComboBoxFontProperty",           // 275
    "GetComboBoxFontProperty",           // 276
    "SetMultiTextBoxPos",                // 277
    "SetMultiTextBoxZ",                  // 278
    "GetMultiTextBoxX",                  // 279
    "GetMultiTextBoxY",                  // 280
    "GetMultiTextBoxZ",                  // 281
    "SetMultiTextBoxWidth",              // 282
    "SetMultiTextBoxHeight",             // 283
    "GetMultiTextBoxWidth",              // 284
    "GetMultiTextBoxHeight",             // 285
    "SetMultiTextBoxShow",               // 286
    "IsMultiTextBoxShow",                // 287
    "SetMultiTextBoxFontProperty",       // 288
    "GetMultiTextBoxFontProperty",       // 289
    "SetMultiTextBoxText",               // 290
    "GetMultiTextBoxText",               // 291
    "SetMultiTextBoxMaxTextLength",      // 292
    "GetMultiTextBoxMaxTextLength",      // 293
    "SetMultiTextBoxSelectR",            // 294
    "SetMultiTextBoxSelectG",            // 295
    "SetMultiTextBoxSelectB",            // 296
    "GetMultiTextBoxSelectR",            // 297
    "GetMultiTextBoxSelectG",            // 298
    "GetMultiTextBoxSelectB",            // 299
    "SetMultiTextBoxCGName",             // 300
    "GetMultiTextBoxCGName",             // 301
    "Save",                              // 302
    "Load",                              // 303
};

}  // namespace

namespace library {
namespace {

void CallMessage(uint32_t number, const GUIMessageQueue& queue, const HLLArgumentBlock& args,
                 uintptr_t* result) {
  const int32_t i = Int(args, 0);
  switch (number) {
    case 12:
      return PutInt(result, queue.GUINumber(i));
    case 13:
      return PutInt(result, queue.DelegateIndex(i));
    case 15:
      return PutInt(result, queue.Type(i));
    case 16:
      return PutInt(result, queue.VariableCount(i));
    case 17:
      return PutInt(result, queue.VariableType(i, Int(args, 1)));
    case 18:
      return PutInt(result, queue.VariableInt(i, Int(args, 1)));
    case 19:
      return PutFloat(result, queue.VariableFloat(i, Int(args, 1)));
    case 20:
      return PutBool(result, queue.VariableBool(i, Int(args, 1)));
    case 21:
      if (IString* out = OutText(args, 2)) out->Set(queue.VariableString(i, Int(args, 1)).c_str());
      return;
  }
}

// The failure values of the functions with a result, for a call without a manager.
void CallWithoutEngine(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  switch (number) {
    case 0:
      return PutInt(result, 1);
    case 14:
      return PutInt(result, -1);
    case 3:
    case 10:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
      return PutInt(result, 0);
    case 9:
    case 20:
      return PutBool(result, false);
    case 19:
      return PutFloat(result, 0.0f);
    case 21:
      if (IString* out = OutText(args, 2)) out->Set("");
      return;
  }
}

}  // namespace

bool CallCore(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  CGUIEngine* engine = GetGUIEngine();
  if (engine == nullptr) {
    CallWithoutEngine(number, args, result);
    return true;
  }
  switch (number) {
    case 0:
      engine->Init();
      PutInt(result, 1);
      break;
    case 1:
      engine->Release(Int(args, 0));
      break;
    case 2:
      engine->SetDelegateIndex(Int(args, 0), Int(args, 1));
      break;
    case 3:
      PutInt(result, engine->GetFreeGUINumber());
      break;
    case 4:
      engine->Join(Int(args, 0));
      break;
    case 5:
      engine->Leave(Int(args, 0));
      break;
    case 6:
      engine->UpdateModel();
      break;
    case 7:
      engine->UpdateView(Int(args, 0));
      break;
    case 8:
      engine->SetFocus(Int(args, 0));
      break;
    case 9:
      PutBool(result, engine->IsFocus(Int(args, 0)));
      break;
    case 10:
      PutInt(result, engine->Messages().Count());
      break;
    case 11:
      engine->Messages().Release();
      break;
    case 14:
      PutInt(result, engine->GetDelegateIndex(Int(args, 0)));
      break;
    default:
      CallMessage(number, engine->Messages(), args, result);
      break;
  }
  return true;
}

void WriteFont(const HLLArgumentBlock& args, const TextFont& font) {
  using trov3vm::hll::WriteRef;
  WriteRef(Ref(args, 1), font.type);
  WriteRef(Ref(args, 2), font.size);
  for (int i = 0; i < 3; ++i) WriteRef(Ref(args, 3 + i), font.color[i]);
  WriteRef(Ref(args, 6), std::bit_cast<int32_t>(font.boldWeight));
  for (int i = 0; i < 3; ++i) WriteRef(Ref(args, 7 + i), font.edgeColor[i]);
  WriteRef(Ref(args, 10), std::bit_cast<int32_t>(font.edgeWeight));
}

}  // namespace library

std::span<const char* const> GUIEngineFunctionNames() {
  return kFunctionNames;
}

int32_t ResolveGUIEngineFunction(std::string_view name) {
  for (size_t i = 0; i < kGUIEngineNameCount; ++i)
    if (name == kFunctionNames[i]) return static_cast<int32_t>(i);
  return -1;
}

bool DispatchGUIEngineFunction(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number > kLastGUIEngineNumber || args == nullptr) return false;
  if (number <= 21) return library::CallCore(number, *args, result);
  if (number <= 54) return library::CallButton(number, *args, result);
  if (number <= 85) return library::CallCGBox(number, *args, result);
  if (number <= 116) return library::CallCheckBox(number, *args, result);
  if (number <= 137) return library::CallLabel(number, *args, result);
  if (number <= 168) return library::CallVScrollbar(number, *args, result);
  if (number <= 199) return library::CallHScrollbar(number, *args, result);
  if (number <= 224) return library::CallTextBox(number, *args, result);
  if (number <= 255) return library::CallListBox(number, *args, result);
  if (number <= 276) return library::CallComboBox(number, *args, result);
  if (number <= 301) return library::CallMultiTextBox(number, *args, result);
  if (number <= 303) return library::CallSave(number, *args, result);
  return false;
}

bool RegisterGUIEngineLibrary() {
  return libs::RegisterBuiltinLibrary("GUIEngine", GUIEngineFunctionNames(),
                                      &DispatchGUIEngineFunction);
}

}  // namespace guiengine
