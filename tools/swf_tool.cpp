// zorna-tool swf: what the Flash content kind reads of a movie, and the movie
// played frame by frame into pictures.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/compression.h"
#include "common/window_interfaces.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/base/sound_pool.h"
#include "parts/contents/flash_sprite.h"
#include "parts/swf/swf_movie.h"
#include "platform/backend.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "sprite/software_renderer.h"
#include "sprite/sprite_engine.h"
#include "sprite/view_drawing.h"
#include "tools/render_scope.h"
#include "tools/sprite_world.h"
#include "tools/tool.h"
#include "tools/writers/png_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace tools {
namespace {

using namespace spriteworld;

// Reads a Flash movie for two actions: info parses it and prints its size, rate, frame count, tags
// and message text, while render plays it into numbered PNG files. Rendering parses the movie
// twice: once by itself for the frame size, which the sprite world needs before it can start, and
// again inside the Flash sprite that plays it. Each picture then advances the movie, builds its
// sprites into the engine's view and draws that view onto a cleared target. The Flash sprite and
// its sound pool are torn down by hand, before the sprite world and the decompressor they were
// made with go out of scope.
int Render(int argc, char** argv) {
  std::string input, folder;
  int32_t frames = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      folder = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      if (!ParseInt(argv[++i], frames) || frames < 1) return BadArgument("swf", argv[i]);
    } else if (input.empty() && arg.rfind("--", 0) != 0) {
      input = arg;
    } else {
      return BadArgument("swf", arg);
    }
  }
  if (input.empty() || folder.empty()) return UsageError("swf");
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("swf", input);
  // Selected before the render scope and the sprite engine are set up, so that they start in
  // headless mode.
  platform::SelectHeadless(true);
  RenderScope scope;
  if (!scope.ready()) return Failure("swf", input, "the image components cannot be made");
  // Lent to both the probe and the Flash sprite, so it is held until the function ends.
  Held<IDecompressor> decompressor(selk::CreateDecompressor());
  partsengine::SwfMovie probe(decompressor.get());
  if (!probe.Parse(bytes.data(), bytes.size())) {
    return Failure("swf", input, platform::TerminalText(probe.FailureText()));
  }
  // The frame need not start at 0: a movie running from -10 to 310 is 320 wide.
  const int32_t w = probe.XMax() - probe.XMin(), h = probe.YMax() - probe.YMin();
  if (w <= 0 || h <= 0) return Failure("swf", input, "the movie frame is empty");
  SpriteWorld world(w, h);
  if (!world.ok) return Failure("swf", input, "the sprite engine cannot be started");
  std::error_code error;
  // `error` only keeps this from throwing. If the folder cannot be made, writing the first picture
  // fails and is reported there.
  std::filesystem::create_directories(folder, error);
  int32_t base = 8000;
  ISurfaceFactory* factory = scope.factory();
  IGraph* graph = graph::GetGraph();
  SilentOutput output;
  partsengine::PartsSoundPool pool(output);
  auto* flash = new partsengine::CFlashSprite({&base, &factory, &graph}, pool, nullptr,
                                              decompressor.get(), output);
  // From here on failures are recorded instead of returned, so that every path reaches the Release
  // and Destroy at the end.
  int result = 0;
  if (!flash->LoadBytes(input, bytes)) result = Failure("swf", input, "the movie does not load");
  // Left null when the movie did not load; the loop condition then keeps it from being used.
  Held<ISurface> target(result == 0 ? factory->CreatePixelOnly(w, h, 32) : nullptr);
  fenno::CSoftwareRenderer renderer;
  renderer.graph = graph;
  fenno::CSpriteViewState& view = *fenno::GetSpriteEngine()->Manager()->View();
  for (int32_t n = 1; result == 0 && n <= frames; ++n) {
    // The first update shows frame 1; each later picture is one frame on.
    if (n == 1) {
      flash->UpdateTime(0);
    } else {
      flash->StepFrame();
    }
    flash->Build(0, 0, 0, 1, 1, 0, 0, 0);
    // The target is reused for each picture, so without this the previous frame would show
    // wherever the new one draws nothing. The whole pitch is cleared, padding included, in one run
    // from the first pixel.
    std::memset(target->GetPixelAddress(0, 0), 0, static_cast<size_t>(target->GetPitch()) * h);
    fenno::DrawSpriteView(renderer, target.get(), 0, 0, view.current);
    char name[32];
    // Padded to three digits so that names sort in playing order: frame-007.png comes before
    // frame-012.png. From 1000 on the number simply grows wider.
    std::snprintf(name, sizeof name, "frame-%03d.png", n);
    const std::string path = (std::filesystem::path(folder) / name).string();
    if (!WriteFrame(target.get(), path)) result = Failure("swf", path, "cannot be written");
  }
  // The sprite goes before the pool, since it was constructed with a reference to it.
  flash->Release();
  pool.Destroy();
  return result;
}

}  // namespace

int Swf(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return Render(argc, argv);
  if (argc < 3 || std::strcmp(argv[1], "info") != 0) return UsageError("swf");
  if (argc > 3) return BadArgument("swf", argv[3]);
  const std::string input = argv[2];
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("swf", input);
  IDecompressor* decompressor = selk::CreateDecompressor();
  if (decompressor == nullptr) return Failure("swf", input, "the decompressor cannot be created");
  partsengine::SwfMovie movie(decompressor);
  const bool parsed = movie.Parse(bytes.data(), bytes.size());
  // Released before the result is looked at, so that the failure return below does not leak it.
  decompressor->Release();
  if (!parsed) return Failure("swf", input, platform::TerminalText(movie.FailureText()));
  // Counted from the ShowFrame tags actually present in the movie, not taken from a stored frame
  // count.
  int frames = 0;
  for (const partsengine::SwfTagHeader& h : movie.TagHeaders())
    if (h.code == partsengine::CSWFTagShowFrame::kCode) ++frames;
  std::printf("size %d %d\n", movie.XMax() - movie.XMin(), movie.YMax() - movie.YMin());
  // The rate is fixed point with 8 fraction bits: 6144 prints as 24.00 and 7672 as 29.97.
  std::printf("rate %.2f\n", movie.FrameRate() / 256.0);
  std::printf("frames %d\n", frames);
  for (const partsengine::SwfTagHeader& h : movie.TagHeaders())
    std::printf("tag %d %s %u\n", h.code, partsengine::SwfTagName(h.code).c_str(), h.length);
  // The message text line by line, each made safe for the terminal.
  const std::string& text = movie.MessageText();
  // Empty lines inside the text are kept as empty lines, but a newline at the very end adds none.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::printf("%s\n", platform::TerminalText(text.substr(start, end - start)).c_str());
    start = end + 1;
  }
  return 0;
}

}  // namespace tools
