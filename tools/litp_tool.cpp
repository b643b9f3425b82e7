// zorna-tool litp dump|defaults: a light parameter file as the engine loads it, and
// the file a fresh list saves.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "engine3d/resource/light_param_list.h"
#include "platform/files/host_files.h"
#include "tools/tool.h"

namespace tools {

namespace {

// The list deletes itself through Release.
struct ListHolder {
  // The holder owns the list's one reference from construction until it leaves scope, so the early
  // returns in Dump and Defaults release it too.
  ListHolder() : list(new harroengine::CLightParamList()) {}
  ~ListHolder() { list->Release(); }
  // A copy would release the same list a second time.
  ListHolder(const ListHolder&) = delete;
  ListHolder& operator=(const ListHolder&) = delete;
  harroengine::CLightParamList* list;
};

int Dump(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) return ReadFailure("litp", path);
  if (bytes.empty()) return Failure("litp", path, "the file is empty");
  // Load takes the size as an int32_t, and 0x7FFFFFFF is the largest value the cast below keeps.
  if (bytes.size() > 0x7FFFFFFFu) return Failure("litp", path, "too large (2 GiB or more)");
  ListHolder holder;
  common::ClearRefusal();
  if (!holder.list->Load(static_cast<int32_t>(bytes.size()), bytes.data()))
    return Failure("litp", path, common::LastRefusal());
  // Nine significant digits are enough to read back the exact float.
  for (size_t i = 0; i < holder.list->values.size(); ++i)
    std::printf("%zu %.9g\n", i, static_cast<double>(holder.list->values[i]));
  return 0;
}

// Saves a list that has loaded nothing, so the values are those its constructor left. The image is
// complete in memory before the file is touched.
int Defaults(const std::string& out) {
  ListHolder holder;
  fileimage::CFileImageMaker image;
  if (!holder.list->Save(image)) return Failure("litp", out, "the image cannot be made");
  if (!platform::WriteHostFileAtomic(out, image.bytes.data(), image.bytes.size()))
    return WriteFailure("litp", out);
  return 0;
}

}  // namespace

int Litp(int argc, char** argv) {
  if (argc < 2) return UsageError("litp");
  const std::string action = argv[1];
  if (action == "dump") {
    if (argc < 3) return UsageError("litp");
    if (argc > 3) return BadArgument("litp", argv[3]);
    return Dump(argv[2]);
  }
  if (action == "defaults") {
    if (argc == 4 && std::strcmp(argv[2], "-o") == 0) return Defaults(argv[3]);
    if (argc < 3) return UsageError("litp");
    // Names the word that is wrong: for "defaults -o a b" argc is 5 and argv[4], "b", is one too
    // many; for "defaults x" it is argv[2], and likewise for a "-o" with no file after it.
    return BadArgument("litp", argv[argc > 4 && std::strcmp(argv[2], "-o") == 0 ? 4 : 2]);
  }
  return UsageError("litp", "unknown action '" + action + "'");
}

}  // namespace tools
