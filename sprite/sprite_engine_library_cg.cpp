// The "FennoSpriteEngine" functions on CGs, image files and text.
#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/messages.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/encode_qnt.h"
#include "platform/files/path_resolver.h"
#include "sprite/message_texts.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_engine_library.h"
#include "sprite/sprite_engine_library_internal.h"
#include "sprite/sprite_record.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll_arguments.h"
#include "vm/program/value_types.h"

namespace fenno {

using namespace trov3vm::hll;

namespace {

constexpr int32_t kMetricsMembers = 7;

// Made on the first save and kept for the process.
class CEncoderHolder {
 public:
  ~CEncoderHolder() { common::SafeRelease(encoder_); }
  IEncodeCG* Get() {
    if (encoder_ == nullptr) encoder_ = encodecg::CreateEncodeCG(encodecg::kEncodeCGGuid);
    return encoder_;
  }

 private:
  IEncodeCG* encoder_ = nullptr;
};

CEncoderHolder g_encoder;

// The CG with a reference for the caller; null when missing or without a manager.
ISurface* FindCG(const char* name) {
  cgmanager::CCGManager* cg = cgmanager::GetCGManager();
  return cg != nullptr && name != nullptr ? cg->GetCG(name) : nullptr;
}

// A new surface of the source's kind (colour and alpha, colour only, alpha only).
ISurface* MakeLike(ISurface* source, int32_t w, int32_t h, ISurfaceFactory* factory) {
  const int32_t bpp = source->GetBitsPerPixel();
  if (source->HasPixel() && source->HasAlpha()) return factory->CreateWithAlpha(w, h, bpp);
  if (source->HasPixel()) return factory->CreatePixelOnly(w, h, bpp);
  if (source->HasAlpha()) return factory->CreateAlphaOnly(w, h);
  return nullptr;
}

// Clips one axis of the rectangle to 0..size; false when nothing is left.
bool ClipAxis(int32_t size, int32_t& at, int32_t& length) {
  int64_t start = at, extent = length;
  if (start < 0) {
    extent += start;
    start = 0;
  }
  if (start + extent > size) extent = size - start;
  if (extent < 1) return false;
  at = static_cast<int32_t>(start);
  length = static_cast<int32_t>(extent);
  return true;
}

}  // namespace

// ---- CGs

bool SP_SetCG(int32_t sprite, const char* name) {
  if (CurrentView() == nullptr) return false;
  if (sprite < 1) {
    // The name is data here, never part of the format.
    ReportError(
        common::FormatString(messages::sprite::kSetCGRefused, sprite, name != nullptr ? name : ""));
    return false;
  }
  ISurface* surface = FindCG(name);
  return surface != nullptr && AttachSurface(sprite, surface);
}

bool SP_SetCutCG(int32_t sprite, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
  CSpriteViewState* view = CurrentView();
  if (view == nullptr) return false;
  ISurface* cg = FindCG(name);
  if (cg == nullptr) return false;
  ISurface* cut = nullptr;
  if (ClipAxis(cg->GetWidth(), x, w) && ClipAxis(cg->GetHeight(), y, h)) {
    cut = MakeLike(cg, w, h, view->surfaceFactory);
    if (cut != nullptr) view->pixelOps->CopyRGBA(cut, 0, 0, cg, x, y, w, h);
  }
  cg->Release();
  return cut != nullptr && AttachSurface(sprite, cut);
}

bool SP_SetCGFromFile(int32_t sprite, const char* path) {
  cgmanager::CCGManager* cg = cgmanager::GetCGManager();
  if (CurrentView() == nullptr || cg == nullptr || path == nullptr) return false;
  // The read goes through the path layer: names outside the game and save folders
  // are refused there like missing files.
  ISurface* surface = cg->DecodeFile(path);
  return surface != nullptr && AttachSurface(sprite, surface);
}

bool SaveSpriteCG(int32_t sprite, const char* path) {
  IEncodeCG* encoder = g_encoder.Get();
  CSpriteViewState* view = CurrentView();
  if (encoder == nullptr || view == nullptr || path == nullptr || sprite < 1) return false;
  const CSpriteRecord* record = FindSprite(sprite, view->current);
  if (record == nullptr || record->surface == nullptr) return false;
  std::string host;
  if (!platform::Paths().Resolve(path, host)) return false;
  // A large picture encodes for seconds, which an end does not wait for: the save is
  // then given up and the file stays as it was.
  IMemory* encoded = encoder->EncodeUnlessStopped(record->surface,
                                                  [] { return trov3vm::StopScriptCallIfEnding(); });
  if (encoded == nullptr) return false;
  const std::vector<uint8_t> bytes(encoded->GetData(), encoded->GetData() + encoded->GetSize());
  encoded->Release();
  // Missing parent folders are made; the parent of a name inside the allowed
  // folders is inside them too (or is one of them).
  const size_t slash = host.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !common::CreateFolderPath(platform::PathResolver::ToEngineForm(host.substr(0, slash)))) {
    return false;
  }
  return common::WriteWholeFile(bytes, path);
}

