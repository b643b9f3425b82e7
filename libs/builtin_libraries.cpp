#include "libs/builtin_libraries.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace libs {
namespace {

// ORDER: the binder compares the names in this order. Each library's functions and
// dispatcher arrive from the shell's table (app/builtin_library_table.cpp), which
// keeps the same order.
std::array<BuiltinLibrary, kBuiltinLibraryCount> g_libraries = {{
    {"MainSystem", {}, nullptr},
    {"SurfaceFactory", {}, nullptr},
    {"Math", {}, nullptr},
    {"DunloModelEngine", {}, nullptr},
    {"QRDLoader", {}, nullptr},
    {"FileOperation", {}, nullptr},
    {"Graph", {}, nullptr},
    {"DecodeCG", {}, nullptr},
    {"DecodeOGG", {}, nullptr},
    {"EncodeCG", {}, nullptr},
    {"KZTLoader", {}, nullptr},
    {"UmboInputEngine", {}, nullptr},
    {"DrawPluginManager", {}, nullptr},
    {"DrawGraph", {}, nullptr},
    {"ViewTransition", {}, nullptr},
    {"VSFile", {}, nullptr},
    {"SystemService", {}, nullptr},
    {"PassRegister", {}, nullptr},
    {"CommonSystemData", {}, nullptr},
    {"InputString", {}, nullptr},
    {"OutputLog", {}, nullptr},
    {"MsgSkip", {}, nullptr},
    {"PirraSoundEngine", {}, nullptr},
    {"WendleLogViewer", {}, nullptr},
    {"UZOLoader", {}, nullptr},
    {"KobarADVEngine", {}, nullptr},
    {"DecodeYIP", {}, nullptr},
    {"FennoSpriteEngine", {}, nullptr},
    {"PartsEngine", {}, nullptr},
    {"GUIEngine", {}, nullptr},
    {"UZOFactory", {}, nullptr},
    {"MainEXFile", {}, nullptr},
    {"FileDialog", {}, nullptr},
    {"HarroEngine", {}, nullptr},
    {"HTTPDownloader", {}, nullptr},
    {"Clipboard", {}, nullptr},
}};

// Accepted without functions: the name binds, no function does.
constexpr std::string_view kWithoutFunctions[] = {
    "MainSystem", "SurfaceFactory", "QRDLoader",      "Graph",     "DecodeCG",  "DecodeOGG",
    "EncodeCG",   "KZTLoader",      "ViewTransition", "UZOLoader", "DecodeYIP",
};

}  // namespace

std::span<const BuiltinLibrary> BuiltinLibraries() {
  return g_libraries;
}

const BuiltinLibrary* FindBuiltinLibrary(std::string_view name) {
  for (const BuiltinLibrary& library : g_libraries)
    if (name == library.name) return &library;
  return nullptr;
}

bool RegisterBuiltinLibrary(std::string_view name, std::span<const char* const> functionNames,
                            trov3vm::HLLDispatchFunction dispatcher) {
  for (BuiltinLibrary& library : g_libraries) {
    if (name != library.name) continue;
    const bool withoutFunctions =
        std::find(std::begin(kWithoutFunctions), std::end(kWithoutFunctions), name) !=
        std::end(kWithoutFunctions);
    if (withoutFunctions && (!functionNames.empty() || dispatcher != nullptr)) return false;
    library.functionNames = functionNames;
    library.dispatcher = dispatcher;
    return true;
  }
  return false;
}

}  // namespace libs
