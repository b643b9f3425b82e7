// zorna-tool model3d: a model loaded as the engine's resource manager loads it in
// debug mode, then one question asked of it.
#include "tools/model3d_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/main_system.h"
#include "common/messages.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/render_scope.h"
#include "tools/tool.h"

namespace tools {

namespace {

namespace fs = std::filesystem;
using harroengine::CPolyData;

// The manager is given this object's address, so Model3d declares it before the manager and it is
// destroyed after it.
class DebugModeOn final : public IDebugMode {
 public:
  bool IsDebugMode() override { return true; }
};

// Takes the common signature of a question; its numbers stay unnamed because kInfo asks for none.
int Info(const CPolyData& model, std::span<const float>) {
  const std::string text = model.GetInfoText() + model.GetMaterialInfoText();
  std::fputs(platform::TerminalText(text, platform::TerminalLines::kKeep).c_str(), stdout);
  return 0;
}

const Model3dSubcommand kInfo = {"info", "", 0, Info};

// The maker is a plain function: the height grid comes from the collision floor.
harroengine::CPolyDataBase* MakeToolPolyData(std::string_view name,
                                             harroengine::CTextureCache* textures,
                                             harroengine::CResourceCacheManager* cache) {
  // A plain function can capture nothing, so the height grid maker is fetched again for each model
  // made.
  return new CPolyData(name, textures, cache, Model3dCollision().heightGrid);
}

// The engine's messages, each as the box showed it, then the tool's own line.
int LoadFailure(const std::string& name, const std::string& reason) {
  PrintEngineMessages();
  return Failure("model3d", name, reason);
}

// sub points into the list passed to ParseArguments, so that list must outlive this and must not
// grow after parsing.
struct Arguments {
  const Model3dSubcommand* sub = nullptr;
  std::string game = ".";
  std::string name;
  std::vector<float> numbers;
};

// 0 with the arguments read, else the usage exit code (already reported).
int ParseArguments(int argc, char** argv, std::span<const Model3dSubcommand> subs, Arguments& out) {
  if (argc < 2) return UsageError("model3d");
  for (const Model3dSubcommand& s : subs)
    if (std::strcmp(argv[1], s.name) == 0) out.sub = &s;
  if (out.sub == nullptr)
    return UsageError("model3d", "unknown question '" + std::string(argv[1]) + "'");
  bool named = false;
  // --game may stand anywhere after the question. The first other word not led by a dash is NAME,
  // even if it looks like a number; a lone "-" also counts. Numbers are taken only after NAME,
  // which lets negative ones through: in "move hero 0 0 0 -1 0 5 0.5" the "-1" is a number, while
  // before "hero" it would be refused as an unknown option.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    float number = 0.0f;
    if (arg == "--game") {
      if (i + 1 >= argc) return BadArgument("model3d", arg);
      out.game = argv[++i];
    } else if (!named && !(arg.size() > 1 && arg[0] == '-')) {
      out.name = arg;
      named = true;
    } else if (named && ParseFloat(arg, number) && std::isfinite(number)) {
      out.numbers.push_back(number);
    } else {
      return BadArgument("model3d", arg);
    }
  }
  if (!named) return UsageError("model3d", "no model NAME");
  // The count must match exactly, since the questions index their span without checking it: "move"
  // reads n[6] and so needs all seven.
  if (out.numbers.size() != static_cast<size_t>(out.sub->numberCount))
    return UsageError("model3d", common::FormatString("%s takes %d numbers: %s", out.sub->name,
                                                      out.sub->numberCount, out.sub->arguments));
  return 0;
}

}  // namespace

// Checks the arguments, the name and the folder before making any engine part, then wires the
// manager, loads the model and hands it to the chosen question, whose result becomes the exit
// code.
int Model3d(int argc, char** argv) {
  const Model3dExtension extension = Model3dCollision();
  std::vector<Model3dSubcommand> subs{kInfo};
  subs.insert(subs.end(), extension.subcommands.begin(), extension.subcommands.end());
  Arguments args;
  if (const int rc = ParseArguments(argc, argv, subs, args); rc != 0) return rc;

  std::string name;
  if (!platform::Utf8ToSjis(args.name, name))
    return Failure("model3d", args.name, "the name has no Shift-JIS form");
  // Replacing byte by byte after the conversion cannot damage a two-byte character: a Shift-JIS
  // trail byte is 0x40 or above, and '/' is 0x2F.
  std::replace(name.begin(), name.end(), '/', '\\');
  const std::string gameFolder = GameFolderOption(args.game);
  if (gameFolder.empty()) return Failure("model3d", args.game, "no such folder");

  RenderScope scope;
  if (!scope.ready()) return Failure("model3d", "", "the image components cannot be made");
  const fs::path game = gameFolder;
  platform::Paths().SetBaseFolder(game.string());
  DebugModeOn debugMode;
  harroengine::CResourceManager manager(nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid),
                                        scope.factory(), &debugMode);
  // The manager and the texture cache each hold a pointer to the other; both links and the model
  // maker are set before Init and the load.
  harroengine::CTextureCache textures;
  textures.SetResourceManager(&manager);
  manager.SetTextureCache(&textures);
  manager.SetPolyDataMaker(MakeToolPolyData);
  // Drops what has been collected so far, so a failure below reports the messages of Init and the
  // load.
  platform::TakeTranscript();
  if (!manager.Init(platform::PathResolver::ToEngineForm(game.string())))
    return LoadFailure(args.name, "Data\\3DData.red cannot be read");

  harroengine::CPolyDataBase* loaded = manager.LoadPolyData(name);
  if (loaded == nullptr) {
    // Separates a file that is there but does not load from one that is missing. The file name is
    // converted back from Shift-JIS for the message.
    const bool found = manager.Exists(harroengine::MakePolFileName(name));
    return LoadFailure(args.name, found ? "the model does not load"
                                        : "no file " + platform::SjisToUtf8Lossy(
                                                           harroengine::MakePolFileName(name)));
  }
  // The cast relies on MakeToolPolyData, the maker installed above, which creates nothing but
  // CPolyData.
  const int rc = args.sub->run(*static_cast<CPolyData*>(loaded), args.numbers);
  // The question reads the model, so its result is kept before the release; the cache is cleared
  // after that, while the manager and textures still exist.
  loaded->Release();
  manager.ClearCache();
  return rc;
}

}  // namespace tools
