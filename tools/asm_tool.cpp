// zorna-tool asm and dump: the code-image assembler and its inverse.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tools/asm/asm_text.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "tools/asm/debuga_writer.h"
#include "tools/asm/program_dump.h"
#include "tools/tool.h"
#include "vm/program/script_program.h"

namespace tools {

namespace {

// Only a dot after the last slash starts an extension: "src/a.zasm" gives "src/a", while
// "out.d/code" keeps its whole path because its dot belongs to the folder.
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

// Parses, assembles and compresses in memory before anything is written, so a bad source leaves an
// earlier output as it was. The debug files come after the image; a failure there returns an error
// with the new image already in place.
int Asm(int argc, char** argv) {
  std::string input, output;
  AssembleOptions options;
  bool debugFile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A trailing "-o" fails the bound test and falls through the whole chain to BadArgument, which
    // finds it in the synopsis and reports the missing value.
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--debug-key" && i + 1 < argc) {
      int32_t key;
      // The call itself advances i, so argv[i] in the message is already the value and not the
      // option.
      if (!ParseIntegerLiteral(argv[++i], key))
        return UsageError("asm",
                          "--debug-key takes an integer, not '" + std::string(argv[i]) + "'");
      options.debugKey = key;
    } else if (arg == "--debuga") {
      debugFile = true;
    } else if (input.empty() && !arg.empty() && arg[0] != '-') {
      input = arg;
    } else {
      return BadArgument("asm", arg);
    }
  }
  if (input.empty()) return UsageError("asm");
  // The output lands beside the source: "src/a.zasm" gives "src/a.tvb".
  if (output.empty()) output = WithoutExtension(input) + ".tvb";
  options.fileName = input;
  AsmListing listing;
  if (debugFile) options.listing = &listing;

  std::vector<uint8_t> source;
  if (!platform::ReadHostFile(input, source)) return ReadFailure("asm", input);
  CodeImage image;
  std::string errors;
  // The view borrows source's bytes. MakeAsmDebugInformation reads it again after the image is
  // written, so source must stay unchanged until then.
  const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  if (!Assemble(text, options, image, errors)) {
    std::fputs(platform::TerminalTextUtf8(errors, platform::TerminalLines::kKeep).c_str(), stderr);
    return kFailureExitCode;
  }
  std::vector<uint8_t> file;
  if (!CCodeImageWriter::Write(image, file))
    return Failure("asm", output, "the code image could not be compressed");
  if (!platform::WriteHostFileAtomic(output, file.data(), file.size()))
    return WriteFailure("asm", output);
  if (debugFile) {
    // Both debug files take their names from the output and not the input, so -o moves them along
    // with the image.
    const std::string path = DebugInfoPathFor(output);
    const auto info = MakeAsmDebugInformation(text, input, image, listing);
    std::vector<uint8_t> bytes;
    DebugaHeader header;
    header.key = info.key;
    if (!WrapDebugaBody(WriteDebugaBody(info), header, bytes))
      return Failure("asm", path, "the debug information could not be compressed");
    if (!platform::WriteHostFileAtomic(path, bytes.data(), bytes.size()))
      return WriteFailure("asm", path);
    const std::string foldersPath = WithoutExtension(output) + ".DebugV";
    const auto folders = dpvariable::WriteDebugVFile(MakeAsmDebugVRecords(image, input));
    if (!platform::WriteHostFileAtomic(foldersPath, folders.data(), folders.size()))
      return WriteFailure("asm", foldersPath);
  }
  return 0;
}

// Loads by name through the engine's path resolver instead of handing over bytes, so the host path
// is split and the base folder set before Load runs.
int Dump(int argc, char** argv) {
  std::string hostPath;
  DumpOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plain") {
      options.offsets = false;
    } else if (arg == "--effects") {
      options.effects = true;
    } else if (hostPath.empty() && !arg.empty() && arg[0] != '-') {
      hostPath = arg;
    } else {
      return BadArgument("dump", arg);
    }
  }
  if (hostPath.empty()) return UsageError("dump");
  // The image's folder stands for the game folder, so the loader may reach it.
  const size_t slash = hostPath.find_last_of('/');
  // "a.tvb" uses the current folder and "out/a.tvb" uses "out". "/a.tvb" needs its own case,
  // because substr(0, 0) would give an empty folder.
  const std::string folder = slash == std::string::npos ? platform::HostCurrentFolder()
                             : slash == 0               ? std::string("/")
                                                        : hostPath.substr(0, slash);
  const std::string fileName = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  platform::Paths().SetBaseFolder(folder);
  trov3vm::CScriptProgram program;
  if (!program.Load(platform::PathResolver::ToEngineForm(fileName), nullptr)) {
    // Load gives one result for every failure. Opening the file again tells an unreadable path
    // from a file that was read but is no code image.
    platform::HostFile file;
    if (!file.OpenRead(hostPath)) return ReadFailure("dump", hostPath);
    return Failure("dump", hostPath, WithEngineMessage("not a loadable code image"));
  }
  const std::string text = DumpProgram(program, options);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace tools
