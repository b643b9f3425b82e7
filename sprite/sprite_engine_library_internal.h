// What the two halves of the "FennoSpriteEngine" library share; not for other
// callers (they use sprite/sprite_engine_library.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/surface.h"
#include "sprite/sprite_manager.h"

class IVMStruct;

namespace fenno {

// The global engine's manager and view state; null before a successful Init.
CSpriteManager* CurrentManager();
CSpriteViewState* CurrentView();
// Through the engine's error reporter; the text is shown as it is.
void ReportError(const std::string& text);
// Attaches the surface to the number (made when missing) and lets go of the
// caller's reference to it. False for a null surface or without a view.
bool AttachSurface(int32_t sprite, ISurface* surface);

bool GetFontDescent(void* descent);
bool SetDashTextSprite(int32_t sprite, int32_t width, int32_t height);
bool GetCGMetrics(const char* name, IVMStruct* out);
bool CreateCopy(int32_t destination, int32_t source);
// A null path answers false.
bool SaveSpriteCG(int32_t sprite, const char* path);

}  // namespace fenno
