// The sample maker's command table: only the commands the sample game's build runs,
// so that a first build of the game compiles a few of the tool's units, not all.
#include "tools/command_texts.h"
#include "tools/tool.h"

namespace tools {

namespace {

// ORDER: as the help lists them.
constexpr Command kCommands[] = {
    Bind("3de", Effect3de), Bind("asm", Asm), Bind("dump", Dump), Bind("eqx", Eqx),
    Bind("fnl", Fnl),       Bind("kzt", Kzt), Bind("qrd", Qrd),   Bind("sprite", Sprite),
    Bind("uzo", Uzo),       Bind("yip", Yip),
};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

}  // namespace tools
