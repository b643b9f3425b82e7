// zorna-tool flat: a ".flat" animation document as the parts engine reads it, and
// the document played frame by frame as a part's content: its sprites or pictures.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "parts/contents/flat_sprite.h"
#include "parts/flat/flat_data.h"
#include "platform/backend.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_record.h"
#include "sprite/view_drawing.h"
#include "tools/render_scope.h"
#include "tools/sprite_world.h"
#include "tools/tool.h"

namespace tools {

namespace {

// The library's images decode through the global decoder, made for this run.
class DecoderScope {
 public:
  // The factories come first because the decoder is built from two of them. If they cannot be
  // made, made_ stays false and the destructor leaves the decoder alone.
  DecoderScope() {
    if (!surfacefactory::CreateSurfaceFactories()) return;
    made_ = decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid));
  }
  // Undoes the constructor in reverse: the decoder was given the factories, so it goes before
  // them.
  ~DecoderScope() {
    if (made_) decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
  }
  // A copy would tear the global decoder and factories down a second time.
  DecoderScope(const DecoderScope&) = delete;
  DecoderScope& operator=(const DecoderScope&) = delete;

 private:
  bool made_ = false;
};

// A template because each library holds its own entry type; only the name is printed from it, and
// the caller supplies the type number.
template <class T>
void PrintEntries(const partsengine::CFlatData::Library<T>& library, int32_t type) {
  for (const auto& [name, entry] : library) {
    std::printf("entry %s %d\n", platform::TerminalText(name).c_str(), type);
  }
}

int Info(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) return ReadFailure("flat", path);
  // Made before the parse and destroyed on return, so it outlasts the document, which is released
  // before either return below.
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
  // Here -1 means the document has no main timeline, in which case no layer lines follow.
  std::printf("last-frame %d\n", main != nullptr ? main->LastFrame() : -1);
  if (main != nullptr) {
    for (const partsengine::CFlatLayerData* layer : main->Layers()) {
      std::printf("layer %s %s %d %d %d\n", platform::TerminalText(layer->Name()).c_str(),
                  platform::TerminalText(layer->ItemName()).c_str(), layer->Kind(),
                  layer->StartFrame(), layer->FrameCount());
    }
  }
  using partsengine::CFlatData;
  PrintEntries(d.Images(), CFlatData::kImage);
  PrintEntries(d.Sounds(), CFlatData::kSound);
  PrintEntries(d.TimeLines(), CFlatData::kTimeLine);
  PrintEntries(d.StopMotions(), CFlatData::kStopMotion);
  PrintEntries(d.Emitters(), CFlatData::kEmitter);
  // The references and pointers above lead into the document, so it is released only after the
  // last print.
  document->Release();
  return 0;
}

// The arguments of dump and render: FILE, --frames N, and --out DIR for render.
struct PlayArguments {
  std::string input, folder;
  int32_t frames = 1;
};

// Answers 0 to go on, or else the exit code to return. Reading starts at 2 because argv[1] is the
// subcommand. A repeated option replaces the earlier value, but a second input file is refused, as
// is an option that lacks its value, or --out when dumping.
int ParsePlayArguments(int argc, char** argv, bool withFolder, PlayArguments& a) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (withFolder && arg == "--out" && i + 1 < argc) {
      a.folder = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      if (!ParseInt(argv[++i], a.frames) || a.frames < 1) return BadArgument("flat", argv[i]);
    } else if (a.input.empty() && arg.rfind("--", 0) != 0) {
      a.input = arg;
    } else {
      return BadArgument("flat", arg);
    }
  }
  if (a.input.empty() || (withFolder && a.folder.empty())) return UsageError("flat");
  return 0;
}

// The shown sprites of the content, in Z order (ties by number).
std::vector<const fenno::CSpriteRecord*> ShownSprites(partsengine::CFlatSprite& flat,
                                                      const fenno::CSpriteTable& table) {
  std::vector<int32_t> numbers;
  flat.CollectSpriteNumbers(numbers);
  // Sorting serves twice: unique drops only neighbouring duplicates, and number order is what the
  // stable sort below keeps among equal Z values. Sprites 5 and 3 at Z 2 and 9 at Z 1 come out as
  // 9, 3, 5.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<const fenno::CSpriteRecord*> shown;
  for (const int32_t number : numbers) {
    // A number may have no record in the table, and a record may be hidden; both are left out.
    const fenno::CSpriteRecord* record = fenno::FindSprite(number, table);
    if (record != nullptr && record->show) shown.push_back(record);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const auto* a, const auto* b) { return a->z < b->z; });
  return shown;
}

