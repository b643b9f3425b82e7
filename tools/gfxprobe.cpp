// zorna-tool gfxprobe --headless --out DIR: draws the graphics probe scene through
// the engine on an offscreen device and writes each picture as DIR/NAME.png.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host_files.h"
#include "tools/gfxprobe_scene.h"
#include "tools/tool.h"

namespace tools {

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zorna-tool gfxprobe --headless --out DIR\n");
  return 2;
}

}  // namespace

int GfxProbe(int argc, char** argv) {
  std::string out;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else {
      return Usage();
    }
  }
  // Only the offscreen device exists so far: the flag states what the run is.
  if (out.empty() || !headless) return Usage();
  if (!platform::MakeHostFolder(out)) {
    std::fprintf(stderr, "gfxprobe: cannot make the folder %s\n", out.c_str());
    return 1;
  }
  gfxprobe::Result result;
  std::string error;
  if (!gfxprobe::RenderOffscreen(result, &error)) {
    std::fprintf(stderr, "gfxprobe: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  for (const gfxprobe::Image& image : result.images) {
    const std::string path = out + "/" + image.name + ".png";
    if (gfxprobe::WritePng(image, path)) {
      std::printf("%s (%d x %d)\n", path.c_str(), image.width, image.height);
    } else {
      std::fprintf(stderr, "gfxprobe: cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  for (const std::string& why : result.skipped) std::printf("left out: %s\n", why.c_str());
  return result.skipped.empty() ? status : 1;
}

}  // namespace tools
