// zorna-tool ex pack, and ex dump of a binary definition file: reached from the
// "ex" command (tools/ex_tool.cpp).
#pragma once

#include <string>
#include <string_view>

#include "formats/definition/ex_store.h"

namespace tools {

// ex pack SOURCE -o OUT.ex (argv[0] is "pack"): a definition text file or folder
// loaded as the runtime loads it, written as a binary definition file whose load
// builds the same store.
int ExPack(int argc, char** argv);
// Whether `path` names a binary definition file (extension ".ex").
bool IsBinaryDefinitionPath(std::string_view path);
// ex dump of a binary definition file: what its load builds, slot by slot.
int ExDumpBinary(const std::string& path);

// Definition texts loaded for ex dump and ex pack as the runtime loads them: the
// folder (or the file's folder) stands for the game folder, so names and includes
// resolve inside it and nowhere else. `engineLines` gets the engine's debug lines of
// the load: its load log and the reasons the load log leaves out (a tokenizer's
// message goes to the debug log only, the token it names to both).
enum class TextLoad { kLoaded, kFailed, kNoSuchPath };
TextLoad LoadDefinitionText(const std::string& path, exfile::CEXStore& store,
                            std::string* engineLines);
// A failed load's engine lines on stderr, then the failure message; answers the exit
// code.
int TextLoadFailure(const std::string& path, const std::string& engineLines);

}  // namespace tools