// Each line gives Z, blend rate and draw method, then the x and y of the four corners in the order
// they are stored.
void PrintSprites(partsengine::CFlatSprite& flat, const fenno::CSpriteTable& table) {
  for (const fenno::CSpriteRecord* r : ShownSprites(flat, table)) {
    const fenno::SpriteCorner* c = r->Look().corners;
    std::printf("sprite %d %d %d %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f\n", r->z, r->blendRate,
                r->drawMethod, c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
  }
}

// Plays the document as the content of a part at (0,0), frame 0 first, one frame
// a step; dump prints each frame's sprites, render writes frame-001.png on.
int Play(int argc, char** argv, bool render) {
  PlayArguments a;
  if (const int rc = ParsePlayArguments(argc, argv, render, a); rc != 0) return rc;
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(a.input, bytes)) return ReadFailure("flat", a.input);
  platform::SelectHeadless(true);
  RenderScope scope;
  if (!scope.ready()) return Failure("flat", a.input, "the image components cannot be made");
  auto* document = new partsengine::CFlatData();
  if (!partsengine::CFlatData::Parse(*document, bytes.data(), static_cast<int64_t>(bytes.size()))) {
    document->Release();
    return Failure("flat", a.input, "not a flat document this runtime reads");
  }
  const int32_t w = document->DocumentWidth(), h = document->DocumentHeight();
  const int32_t fps = document->Fps();
  // Only render needs a picture of this size. A dump goes on with any size, and the world below is
  // then made at least 1 by 1.
  if (render && (w <= 0 || h <= 0 || w > 16384 || h > 16384)) {
    document->Release();
    return Failure("flat", a.input, "the document size cannot be drawn");
  }
  spriteworld::SpriteWorld world(std::max(w, 1), std::max(h, 1));
  if (!world.ok) {
    document->Release();
    return Failure("flat", a.input, "the sprite engine cannot be started");
  }
  if (render) {
    std::error_code error;
    std::filesystem::create_directories(a.folder, error);
  }
  int32_t base = 8000;
  ISurfaceFactory* factory = scope.factory();
  IGraph* graph = graph::GetGraph();
  spriteworld::SilentOutput output;
  partsengine::PartsSoundPool pool(output);
  // The content is handed the addresses of the locals above and of the pool, so it is released at
  // the end before the pool is destroyed and while they still exist.
  auto* flat = new partsengine::CFlatSprite({&base, &factory, &graph}, nullptr, &pool);
  flat->View().Bind(document);
  // Gives up this function's own reference once the view is bound. The size and frame rate were
  // read out beforehand, and nothing below uses the pointer.
  document->Release();
  Held<ISurface> target(render ? factory->CreatePixelOnly(w, h, 32) : nullptr);
  fenno::CSoftwareRenderer renderer;
  renderer.graph = graph;
  fenno::CSpriteViewState& view = *fenno::GetSpriteEngine()->Manager()->View();
  // A dump has no target by design, so a null one counts as a failure only when rendering.
  int result = render && target == nullptr ? Failure("flat", a.input, "no picture surface") : 0;
  int64_t elapsed = 0;
  for (int32_t k = 0; result == 0 && k < a.frames; ++k) {
    // The part's first update shows frame 0; each later one is given just the time
    // of one more frame. Without a frame rate time moves nothing, so seek instead.
    if (k > 0 && fps > 0) {
      // Rounded up so that the total never falls short of frame k's time. At 30 frames a second
      // the totals are 34, 67 and 100 ms, so the steps are 34, 33 and 33; stepping by differences
      // of totals keeps rounding errors from adding up.
      const int64_t due = (int64_t{k} * 1000 + fps - 1) / fps;
      flat->UpdateTime(static_cast<int32_t>(due - elapsed));
      elapsed = due;
    } else if (k > 0) {
      flat->View().GoFrame(k);
    }
    flat->Build(0, 0, 0, 1, 1, 0, 0, 0);
    flat->ClearChanged();
    if (!render) {
      std::printf("frame %d\n", k);
      PrintSprites(*flat, view.current);
      continue;
    }
    // The one target serves all frames, so the previous picture is wiped first. The pitch is used
    // because a row may take more bytes than its pixels.
    std::memset(target->GetPixelAddress(0, 0), 0, static_cast<size_t>(target->GetPitch()) * h);
    fenno::DrawSpriteView(renderer, target.get(), 0, 0, view.current);
    char name[32];
    // Pictures count from 1 (document frame k is picture k + 1), as swf render's do.
    std::snprintf(name, sizeof name, "frame-%03d.png", k + 1);
    const std::string path = (std::filesystem::path(a.folder) / name).string();
    if (!spriteworld::WriteFrame(target.get(), path)) {
      // A failed write ends the loop through its result test; pictures already written stay.
      result = Failure("flat", path, "cannot be written");
    }
  }
  flat->Release();
  pool.Destroy();
  return result;
}

}  // namespace

int Flat(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "dump") return Play(argc, argv, false);
  if (argc >= 2 && std::string(argv[1]) == "render") return Play(argc, argv, true);
  // The exact count sends "info" without a file on to the usage message, and "info" with something
  // extra to the line below, which names the extra argument.
  if (argc == 3 && std::string(argv[1]) == "info") return Info(argv[2]);
  if (argc > 3) return BadArgument("flat", argv[3]);
  return UsageError("flat");
}

}  // namespace tools
