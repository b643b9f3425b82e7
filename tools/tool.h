// zorna-tool: the developer and test tools, one sub-command each.
#pragma once

namespace tools {

// Each command gets its own arguments (argv[0] is the command name) and answers
// the process exit code.
int IniDump(int argc, char** argv);
// asm FILE.zasm [-o CODE.tvb] [--debug-key N] [--debuga]; errors "FILE:LINE: message".
int Asm(int argc, char** argv);
// dump CODE.tvb [--plain]: every table and the disassembled code, as assembly.
int Dump(int argc, char** argv);
// cg info|topng|toqnt FILE [-o OUT]: decode an image as the runtime does; show or convert it.
int Cg(int argc, char** argv);
// kzt dump FILE | unpack FILE [-o OUT] | pack TEXT -o OUT: KZT tables as loaded; the text form's
// scrambling.
int Kzt(int argc, char** argv);
// ogg towav FILE [-o OUT.wav] [--stream CHUNK]: Ogg Vorbis decoded whole or streamed into a WAV.
int Ogg(int argc, char** argv);
// qrd list FOLDER | extract FOLDER KIND LINK [-o OUT]: a game folder's QRD volume set.
int Qrd(int argc, char** argv);
// savedump FILE: a GD, global-save or resume-save file decoded.
int SaveDump(int argc, char** argv);
// gfxprobe --headless --out DIR: the probe scene drawn through the graphics engine, as PNG files.
int GfxProbe(int argc, char** argv);
// shaderc IN.hlsl [--entry NAME] --profile PROFILE -o OUT: HLSL into our shader container.
int Shaderc(int argc, char** argv);
// uzo list|search|extract ARCHIVE ...: an archive's entries as the runtime reads them.
int Uzo(int argc, char** argv);
// yip unwrap FILE [-o OUT]: the payload of a YIP-wrapped file.
int Yip(int argc, char** argv);

}  // namespace tools
