// zorna-tool pol info: what the 3D engine reads of a POL model.
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "engine3d/model/pol_data.h"
#include "platform/files/host_files.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/tool.h"

namespace tools {

namespace {

// Prints nothing about the model until Read has accepted the whole file, so a refused file leaves
// no half listing.
int Info(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) return ReadFailure("pol", path);
  CPOLData pol;
  // The last refusal and the message transcript are emptied just before Read, so a reason reported
  // below comes from this file and not from earlier work in the process.
  common::ClearRefusal();
  platform::TakeTranscript();
  if (!pol.Read(bytes.data(), bytes.size()))
    return Failure("pol", path, WithEngineMessage(common::LastRefusal()));
  std::printf("version %d\n", pol.Version());
  const std::vector<CPOLMesh>& meshes = pol.Meshes();
  // The name last: it may hold blanks.
  for (size_t i = 0; i < meshes.size(); ++i) {
    const CPOLMesh& mesh = meshes[i];
    std::printf("mesh %zu material %d vertices %zu polygons %zu %s\n", i, mesh.material,
                mesh.vertices.size(), mesh.polygons.size(),
                platform::TerminalText(mesh.name).c_str());
  }
  std::printf("bones %d\n", pol.BoneCount());
  return 0;
}

}  // namespace

int Pol(int argc, char** argv) {
  if (argc < 2) return UsageError("pol");
  const std::string action = argv[1];
  // The action is judged before the file argument is asked for, so "pol foo" is told of its
  // unknown action rather than given plain usage. With info, argv[3] is the first argument too
  // many.
  if (action != "info") return UsageError("pol", "unknown action '" + action + "'");
  if (argc < 3) return UsageError("pol");
  if (argc > 3) return BadArgument("pol", argv[3]);
  return Info(argv[2]);
}

}  // namespace tools
