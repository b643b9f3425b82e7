// The "HarroEngine" functions of a view's bloom and glare modes, post-effect
// filter, background CG layers, glare brightness and SSAO parameters. Layers run
// from 0 to 15: a bad layer of a good plug-in gets a layer getter's default (the
// blend rate and both magnifications 1.0, the number -1), a bad plug-in the
// function's failure answer (0.0 for every float).
#pragma once

#include <cstdint>
#include <string>

#include "engine3d/script/harro_function_body.h"

namespace harroengine::script {

int32_t GetBloomMode(int32_t plugin);
bool SetBloomMode(int32_t plugin, int32_t mode);
int32_t GetGlareMode(int32_t plugin);
bool SetGlareMode(int32_t plugin, int32_t mode);
float GetPostEffectFilterY(int32_t plugin);
float GetPostEffectFilterCb(int32_t plugin);
float GetPostEffectFilterCr(int32_t plugin);
bool SetPostEffectFilterY(int32_t plugin, float value);
bool SetPostEffectFilterCb(int32_t plugin, float value);
bool SetPostEffectFilterCr(int32_t plugin, float value);

// A bad layer empties the text and answers true; a bad plug-in leaves it.
bool GetBackCGName(int32_t plugin, int32_t layer, RefString name);
int32_t GetBackCGNum(int32_t plugin, int32_t layer);
float GetBackCGBlendRate(int32_t plugin, int32_t layer);
float GetBackCGDestPosX(int32_t plugin, int32_t layer);
float GetBackCGDestPosY(int32_t plugin, int32_t layer);
float GetBackCGMag(int32_t plugin, int32_t layer);
float GetBackCGQuakeMag(int32_t plugin, int32_t layer);
bool GetBackCGShow(int32_t plugin, int32_t layer);
// A layer shows its picture by name or by number: setting one clears the other.
bool SetBackCGName(int32_t plugin, int32_t layer, std::string name);
bool SetBackCGNum(int32_t plugin, int32_t layer, int32_t number);
bool SetBackCGBlendRate(int32_t plugin, int32_t layer, float rate);
bool SetBackCGDestPos(int32_t plugin, int32_t layer, float x, float y);
bool SetBackCGMag(int32_t plugin, int32_t layer, float mag);
bool SetBackCGQuakeMag(int32_t plugin, int32_t layer, float mag);
bool SetBackCGShow(int32_t plugin, int32_t layer, bool show);

// Indices 0 to 3.
float GetGlareBrightnessParam(int32_t plugin, int32_t index);
bool SetGlareBrightnessParam(int32_t plugin, int32_t index, float value);
// Indices 0 to 8; the setter answers true for any index of a good plug-in.
float GetSSAOParam(int32_t plugin, int32_t index);
bool SetSSAOParam(int32_t plugin, int32_t index, float value);

}  // namespace harroengine::script
