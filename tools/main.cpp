#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "tools/tool.h"

namespace {

struct Command {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);
};

// ORDER: as printed by the usage text.
const Command kCommands[] = {
    {"asm",
     "asm FILE.zasm [-o CODE.tvb] [--debug-key N] [--debuga]\n"
     "                           assemble a code image (docs/asm.md)",
     tools::Asm},
    {"cg",
     "cg info|topng|toqnt FILE [-o OUT]\n"
     "                           decode an image: show its format, size, flags and offsets,\n"
     "                           or write it as PNG or QNT",
     tools::Cg},
    {"dump", "dump CODE.tvb [--plain]  print a code image's tables and code as assembly",
     tools::Dump},
    {"gfxprobe", "gfxprobe --headless --out DIR  draw the graphics probe scene into PNG files",
     tools::GfxProbe},
    {"ini-dump", "ini-dump PATH            print every value the start-up file gives",
     tools::IniDump},
    {"kzt",
     "kzt dump FILE | unpack FILE [-o OUT] | pack TEXT -o OUT\n"
     "                           print a KZT or KZ2 table as loaded; undo or apply the\n"
     "                           text form's scrambling",
     tools::Kzt},
    {"ogg",
     "ogg towav FILE [-o OUT.wav] [--stream CHUNK]\n"
     "                           decode Ogg Vorbis whole, or as a stream read CHUNK bytes at\n"
     "                           a time, into a WAV file",
     tools::Ogg},
    {"qrd",
     "qrd list FOLDER | extract FOLDER KIND LINK [-o OUT]\n"
     "                           list a game folder's QRD volume set or write one entry\n"
     "                           (KIND: G W D R B or 0-4)",
     tools::Qrd},
    {"savedump",
     "savedump FILE            decode a VM save file (GD, global, group or resume save)",
     tools::SaveDump},
    {"shaderc",
     "shaderc IN.hlsl [--entry NAME] --profile PROFILE -o OUT\n"
     "                           compile HLSL (vs_2_0, vs_3_0, ps_2_0, ps_3_0) into a\n"
     "                           shader container",
     tools::Shaderc},
    {"uzo",
     "uzo list|search|extract ARCHIVE [TEXT [--prefix|--suffix] | NAME [-o OUT]]\n"
     "                           list, search or extract the entries of a UZO archive",
     tools::Uzo},
    {"yip", "yip unwrap FILE [-o OUT]  write the payload of a YIP-wrapped file (default FILE.swf)",
     tools::Yip},
};

int Usage() {
  std::fprintf(stderr, "usage: zorna-tool COMMAND ...\n");
  for (const auto& c : kCommands) std::fprintf(stderr, "  %s\n", c.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // Tools never wait for a person: message boxes go to the transcript.
  platform::SelectHeadless(true);
  for (const auto& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "zorna-tool: unknown command '%s'\n", argv[1]);
  return Usage();
}
