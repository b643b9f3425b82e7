// The texts of zorna-tool's commands: every binary that carries a command takes its
// help from here, so that a smaller tool cannot tell it differently.
#pragma once

#include <string_view>

#include "tools/tool.h"

namespace tools {

// Holds bare pointers to string literals, which live as long as the program. That lets the table
// below be constexpr and lets Bind copy the pointers into a Command without owning anything. The
// texts are used in two ways: Bind joins them at compile time to the function that runs the
// command, and the error reports in cli.cpp look them up at run time by the command's name. An
// edit here therefore changes the help and the error messages together.
struct CommandText {
  // The lookup key, compared character by character and with case. It must equal the name a
  // command passes to UsageError and BadArgument: Dump passes "dump", for example. If the two
  // differ, the code still compiles, but the usage line falls back to "COMMAND ..." and
  // BadArgument, left with an empty synopsis, calls each option unknown. Names must also be
  // unique, because the lookup stops at the first match and a second entry of the same name would
  // never be found.
  const char* name;
  // More than display text: BadArgument searches it to tell a known option from an unknown one, so
  // its punctuation matters. An option counts only if it stands at the start or after a space, "["
  // or "|", and ends at the end of the text or before a space, "]" or "|". A value placeholder
  // must follow after one space and begin with a capital, as in "[-o OUT]"; then a trailing "-o"
  // is answered with "needs a value". In "[--prefix|--suffix]" both options are found and neither
  // is taken to need a value.
  const char* synopsis;
  // Lines are separated by "\n" and the last one has none: PrintIndented prints the rest at the
  // NUL, so a closing "\n" would add a line of nothing but the indent. Each line is printed after
  // six spaces and is not wrapped, so its length has to be kept in check here. Adjacent literals
  // join without a separator, so a source line without "\n" runs on into the next, as in dump's
  // text. The text is passed as an argument to %s and not as a format, so a "%.6f" in it prints as
  // written.
  const char* about;
};

// ORDER: alphabetical, as the help lists them.
inline constexpr CommandText kCommandTexts[] = {
    {"3de", "3de info|save|sim FILE [--game DIR] [-o OUT] [--frame F]",
     "read a \".3de\" particle effect as the 3D engine does; its name is FILE's folder\n"
     "relative to DIR (default: the current folder), where texture frames are probed;\n"
     "parse messages go to stderr (UTF-8)\n"
     "info: print emitters: N, frame range: START END, then per emitter\n"
     "emitter I kind K count C child-frames F range START END textures T NAME (UTF-8)\n"
     "save -o OUT: write the effect back as the engine saves it\n"
     "sim --frame F: per particle EMITTER NUMBER ACTIVE SPAWN X Y Z SIZE ALPHA FRAME-INDEX\n"
     "(%.6f) at frame F, for a still instance at the origin and a camera looking along +Z"},
    {"asm", "asm FILE.zasm [-o CODE.tvb] [--debug-key N] [--debuga]",
     "assemble a code image from the text assembly of docs/asm.md (default output:\n"
     "FILE.tvb); --debuga also writes the debug-information file (docs/asm.md)"},
    {"debuga", "debuga dump FILE | debuga line FILE OFFSET",
     "dump: print every table of a debug-information file \".DebugA\" as the source\n"
     "debugger reads it\n"
     "line: print the source file index and 0-based line of a code offset (\"0 4\"),\n"
     "or \"-1 -1\""},
    {"cg", "cg info|topng|toqnt FILE [-o OUT]",
     "decode an image (QNT, PM, BMP, TGA, PNG, JPEG, QZJ) as the runtime does: show its\n"
     "format, size, flags and offsets, or write it as PNG or QNT"},
    {"dump", "dump CODE.tvb [--plain] [--effects]",
     "print a code image's tables and code as assembly (--plain: without offsets; --effects: "
     "each instruction's stack effect as a comment)"},
    {"eqx", "eqx list ARCHIVE | extract ARCHIVE NAME [-o OUT] | pack DIR -o ARCHIVE [--store]",
     "list: print the 3D data archive's index in key order, one line KIND OFFSET SIZE KEY\n"
     "(the name key: ASCII letters lower-cased)\n"
     "extract: write what the engine reads for NAME (found as the engine finds it) to\n"
     "OUT or stdout; an entry that reads as empty gives an empty file\n"
     "pack: write every file under DIR as an entry named by its path below DIR (\"\\\"\n"
     "between folders), packed with zlib or, with --store, stored as it is"},
    {"ex", "ex dump PATH | ex pack SOURCE -o OUT.ex",
     "dump: print what a definition load builds from PATH (a text file, a folder of\n"
     "them, or a binary definition file \".ex\"): one line per slot with its handle,\n"
     "kind, name and value; the load log of a failed text load goes to stderr\n"
     "pack: compile a definition text file or folder into a binary definition file\n"
     "whose load builds the same definitions"},
    {"fnl", "fnl build --face FILE.ttf --sizes 16,24 [--chars TEXT] -o Font.fnl | fnl info FILE",
     "build: draw the bitmap font \"Font.fnl\" from a font file at 4x: one entry per\n"
     "text size in one group, the whole Shift-JIS character set, or with --chars only\n"
     "the characters of the UTF-8 file TEXT (the others stay blank, as the font's own\n"
     "missing characters do)\n"
     "info: print a bitmap font's entries as the runtime reads them, with how many\n"
     "glyphs are drawn, blank or damaged"},
    {"flat",
     "flat info FILE | flat dump FILE [--frames N] | flat render FILE --out DIR [--frames N]",
     "info: print a \".flat\" animation document as the runtime reads it: fps F, screen\n"
     "W H, document W H, last-frame N, one line layer NAME ITEM KIND START COUNT a main\n"
     "time-line layer and entry NAME TYPE a library entry; a file that fails exits 1\n"
     "dump: play the document as a part's content at (0,0), one frame a step from\n"
     "frame 0 (N frames, default 1): frame K, then per shown sprite in Z order\n"
     "sprite Z ALPHA METHOD x1 y1 x2 y2 x3 y3 x4 y4 (the four corners sent)\n"
     "render: the same frames drawn on black into DIR/frame-NNN.png, the N-th picture\n"
     "(document frame N-1) as frame-N, from frame-001.png"},
    {"gfxprobe", "gfxprobe --out DIR",
     "draw the graphics probe scene on an offscreen device into DIR/NAME.png"},
    {"ini-dump", "ini-dump PATH", "print every value the start-up file gives"},
    {"kzt", "kzt dump FILE | unpack FILE [-o OUT] | pack TEXT -o OUT [--kz2]",
     "dump: print a KZT (text form) or KZ2 table as loaded\n"
     "unpack: undo the text form's scrambling (to stdout without -o)\n"
     "pack: scramble a text into the text form (--kz2: write the binary KZ2 form); the\n"
     "text is the form's statements, or a table whose lines are links and whose tabs\n"
     "separate their numbers; a text that does not load as a table is refused. The\n"
     "forms are described in docs/kzt.md"},
    {"libcall", "libcall SCRIPT --game DIR [--out DIR] [--audio OUT.wav]",
     "start the game DIR as zornarun --headless does (virtual clock, idle VM) and run\n"
     "SCRIPT's lines (UTF-8, # comments): Lib.Func ARG... calls a built-in library\n"
     "function (ARG: 12, 1.5, \"text\", &int, $string, @int-array; variables live across\n"
     "lines) and prints \"Lib.Func -> R\" (the result word, void or FAIL) with the\n"
     "variables passed; wait MS; shot NAME.png (the sprite engine's frame); array-write\n"
     "@v FILE and array-read @v FILE (little-endian int32 words); input into the\n"
     "window: mouse X Y (view position), press|release|click left|right|middle (click:\n"
     "the press and its release back to back, in one frame), key VK down|up, wheel N\n"
     "(notches, negative backward), text \"TEXT\" (committed characters), compose on|off\n"
     "(an input-method composition starts or ends), compose \"TEXT\" [START [LENGTH]]\n"
     "(the input method's pre-edit text with the segment being converted, or its cursor\n"
     "at START when LENGTH is missing or below 0; \"\" ends it), clipboard \"TEXT\" (puts\n"
     "it on the clipboard; alone it prints it). Files are in the out\n"
     "folder (default: the current one); message boxes print as box: TEXT, the VM error\n"
     "dialog as error: TEXT; a bad line exits 1 naming it. --audio: the sound plays into\n"
     "a recording output instead of SDL, each wait mixes its milliseconds, and the whole\n"
     "mix is written to OUT.wav (44100 Hz 16-bit stereo) at the end"},
    {"libs", "libs [NAME]",
     "print every built-in script library in the order the binder compares their\n"
     "names, as LIBRARY COUNT (its number of functions); with NAME, that library's\n"
     "functions as NUMBER NAME, in dispatcher order"},
    {"litp", "litp dump FILE | litp defaults -o FILE",
     "dump: print the 41 values of a light parameter file (LITP) as the engine loads it,\n"
     "one line INDEX VALUE\n"
     "defaults: write the file a fresh list saves (the default values)"},
    {"model3d", "model3d info|height|detect|move --game DIR NAME [NUMBERS...]",
     "load the model NAME (\"chara\\body\" or chara/body) as the engine does in debug mode:\n"
     "loose files in DIR (default: the current folder) first, then DIR's\n"
     "Data\\3DData.red; a model that does not load exits 1 with the engine's messages\n"
     "info: print its statistics text, then its material info text\n"
     "height X Z: the collision meshes' height there (%.6f; 0.000000 where none)\n"
     "detect X Z: the height grid's answer there (%.6f, or none)\n"
     "move FX FY FZ TX TY TZ R: a circle of radius R moved from F to T (clip, push out,\n"
     "height) as three %.6f"},
    {"mot", "mot info FILE | mot pose FILE FRAME [--mpr FILE]",
     "read a MOT motion as the 3D engine does\n"
     "info: print frames F, then per bone\n"
     "bone INDEX number N parent P parent-index I NAME (UTF-8)\n"
     "pose: per bone in file order NAME TX TY TZ QX QY QZ QW (%.6f), its pose at FRAME\n"
     "(fractional; negative frames give the first key); --mpr loads a material text\n"
     "beside it, as the engine does (its faults show the engine's messages only)"},
    {"ogg", "ogg towav FILE [-o OUT.wav] [--stream CHUNK]",
     "decode Ogg Vorbis whole, or as a stream read CHUNK bytes at a time, into a WAV file"},
    {"pol", "pol info FILE",
     "read a POL model as the 3D engine does and print its version, then per mesh\n"
     "mesh INDEX material M vertices V polygons P NAME (UTF-8), then bones N"},
    {"qrd", "qrd list FOLDER | extract FOLDER KIND LINK [-o OUT] | pack FOLDER BASE KIND FILE...",
     "list a game folder's QRD volume set, write one entry (KIND: G W D R B or 0-4;\n"
     "default output: KINDLINK.bin), or write a set whose links 1, 2, ... are the files"},
    {"quad", "quad draw SRC DST -o OUT.png [--name=value...]",
     "draw one free quad from SRC onto DST with the software quad renderer and write\n"
     "the target, all four bytes, to OUT as an RGBA PNG; the inputs are any pictures\n"
     "the CG reader decodes (QNT, PM, BMP, TGA, PNG, JPEG, QZJ; alpha 255 where a file\n"
     "has none); prints\n"
     "\"key N\", the routine the sprite's values choose. Options: --corners= 24\n"
     "numbers, x, y, z, w, u, v of corners 0-3 (corner 3's u, v unused); --rate= (255);\n"
     "--mul=R,G,B,A (255s); --add=R,G,B,A (0s); --filter= (1); --src-alpha=0|1 (1);\n"
     "--sse2=0|1 (the processor's; 0 draws with the scalar routines);\n"
     "--path=simd|portable (simd where the processor has it); --view=X,Y (0,0)"},
    {"savedump", "savedump FILE", "decode a VM save file (GD, global, group or resume save)"},
    {"settings", "settings list | settings get KEY NAME",
     "list: print the debugger windows' settings file ($XDG_CONFIG_HOME/zornarun/\n"
     "registry.txt) as it reads: [KEY] lines, each followed by its \"NAME\"=dword:HHHHHHHH\n"
     "or \"NAME\"=\"TEXT\" values\n"
     "get: print one value, a number in decimal or the text; KEY is written as between the\n"
     "brackets, root included; key paths and names compare ignoring case; a missing value\n"
     "exits 1"},
    {"shader3d",
     "shader3d header KEY | shader3d compile --game DIR --vs|--ps KEY [-o OUT] | "
     "shader3d sweep --game DIR [--all]",
     "header: write the header the 3D engine puts in front of a shader variant's source\n"
     "(KEY decimal or 0x hex) to stdout\n"
     "compile: compile a variant from DIR's \"Data\\Shader\" sources through the shader\n"
     "manager on an offscreen device, as a vertex (--vs) or pixel (--ps) shader; OUT gets\n"
     "the container, as shaderc writes it for the same text (ZORNA_VERBOSE=1: its tables)\n"
     "sweep: compile and draw once, on an offscreen device, one variant per value of each\n"
     "material and shadow-map key field in both shader models, the shadow-map family and\n"
     "the five filters (--all: every reachable key); last line \"N variants: V vertex, P\n"
     "pixel shaders, all drawn\", or exit 1 naming the first failing key"},
    {"shaderc", "shaderc IN.hlsl [--entry NAME] --profile PROFILE -o OUT",
     "compile HLSL (PROFILE: vs_2_0, vs_3_0, ps_2_0, ps_3_0) into a shader container"},
    {"sound", "sound info FILE | sound play FILE [--count N] [--volume P] [--out OUT.wav]",
     "info: print a WAV or Ogg block's format and length as a sound-effect buffer reads it\n"
     "(channels C rate R bits B bytes N ms L); play: prepare it as a sound-effect buffer and\n"
     "play it N times (default 1) at P percent (default 100) to its end, through SDL or,\n"
     "with --out, into a 44100 Hz 16-bit stereo WAV of everything from Play to the last stop"},
    {"sprite",
     "sprite render SCENE -o OUT.png [--scalar] | sprite text TEXT [--type T] [--size S] "
     "[--bold F] [--edge F] [--color R,G,B] [--edgecolor R,G,B] [--font FILE] [--step N] "
     "-o OUT.png",
     "render: draw a scene of sprites as the runtime draws a frame in software, write\n"
     "the target's colour as an RGB PNG and print copied=C blended=B (the pixel\n"
     "counters); --scalar draws without the SSE2 routines. The scene is UTF-8, one\n"
     "command per line, # comments, paths relative to it: target W H (first) |\n"
     "view X Y | style type=T size=S color=R,G,B bold=F edge=F edgecolor=R,G,B |\n"
     "font FILE | sprite N with one of image=FILE, fill=W,H,R,G,B,A (as SP_Create)\n"
     "and text=\"...\" (one sprite a character: N, N+1, ... side by side) and any of\n"
     "x= y= z= rate= method= show= clipper= mul=R,G,B add=R,G,B,A area=X,Y,W,H\n"
     "corners=X,Y,Z,W,U,V x4 (corners 0 to 3, as SP_SetSpriteTransformPos; the\n"
     "sprite is then drawn through its corners, transform mode 1)\n"
     "text: the line's text sprites, one a character as a game sets them (TEXT in UTF-8;\n"
     "default type 0, size 16, white), side by side by their cells or --step N pixels\n"
     "apart, later ones over earlier ones, as an RGBA PNG; prints WxH"},
    {"swf", "swf info FILE | swf render FILE --out DIR [--frames N]",
     "info: print what the Flash content kind reads of an SWF movie: size W H (pixels),\n"
     "rate R (frames per second), frames N (ShowFrame tags), one line tag CODE NAME LENGTH\n"
     "per tag, then the noted unsupported content; a movie that does not load exits 1\n"
     "with the reason\n"
     "render: play the movie as a part's content at (0, 0) on a black surface of its frame\n"
     "size and write N pictures (default 1) as DIR/frame-001.png to frame-N: the first as\n"
     "the first update after the load shows it, each later one a frame on"},
    {"trans",
     "trans render --type N --progress P --prev B.png --cur A.png -o OUT.png [--gl] | "
     "trans sheet --prev B.png --cur A.png -o SHEET.png [--gl]",
     "render: one frame of screen transition N (1-60) at progress P from the previous\n"
     "view B to the current view A (two pictures of one size, any CG format), drawn in\n"
     "software on a black target or, with --gl, by the Direct3D driver on the\n"
     "offscreen device; writes the frame as an RGB PNG; a refused type exits 1\n"
     "sheet: every type at progress 0, 0.25, 0.5, 0.75 and 1 on one contact sheet,\n"
     "one row a type, refused types in dark red; prints the sheet's size"},
    {"uzo",
     "uzo list ARCHIVE | search ARCHIVE TEXT [--prefix|--suffix] | extract ARCHIVE NAME [-o OUT] "
     "| pack OUT.uzo FILE...",
     "list, search or extract the entries of a UZO archive, or pack files into a new one\n"
     "(each entry named by its file name)"},
    {"view3d", "view3d --game DIR -o FILE.png [options] NAME[@X,Y,Z]...",
     "draw one frame of one 3D view through the engine (model build, view build and\n"
     "draw) on an offscreen device into a target of the view size, cleared first, and\n"
     "write it as PNG; models load as in debug mode (loose files in DIR, default the\n"
     "current folder, then DIR's Data\\3DData.red), shaders from DIR's Data\\Shader\n"
     "NAME[@X,Y,Z]: an instance, argument K (from 0), at X,Y,Z (default 0,0,0)\n"
     "--size W,H  viewport and projection size (default 320,240)\n"
     "--camera X,Y,Z,HEADING,PITCH  --projection NEAR,FAR,FOV (default 10,70,45)\n"
     "--clear AARRGGBB (default FF000000)  --render-mode N (0 to 3, default 2)\n"
     "--type 1|2|3|8|9: every NAME's type: static model (default), skinned model,\n"
     "billboard, effect; 9: a line list alone, without NAME\n"
     "--instance-type K,T: NAME K's own type (1, 2, 3 or 8)\n"
     "--line X0,Y0,Z0,X1,Y1,Z1,AARRGGBB (repeatable): a segment of the line list, the\n"
     "instance after the NAMEs\n"
     "--motion NAME --frame F: type 2's motion stopped at F; type 8: the effect's frame\n"
     "--vertex-blend N (0 CPU, 1 pool, 2 GPU)  --angle H,P,B  --scale S or X,Y,Z: every\n"
     "instance (a negative axis mirrors it)\n"
     "--instance-scale K,S or K,X,Y,Z: NAME K's own scale\n"
     "--shadow-mode N (0 to 4)  --shadow-map-type T  --shadow-light-dir X,Y,Z\n"
     "--shadow-map-level L (0 to 12, default 2: maps of 4096 >> L texels a side)\n"
     "--shadow-bias B (every split)  --cast K: instance K casts (repeatable); with a\n"
     "shadow mode every instance receives\n"
     "--dof L,F,f  --ssao  --back-cg NAME (layer 0)  --debug-mode N: debug mode N (0 to\n"
     "3) on (repeatable)\n"
     "--ssao-params R,G,B,S,T,R0,R1,N0,N1: SSAO with the scene's nine parameters: colour,\n"
     "strength, turns of the spiral, inner and outer radius, full and no occlusion\n"
     "nearer than (default 0,0,0,1.5,1,0.05,0.6,0,2)\n"
     "--shader-model N (1 to 3)  --no-float-targets: the device answers like a card\n"
     "without shader model 3 (2), without model 2 either (1), without floating-point\n"
     "render targets\n"
     "numbers may be negative; a failure exits 1 with the engine's messages, then the\n"
     "line \"zorna-tool view3d: NAME: reason\""},
    {"yip", "yip unwrap FILE [-o OUT] | yip wrap FILE -o OUT",
     "unwrap: write the payload of a YIP-wrapped file (default output: FILE.swf)\n"
     "wrap: write FILE wrapped as the runtime reads movie archive entries: the 16-byte\n"
     "header, then the file with its first 64 bytes scrambled"},
};

// Serves both phases: Bind calls it during compilation, which is why it must stay constexpr, and
// UsageError and BadArgument call it while the tool runs. The result points into kCommandTexts, so
// it stays valid for the whole run and must not be freed. The scan is linear and does not rely on
// the table's order, so moving an entry changes no lookup; "cg" is found at the fourth entry,
// after "3de", "asm" and "debuga" have failed to match.
constexpr const CommandText* FindCommandText(std::string_view name) {
  // The loop variable has to be a reference, because its address is returned: with a copy, the
  // pointer would dangle as soon as the function ended. The comparison is between a string_view
  // and a C string, so it compares length and characters and not pointers. A prefix such as "eq"
  // therefore does not match "eqx", and "ex" cannot be mistaken for it either.
  for (const CommandText& text : kCommandTexts)
    if (name == text.name) return &text;
  // Null is an ordinary answer that each caller has to handle. At run time UsageError then prints
  // "COMMAND ..." and BadArgument goes on with an empty synopsis, so a wrong name still ends in a
  // usage error and not in a crash. At compile time Bind turns the same null into a build failure.
  return nullptr;
}

// A command with its texts; a name without texts does not compile.
consteval Command Bind(std::string_view name, int (*run)(int, char**)) {
  // Bind is consteval, so this lookup is finished during compilation and costs nothing when the
  // tool starts. That works only while the table and FindCommandText are both constexpr, and while
  // name is itself a constant expression.
  const CommandText* text = FindCommandText(name);
  // No exception is ever thrown at run time. Reaching a throw means that the call is not a
  // constant expression, which a consteval function may not be, so the compiler rejects the call.
  // Bind("cgg", Cg) would fail here because the table has "cg" but no "cgg". Adding a command
  // therefore means adding its entry to kCommandTexts first. Without this test the next line would
  // dereference null, which also stops the build but says less about the cause.
  if (text == nullptr) throw "a command without texts";
  // Takes the name from the table entry and not from the parameter: the entry's pointer ends in a
  // NUL and has static storage, while a string_view guarantees neither. The values are given by
  // position, so they have to follow the order of Command's members, with the function last. A
  // swap of two of the three texts would still compile, since they share one type, and would show
  // only in the help output or in FindCommand no longer finding the name.
  return {text->name, text->synopsis, text->about, run};
}

}  // namespace tools
