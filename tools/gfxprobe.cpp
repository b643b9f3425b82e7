// zorna-tool gfxprobe --out DIR: draws the graphics probe scene through the engine
// on an offscreen device and writes each picture as DIR/NAME.png.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/files/host_files.h"
#include "tools/tool.h"
#include "tools/writers/gfxprobe_scene.h"

namespace tools {

int GfxProbe(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--headless") != 0) {
      // --headless is what every run is (the device is offscreen); old callers give it.
      return BadArgument("gfxprobe", argv[i]);
    }
  }
  if (out.empty()) return UsageError("gfxprobe");
  if (!platform::MakeHostFolder(out)) return Failure("gfxprobe", out, "cannot make the folder");
  gfxprobe::Result result;
  std::string error;
  if (!gfxprobe::RenderOffscreen(result, &error)) return Failure("gfxprobe", "", error);
  int status = 0;
  for (const gfxprobe::Image& image : result.images) {
    const std::string path = out + "/" + image.name + ".png";
    if (!gfxprobe::WritePng(image, path)) {
      status = WriteFailure("gfxprobe", path);
    } else if (platform::IsVerbose()) {
      std::printf("%s (%d x %d)\n", path.c_str(), image.width, image.height);
    }
  }
  for (const std::string& why : result.skipped) status = Failure("gfxprobe", "", "left out " + why);
  return status;
}

}  // namespace tools
