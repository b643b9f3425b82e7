// zorna-tool's command table: every command.
#include "tools/command_texts.h"
#include "tools/libcall_tool.h"
#include "tools/sound_tool.h"
#include "tools/tool.h"

namespace tools {

namespace {

// ORDER: as the help lists them.
constexpr Command kCommands[] = {
    Bind("3de", Effect3de),
    Bind("asm", Asm),
    Bind("debuga", Debuga),
    Bind("cg", Cg),
    Bind("dump", Dump),
    Bind("eqx", Eqx),
    Bind("ex", Ex),
    Bind("fnl", Fnl),
    Bind("flat", Flat),
    Bind("gfxprobe", GfxProbe),
    Bind("ini-dump", IniDump),
    Bind("kzt", Kzt),
    Bind("libcall", LibCall),
    Bind("libs", Libs),
    Bind("litp", Litp),
    Bind("model3d", Model3d),
    Bind("mot", Mot),
    Bind("ogg", Ogg),
    Bind("pol", Pol),
    Bind("qrd", Qrd),
    Bind("quad", Quad),
    Bind("savedump", SaveDump),
    Bind("settings", Settings),
    Bind("shader3d", Shader3d),
    Bind("shaderc", Shaderc),
    Bind("sound", Sound),
    Bind("sprite", Sprite),
    Bind("swf", Swf),
    Bind("trans", Trans),
    Bind("uzo", Uzo),
    Bind("view3d", View3d),
    Bind("yip", Yip),
};

}  // namespace

// The span views a constexpr array with static storage, so callers may keep it for the whole run
// and have nothing to free. Its length comes from the array itself, so a new Bind row shows up
// here with no count to update. The handlers Debuga, Effect3de, Eqx and ExPack read their first
// operand from argv[1] and skip argv[0].
std::span<const Command> Commands() {
  return kCommands;
}

}  // namespace tools
