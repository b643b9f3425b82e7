// zorna-tool flat info FILE: a ".flat" animation document as the parts engine reads it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "parts/flat/flat_data.h"
#include "platform/host_files.h"
#include "tools/tool.h"

namespace tools {

namespace {

// The library's images decode through the global decoder, made for this run.
class DecoderScope {
 public:
  DecoderScope() {
    if (!surfacefactory::CreateSurfaceFactories()) return;
    made_ = decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid));
  }
  ~DecoderScope() {
    if (made_) decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
  }
  DecoderScope(const DecoderScope&) = delete;
  DecoderScope& operator=(const DecoderScope&) = delete;

 private:
  bool made_ = false;
};

template <class T>
void PrintEntries(const partsengine::CFlatData::Library<T>& library, int32_t type) {
  for (const auto& [name, entry] : library) {
    std::printf("entry %s %d\n", Printable(name).c_str(), type);
  }
}

int Info(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) return ReadFailure("flat", path);
  const DecoderScope decoder;
  auto* document = new partsengine::CFlatData();
  if (!partsengine::CFlatData::Parse(*document, bytes.data(), static_cast<int64_t>(bytes.size()))) {
    document->Release();
    return Failure("flat", path, "not a flat document this runtime reads");
  }
  const partsengine::CFlatData& d = *document;
  std::printf("fps %d\nscreen %d %d\ndocument %d %d\n", d.Fps(), d.ScreenWidth(), d.ScreenHeight(),
              d.DocumentWidth(), d.DocumentHeight());
  const partsengine::CFlatTimeLineData* main = d.MainTimeLine();
  std::printf("last-frame %d\n", main != nullptr ? main->LastFrame() : -1);
  if (main != nullptr) {
    for (const partsengine::CFlatLayerData* layer : main->Layers()) {
      std::printf("layer %s %s %d %d %d\n", Printable(layer->Name()).c_str(),
                  Printable(layer->ItemName()).c_str(), layer->Kind(), layer->StartFrame(),
                  layer->FrameCount());
    }
  }
  using partsengine::CFlatData;
  PrintEntries(d.Images(), CFlatData::kImage);
  PrintEntries(d.Sounds(), CFlatData::kSound);
  PrintEntries(d.TimeLines(), CFlatData::kTimeLine);
  PrintEntries(d.StopMotions(), CFlatData::kStopMotion);
  PrintEntries(d.Emitters(), CFlatData::kEmitter);
  document->Release();
  return 0;
}

}  // namespace

int Flat(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "info") return Info(argv[2]);
  if (argc > 3) return BadArgument("flat", argv[3]);
  return UsageError("flat");
}

}  // namespace tools
