// zorna-tool shader3d header KEY | compile --game DIR --vs|--ps KEY [-o OUT] | sweep
// --game DIR [--all]: the 3D engine's shader variants as the shader manager makes them.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/path.h"
#include "engine3d/engine_error.h"
#include "engine3d/shader/shader_header.h"
#include "engine3d/shader/shader_manager.h"
#include "platform/backend.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/shader/shader_compiler.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/offscreen_engine.h"
#include "tools/shader3d_sweep.h"
#include "tools/tool.h"

namespace tools {

namespace {

// Parses a command line and runs one of three actions. The header action writes the header bytes
// built for a key to stdout. The compile action sets up the game folder and an offscreen engine,
// has the shader manager compile one variant, asks it for the shader as the renderer would, and
// then writes the code if an output was named. Sweep is handed on. The functions return an exit
// code, 0 for success, and Compile's engine failures go through EngineFailure, which prints the
// message boxes first.
constexpr const char* kCommand = "shader3d";

// Decimal, or hex after "0x"; the whole text, within 32 bits.
bool ParseKey(const char* text, uint32_t& key) {
  // The second character is read only after a leading '0', so an empty text is not read past its
  // end.
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  // strtoull would also take blanks and a sign.
  const auto first = static_cast<unsigned char>(*digits);
  // A bare "0x" fails here, as its first digit is the terminator.
  if (hex ? !std::isxdigit(first) : !std::isdigit(first)) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would
  // refuse a good key.
  errno = 0;
  char* end = nullptr;
  // An explicit base 10 keeps a leading zero from meaning octal: "010" gives 10.
  const unsigned long long value = std::strtoull(digits, &end, hex ? 16 : 10);
  // errno catches what overflows 64 bits, the last test what overflows 32, such as 4294967296. key
  // is written only when all three tests pass.
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
  key = static_cast<uint32_t>(value);
  return true;
}

int Header(int argc, char** argv) {
  if (argc < 3) return UsageError(kCommand);
  if (argc > 3) return BadArgument(kCommand, argv[3]);
  uint32_t key = 0;
  if (!ParseKey(argv[2], key))
    return UsageError(kCommand, std::string("'") + argv[2] + "' is not a key");
  std::vector<uint8_t> header;
  harroengine::BuildShaderHeader(key, header);
  std::fwrite(header.data(), 1, header.size(), stdout);
  return 0;
}

// The engine's messages, each as its box showed it, then the tool's own line.
int EngineFailure(const std::string& file, const std::string& reason) {
  for (const platform::TranscriptEntry& box : platform::TakeTranscript()) {
    std::string text = platform::SjisToUtf8Lossy(box.text);
    // Each box ends its own line, so the next message never runs on from it.
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stderr);
  }
  return Failure(kCommand, file, reason);
}

struct CompileArguments {
  std::string game;
  std::string out;
  harroengine::ShaderKind kind = harroengine::ShaderKind::kVertex;
  uint32_t key = 0;
  // A flag of its own, since 0 can be given as a key; kind and key count only once it is set.
  bool haveKey = false;
};

int ParseCompile(int argc, char** argv, CompileArguments& args) {
  for (int i = 2; i < argc; ++i) {
    // An option in last place has no value and ends up in the BadArgument branch.
    const bool hasValue = i + 1 < argc;
    const bool vs = std::strcmp(argv[i], "--vs") == 0, ps = std::strcmp(argv[i], "--ps") == 0;
    // A second key is refused even without its value, so this test comes before the one that reads
    // a value.
    if ((vs || ps) && args.haveKey) {
      return UsageError(kCommand, "give one of --vs and --ps");
    } else if ((vs || ps) && hasValue) {
      args.kind = vs ? harroengine::ShaderKind::kVertex : harroengine::ShaderKind::kPixel;
      // The index moves before the message is built, so the message quotes the value and not the
      // option.
      if (!ParseKey(argv[++i], args.key))
        return UsageError(kCommand, std::string("'") + argv[i] + "' is not a key");
      args.haveKey = true;
    } else if (std::strcmp(argv[i], "--game") == 0 && hasValue) {
      args.game = argv[++i];
    } else if (std::strcmp(argv[i], "-o") == 0 && hasValue) {
      args.out = argv[++i];
    } else {
      return BadArgument(kCommand, argv[i]);
    }
  }
  if (args.game.empty() || !args.haveKey) return UsageError(kCommand);
  return 0;
}

int Compile(int argc, char** argv) {
  CompileArguments args;
  if (const int rc = ParseCompile(argc, argv, args); rc != 0) return rc;
  const std::string game = GameFolderOption(args.game);
  if (game.empty()) return Failure(kCommand, args.game, "no such folder");
  platform::Paths().SetBaseFolder(game);
  harroengine::SetEngineMainThread();
  harroengine::SetEngineErrorsImmediate(true);
  platform::TakeTranscript();

  std::string main, second;
  // Checked before the engine is set up, so a key without sources fails without a device.
  if (!harroengine::ShaderSourceFiles(args.kind, args.key, main, second))
    return Failure(kCommand, "", "a pixel shader key needs a family (bits 27-28)");
  COffscreenEngine device;
  std::string reason;
  if (!device.Setup(reason)) return Failure(kCommand, "", reason);
  // Declared after the device, so it is destroyed first, while the engine it was given still
  // exists.
  harroengine::CShaderManager manager(device.engine());
  if (!manager.Open()) return EngineFailure(manager.ArchivePath(), "the archive cannot be read");

  std::vector<uint8_t> code;
  // Named as the engine's box names it.
  const std::string shown = common::ShownPath(main);
  if (!manager.CompileFromSource(args.kind, args.key, code))
    return EngineFailure(shown, "the variant does not compile");
  // The device must take what the manager hands it, as the renderer's request would.
  IInterface* shader = args.kind == harroengine::ShaderKind::kVertex
                           ? static_cast<IInterface*>(manager.GetVertexShader(args.key))
                           : static_cast<IInterface*>(manager.GetPixelShader(args.key));
  if (shader == nullptr) return EngineFailure(shown, "the device refuses the compiled shader");
  // Only the answer mattered, so the reference is given back at once.
  shader->Release();
  // Written only after the device took the shader, so a refused variant leaves no new output.
  if (!args.out.empty() && !platform::WriteHostFileAtomic(args.out, code.data(), code.size()))
    return WriteFailure(kCommand, args.out);
  platform::CompiledShader tables;
  if (platform::IsVerbose() && platform::ReadShaderContainer(code.data(), code.size(), tables))
    PrintShaderTables(tables);
  return 0;
}

}  // namespace

int Shader3d(int argc, char** argv) {
  if (argc < 2) return UsageError(kCommand);
  const std::string action = argv[1];
  if (action == "header") return Header(argc, argv);
  if (action == "compile") return Compile(argc, argv);
  // Shifted by one, whereas Header and Compile get the arguments unshifted and read theirs from
  // index 2.
  if (action == "sweep") return shader3d::Sweep(argc - 1, argv + 1);
  return UsageError(kCommand, "unknown action '" + action + "'");
}

}  // namespace tools
