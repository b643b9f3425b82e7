// zorna-tool: the developer and test tools, one sub-command each, and the one way
// they all report: usage errors exit 2, failures exit 1, both as one line on stderr;
// help goes to stdout.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace platform {
struct CompiledShader;
}

namespace tools {

inline constexpr int kFailureExitCode = 1;
inline constexpr int kUsageExitCode = 2;

struct Command {
  const char* name;
  const char* synopsis;  // one line, after "zorna-tool "
  const char* about;     // the help text's lines under the synopsis
  int (*run)(int argc, char** argv);
};

// The binary's commands (tools/commands.cpp: all of them; tools/sample_commands.cpp:
// those the sample game's build runs). ORDER: as the help lists them.
std::span<const Command> Commands();
const Command* FindCommand(std::span<const Command> commands, std::string_view name);
// zorna-tool --help, or one command's.
void PrintUsage(std::FILE* out, std::span<const Command> commands);
void PrintCommandHelp(std::FILE* out, const Command& command);

// "usage: zorna-tool SYNOPSIS"; answers kUsageExitCode.
int UsageError(std::string_view command);
// "zorna-tool CMD: PROBLEM (see zorna-tool CMD --help)"; answers kUsageExitCode.
int UsageError(std::string_view command, std::string_view problem);
// An argument the command does not take: an option is named as unknown, anything
// else gets the usage line.
int BadArgument(std::string_view command, std::string_view argument);
// "zorna-tool CMD: FILE: REASON" ("zorna-tool CMD: REASON" without a file), control
// characters escaped; answers kFailureExitCode.
int Failure(std::string_view command, std::string_view file, std::string_view reason);
// `reason`, then the texts of the engine's message boxes shown since the last call
// (the engine's own message, on the same line), if any.
std::string WithEngineMessage(std::string_view reason);
// Shift-JIS text from the engine on stderr, line by line in UTF-8, control
// characters escaped: its reasons before the tool's own line.
void PrintEngineLines(std::string_view sjis);
// The texts of the engine's message boxes shown since the last call, each on its
// own lines.
void PrintEngineMessages();
// The engine's debug lines written while it lives, appended to `lines`.
class EngineLineCapture {
 public:
  explicit EngineLineCapture(std::string* lines);
  ~EngineLineCapture();
  EngineLineCapture(const EngineLineCapture&) = delete;
  EngineLineCapture& operator=(const EngineLineCapture&) = delete;
};
// Failure with the reason a host file cannot be read or written ("no such file" ...).
int ReadFailure(std::string_view command, const std::string& path);
int WriteFailure(std::string_view command, const std::string& path);
// The folder a --game option names: absolute, with "." and ".." gone and links
// resolved, as the path resolver keeps its base folder, so that the engine is told
// the same folder in its own form (where a ".." reads as leading out). Empty when
// the option names no folder.
std::string GameFolderOption(std::string_view option);

// Each command gets its own arguments (argv[0] is the command name) and answers
// the process exit code.
int IniDump(int argc, char** argv);
// 3de info|save|sim FILE [--game DIR] [-o OUT] [--frame F]: a ".3de" particle effect as
// the engine reads it, written back, and its particles at a frame.
int Effect3de(int argc, char** argv);
// libs [NAME]: every built-in script library as "LIBRARY COUNT" in the binder's order;
// with a name, its functions as "NUMBER NAME".
int Libs(int argc, char** argv);
// asm FILE.zasm [-o CODE.tvb] [--debug-key N] [--debuga]; errors "FILE:LINE: message".
int Asm(int argc, char** argv);
// debuga dump FILE | line FILE OFFSET: the source debugger's tables of a ".DebugA".
int Debuga(int argc, char** argv);
// dump CODE.tvb [--plain]: every table and the disassembled code, as assembly.
int Dump(int argc, char** argv);
// cg info|topng|toqnt FILE [-o OUT]: decode an image as the runtime does; show or convert it.
int Cg(int argc, char** argv);
// kzt dump FILE | unpack FILE [-o OUT] | pack TEXT -o OUT: KZT tables as loaded; the text form's
// scrambling.
int Kzt(int argc, char** argv);
// litp dump FILE | defaults -o FILE: a light parameter file as loaded; a fresh list's file.
int Litp(int argc, char** argv);
// model3d info|height|detect|move --game DIR NAME [NUMBERS...]: a model loaded as the engine
// loads it in debug mode, and one question asked of it (model3d_tool.h).
int Model3d(int argc, char** argv);
// mot info FILE | pose FILE FRAME [--mpr FILE]: a MOT motion as the engine reads it; each
// bone's pose at a frame.
int Mot(int argc, char** argv);
// ogg towav FILE [-o OUT.wav] [--stream CHUNK]: Ogg Vorbis decoded whole or streamed into a WAV.
int Ogg(int argc, char** argv);
// pol info FILE: a POL model as the 3D engine reads it: version, each mesh, the bone count.
int Pol(int argc, char** argv);
// qrd list FOLDER | extract FOLDER KIND LINK [-o OUT] | pack FOLDER BASE KIND FILE...: a game
// folder's QRD volume set (pack: links 1, 2, ... of KIND are the files in order).
int Qrd(int argc, char** argv);
// quad draw SRC.png DST.png -o OUT.png [--name=value...]: one free quad drawn by the
// software quad renderer; prints the routine's key.
int Quad(int argc, char** argv);
// savedump FILE: a GD, global-save or resume-save file decoded.
int SaveDump(int argc, char** argv);
// eqx list ARCHIVE | extract ARCHIVE NAME [-o OUT] | pack DIR -o ARCHIVE [--store]: the 3D data
// archive as the engine reads it, and one written from a folder.
int Eqx(int argc, char** argv);
// ex dump PATH: a definition text file or folder loaded into the store, slot by slot.
int Ex(int argc, char** argv);
// fnl build --face FILE.ttf --sizes 16,24 [--chars TEXT] -o Font.fnl | info FILE: the game's
// bitmap font.
int Fnl(int argc, char** argv);
// flat info FILE: a ".flat" animation document's header, main layers and library;
// dump FILE [--frames N] | render FILE --out DIR [--frames N]: the document played.
int Flat(int argc, char** argv);
// gfxprobe --out DIR: the probe scene drawn through the graphics engine, as PNG files.
int GfxProbe(int argc, char** argv);
// settings list | get KEY NAME: the debugger windows' settings file, or one value of it.
int Settings(int argc, char** argv);
// shaderc IN.hlsl [--entry NAME] --profile PROFILE -o OUT: HLSL into our shader container.
int Shaderc(int argc, char** argv);
// A compiled shader's tables as shaderc shows them when verbose.
void PrintShaderTables(const platform::CompiledShader& shader);
// shader3d header KEY | compile --game DIR --vs|--ps KEY [-o OUT] | sweep --game DIR [--all]:
// the 3D engine's shader variants: a key's generated header; a variant compiled as the
// shader manager does; every variant compiled and drawn once (tools/shader3d_sweep.h).
int Shader3d(int argc, char** argv);
// sprite render SCENE -o OUT.png [--scalar] | sprite text TEXT [...] -o OUT.png: a scene
// of sprites drawn in software; one text sprite's surface.
int Sprite(int argc, char** argv);
// The text action, with argv[0] "text".
int SpriteText(int argc, char** argv);
// swf info FILE | swf render FILE --out DIR [--frames N]: what the Flash content kind
// reads of a movie; the movie played into one PNG a frame.
int Swf(int argc, char** argv);
// trans render --type N --progress P --prev B --cur A -o OUT [--gl] | trans sheet ...: screen
// transitions from two pictures, in software or through the Direct3D driver.
int Trans(int argc, char** argv);
// uzo list|search|extract ARCHIVE ...: an archive's entries as the runtime reads them.
int Uzo(int argc, char** argv);
// view3d --game DIR -o FILE.png [options] NAME[@X,Y,Z]...: one frame of a 3D view drawn
// through the engine on an offscreen device (tools/view3d_options.h).
int View3d(int argc, char** argv);
// yip unwrap FILE [-o OUT]: the payload of a YIP-wrapped file; wrap FILE -o OUT: the inverse.
int Yip(int argc, char** argv);

}  // namespace tools