bool CG_IsExist(const char* name) {
  cgmanager::CCGManager* cg = cgmanager::GetCGManager();
  return CurrentManager() != nullptr && cg != nullptr && name != nullptr && cg->Exists(name);
}

int32_t CG_GetFormat(const char* name) {
  cgmanager::CCGManager* cg = cgmanager::GetCGManager();
  return cg != nullptr && name != nullptr ? cg->GetArchiveFormat(name) : -1;
}

int32_t GetCGWidth(const char* name) {
  ISurface* cg = FindCG(name);
  const int32_t width = cg != nullptr ? cg->GetWidth() : 0;
  common::SafeRelease(cg);
  return width;
}

int32_t GetCGHeight(const char* name) {
  ISurface* cg = FindCG(name);
  const int32_t height = cg != nullptr ? cg->GetHeight() : 0;
  common::SafeRelease(cg);
  return height;
}

bool GetCGMetrics(const char* name, IVMStruct* out) {
  CPLOV* engine = GetSpriteEngine();
  ISurface* cg = FindCG(name);
  if (cg == nullptr) return false;
  if (out == nullptr) {
    cg->Release();
    return false;
  }
  std::string refusal;
  if (out->GetNumof() < kMetricsMembers) {
    refusal = messages::sprite::kMetricsMemberCount;
  } else {
    for (int32_t m = 0; m < kMetricsMembers && refusal.empty(); ++m) {
      if (out->GetType(m) != trov3vm::VT_INT) {
        refusal = common::FormatString(messages::sprite::kMetricsMemberType, m);
      }
    }
  }
  if (!refusal.empty()) {
    cg->Release();
    if (engine != nullptr && engine->Errors() != nullptr) {
      engine->Errors()->ReportLine(refusal);
    }
    return false;
  }
  const int32_t values[kMetricsMembers] = {
      cg->GetWidth(),         cg->GetHeight(),           cg->GetBitsPerPixel(),
      cg->GetPitch(),         cg->GetSecondPlanePitch(), cg->HasPixel() ? 1 : 0,
      cg->HasAlpha() ? 1 : 0,
  };
  cg->Release();
  for (int32_t m = 0; m < kMetricsMembers; ++m) out->SetAt(m, &values[m]);
  return true;
}

bool CreateCopy(int32_t destination, int32_t source) {
  CSpriteViewState* view = CurrentView();
  const CSpriteRecord* record = view != nullptr ? FindSprite(source, view->current) : nullptr;
  if (record == nullptr || record->surface == nullptr) return false;
  ISurface* from = record->surface;
  // The copy keeps the source's kind, so an alpha map stays an alpha map.
  ISurface* copy = MakeLike(from, from->GetWidth(), from->GetHeight(), view->surfaceFactory);
  if (copy == nullptr) return false;
  view->pixelOps->CopyRGBA(copy, 0, 0, from, 0, 0, from->GetWidth(), from->GetHeight());
  return AttachSurface(destination, copy);
}

// ---- text

bool SP_SetTextSprite(int32_t sprite, const char* text) {
  CSpriteManager* manager = CurrentManager();
  if (manager == nullptr || text == nullptr) return false;
  return AttachSurface(sprite, manager->Glyphs().GetGlyph(manager->Style(), text));
}

bool SP_GetFontWidth(const char* text, int32_t* width) {
  CSpriteManager* manager = CurrentManager();
  if (manager == nullptr || text == nullptr || width == nullptr) return false;
  return manager->Glyphs().GetFontWidth(manager->Style(), text, width);
}

bool GetFontDescent(void* descent) {
  CSpriteManager* manager = CurrentManager();
  int32_t value = 0;
  if (manager == nullptr || !manager->Glyphs().GetFontDescent(manager->Style(), &value)) {
    return false;
  }
  WriteRef(descent, value);
  return true;
}

bool SetDashTextSprite(int32_t sprite, int32_t width, int32_t height) {
  CSpriteManager* manager = CurrentManager();
  if (manager == nullptr) return false;
  return AttachSurface(
      sprite, manager->Glyphs().Renderer().RenderDashSurface(width, height, manager->Style()));
}

}  // namespace fenno
