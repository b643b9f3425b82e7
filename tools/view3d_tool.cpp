// zorna-tool view3d: one frame of one 3D view drawn the way the sprite engine has
// it drawn (model build, view build, view draw), on an offscreen device into a
// target of the view size, written as PNG.
#include <vector>

#include "tools/tool.h"
#include "tools/view3d_options.h"
#include "tools/view3d_scene.h"
#include "tools/writers/png_writer.h"

namespace tools {

int View3d(int argc, char** argv) {
  View3dOptions options;
  if (const int rc = ParseView3dOptions(argc, argv, options); rc != 0) return rc;
  View3dScene scene;
  if (const int rc = scene.Start(options); rc != 0) return rc;
  if (const int rc = scene.DrawFrame(); rc != 0) return rc;
  std::vector<uint8_t> rows;
  if (const int rc = scene.ReadFrame(rows); rc != 0) return rc;
  if (!WritePngFile(options.output, options.width, options.height, rows.data(), false)) {
    return WriteFailure("view3d", options.output);
  }
  return 0;
}

}  // namespace tools
