// SIGTERM while zornarun's script turns in a loop that never pumps, each turn one
// instruction or library call whose work grows with its data or lasts as long as the
// script asked: the game ends about a second after the signal, exit 0, its settings
// written. Before, the VM read the clock once in a thousand asks after the signal, so
// such a loop ended after a thousand turns or more (a loop of 50 ms sleeps after 26 s),
// and an array copy, a long search or a sleep of a minute never asked at all.
//
// The rows come from the code, not from a list of reports: every loop whose bound is
// a size the script or a game file gives, and every call into another library on such
// a size (iconv, zlib, libpng, libjpeg, Vorbis, FreeType), reachable from an
// instruction of the instruction list or a function of the libraries' lists, that can
// hold the end: the array instructions that make, grow, copy, fill, move, reverse, sort
// or search every element (plain arrays of a quarter of a gigabyte included), a struct copy
// (its arrays copied whole), the string instructions that copy, measure, index, format,
// read, compare or search a whole text, the delegate instructions that combine two
// lists (DG_PLUSA, DG_MINUSA), the sleep system call, the loads of the save system
// calls, and the library calls that sleep, copy a file, list or delete a folder (each
// entry unlinked), read a file whole (VSFile, the game's common data), loop over the
// script's data (a curve through many points, a conversion between Shift-JIS and UTF-8,
// whole or stopping at many characters the other lacks, a text drawn into one sprite or
// laid out a sprite a character, a sprite built from thousands of recorded construction
// steps, the ADV log's image built, read or added to, a log line of the log store or of
// the script's log window added to), read a file or a game's data for a load (a sound
// file), encode a picture (SP_SaveCG), write a pass register's file whole (a register
// of 10 MB), read an archive's entry whole (a picture's, a sound's, an Ogg music
// stream's, a model's of the 3D archive) or a file an engine reads whole (the sound
// engine's tables at its first call, binary or text, the bitmap font at its first glyph,
// a loose .flat or .swf of debug mode); and the end's own save of the game's common
// data, a value of 64 MiB. Where one turn can last seconds (a sleep of a minute, a
// search or a curve or a sort by a function of many seconds, a conversion, an encode, a
// build, a register's write, a load), the call itself has to notice the end; a file of a
// gigabyte is also never zeroed whole before its read.
//
// Left out, on purpose: the saves the system calls make (global, group, resume, their
// comments, a copy of a save file), which finish what they write at any end; message
// boxes and file choosers, whose own modal loop ends at the signal; the engines' waits
// for their own worker threads (a sound's stop, a model another thread loads), which
// those workers' own bounds govern; a single plain copy or walk of a text or an array
// (an assignment, a comparison, one pass of memory), which lasts well within the bound
// at any size a script can hold; and the end's own tear-down of what a script made
// (millions of sprites, the pages of a huge array), which is the end's and not a call's.
// Picture decoders, the Ogg decoder, the reads of an archive's table (UZO, QRD, EQX) and
// the 3D loaders look at the end themselves on any thread; their tables are the format
// tests'. A UZO table's names, once read, are merged into the archive whole (merged in
// part, the archive would be neither the old nor the new): millions of them still take
// seconds.
// The shader archive's index is read only where a graphics device is: its test is the
// shader manager's. The start's own loads (the start-up file, bounded at a megabyte; the
// code image read, unpacked, its records parsed and decoded; its debug file; the
// definitions, binary or the texts of debug mode; the read-message flags) run before the
// script and end the start as a signal before the window does: the start test signals
// them while they read and parse, the reset test while a reset reads the image, and the
// unit tests of their readers stop them at every ask.
//
// The calls found holding a shipped game's end run again with its bounds
// (ZORNA_TEST_END_BOUNDS=real), where the end's deadline stands behind every call: each
// ends within its bound by the clock as well, its settings written.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/compression.h"
#include "common/file_image.h"
#include "platform/end_deadline.h"
#include "tests/app/cli/headless_run.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/asm/code_image.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/fnl_writer.h"
#include "tools/writers/image_writers.h"
#include "tools/writers/kzt_writer.h"
#include "tools/writers/psr_writer.h"
#include "tools/writers/qrd_writer.h"
#include "tools/writers/uzo_writer.h"

namespace long_turn_end_run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
// From the signal to the exit, in the game's own time (OwnTime): the quarter second a
// script gets to reach a pump, then at most a second for the turn under way to notice
// and for the end itself (about 0.3 s of processor time under the sanitizers).
constexpr double kEndsWithinSeconds = 1.25;
// By the clock, which the end's deadline counts in: what the process takes past it to
// write its settings and go, on a loaded machine.
constexpr double kPastDeadlineClockSeconds = 2.0;
// A game whose own time ran this far past the signal does not end by itself in time.
constexpr double kNeverEndsSeconds = 12;
// Into the loop before the signal, in the game's own time.
constexpr double kLoopingSeconds = 0.2;
// The key of a debug-mode image and its debug file.
constexpr int32_t kDebugKey = 7;

// Whether `pid` has ended; it stays unreaped, its counts still readable.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// ---- The script's pieces ----

// `var` (a local array of `type`) allocated with `count` elements.
std::string Alloc(const std::string& var, int count) {
  return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    PUSH " + std::to_string(count) +
         "\n    PUSH 1\n    A_ALLOC\n";
}

// Every element of local array `var` set to `value` (an instruction that pushes it).
std::string Fill(const std::string& var, int count, const std::string& value) {
  return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    PUSH 0\n    PUSH " +
         std::to_string(count) + "\n    " + value + "\n    A_FILL\n    POP\n";
}

// Local int array `var` of `count` elements, counting down from `count`, with local
// int `i` as the counter; `label` names the loop.
std::string Descending(const std::string& var, int count, const std::string& label) {
  const std::string n = std::to_string(count);
  return Alloc(var, count) + "    SH_LOCALASSIGN i, 0\n" + label +
         ":\n    PUSH_LOCALPAGE\n    PUSH local:" + var +
         "\n    REF\n    SH_LOCALREF i\n    PUSH " + n +
         "\n    SH_LOCALREF i\n    MINUS\n    ASSIGN\n    POP\n    SH_LOCALINC i\n"
         "    SH_IF_LOCALREF_LT_IMM i, " +
         n + ", " + label + "\n";
}

// Local string `var` set to `seed`, then doubled `times` times; `label` names the loop
// and local int `i` counts it.
std::string Doubled(const std::string& var, const std::string& seed, int times,
                    const std::string& label) {
  return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    REF\n    S_PUSH \"" + seed +
         "\"\n    S_ASSIGN\n    S_POP\n    SH_LOCALASSIGN i, 0\n" + label +
         ":\n    PUSH_LOCALPAGE\n    PUSH local:" + var +
         "\n    REF\n    PUSH_LOCALPAGE\n    PUSH local:" + var +
         "\n    S_REF\n    S_PLUSA\n    S_POP\n    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, " +
         std::to_string(times) + ", " + label + "\n";
}

// Local string `var` += `text`.
std::string Append(const std::string& var, const std::string& text) {
  return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    REF\n    S_PUSH \"" + text +
         "\"\n    S_PLUSA\n    S_POP\n";
}

// A temporary copy of local string `var` pushed.
std::string Copy(const std::string& var) {
  return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    S_REF\n";
}

// The page of local string `var` itself pushed, with a reference more for the
// instruction that releases it.
std::string Shared(const std::string& var) {
  return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    REF\n    DUP\n    SP_INC\n";
}

// Local string `var` = h, its own page reused from the second time on.
std::string AssignH(const std::string& var) {
  return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    REF\n" + Shared("h") +
         "    S_ASSIGN\n    S_POP\n";
}

// A comparison function without a jump, so that none of its calls notices the end: it
// answers `answer` after some straight work.
std::string Comparator(const std::string& name, const std::string& argType, int answer) {
  std::string body;
  for (int k = 0; k < 64; ++k) body += "    PUSH 1\n    POP\n";
  return ".func " + name + " int\n.arg " + argType + " x\n.arg " + argType + " y\n" + body +
         "    PUSH " + std::to_string(answer) + "\n    RETURN\n";
}

// Global string g = local string h.
std::string GlobalFromH() {
  return "    PUSH_GLOBALPAGE\n    PUSH global:g\n    REF\n" + Shared("h") +
         "    S_ASSIGN\n    S_POP\n";
}

// A call of library `library`'s `function` whose last arguments are `arguments` (the
// instructions that push them), its result dropped unless `keep`.
std::string Call(const std::string& library, const std::string& function,
                 const std::string& arguments, bool dropResult = true) {
  return arguments + "    CALLHLL " + library + ", " + function + "\n" +
         (dropResult ? "    POP\n" : "");
}

// The page of local string `var`, for a ref string argument.
std::string Page(const std::string& var) {
  return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    REF\n";
}

// Local string `var` = a copy of local string h.
std::string CopyHTo(const std::string& var) {
  return Page(var) + "    PUSH_LOCALPAGE\n    PUSH local:h\n    S_REF\n    S_ASSIGN\n    S_POP\n";
}

// A 24-bit BMP of `width` x `height` black pixels, its rows left unwritten (zeros).
void WriteBlankBmp(const fs::path& path, uint32_t width, uint32_t height) {
  const uint32_t pixels = width * height * 3;
  std::ofstream out(path, std::ios::binary);
  auto word = [&out](uint32_t v, int n) {
    for (int k = 0; k < n; ++k) out.put(static_cast<char>(v >> (8 * k)));
  };
  out << "BM";
  word(54 + pixels, 4);
  word(0, 4);
  word(54, 4);
  word(40, 4);
  word(width, 4);
  word(height, 4);
  word(1, 2);
  word(24, 2);
  for (int k = 0; k < 6; ++k) word(0, 4);
  out.close();
  fs::resize_file(path, 54 + uintmax_t{pixels});
}

// A WAVE file of `bytes` bytes of silence, 16-bit stereo at 44.1 kHz.
void WriteWave(const fs::path& path, uint32_t bytes) {
  std::ofstream out(path, std::ios::binary);
  auto word = [&out](uint32_t v, int n) {
    for (int k = 0; k < n; ++k) out.put(static_cast<char>(v >> (8 * k)));
  };
  out << "RIFF";
  word(36 + bytes, 4);
  out << "WAVEfmt ";
  word(16, 4);
  word(1, 2);
  word(2, 2);
  word(44100, 4);
  word(44100 * 4, 4);
  word(4, 2);
  word(16, 2);
  out << "data";
  word(bytes, 4);
  out.close();
  fs::resize_file(path, 44 + uintmax_t{bytes});
}

// A 24-bit BMP of `side` x `side` pixels of noise, which packs badly.
void WriteNoiseBmp(const fs::path& path, int32_t side) {
  tools::ImagePixels image;
  image.width = image.height = side;
  image.bgra.resize(size_t{4} * side * side);
  uint32_t state = 12345;
  for (uint8_t& byte : image.bgra) {
    state = state * 1664525 + 1013904223;
    byte = static_cast<uint8_t>(state >> 24);
  }
  const std::vector<uint8_t> bytes = tools::WriteBMP(image);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A "CSD" file of the game's common data holding one string, "big", of `bytes` bytes.
void WriteCommonData(const fs::path& path, size_t bytes) {
  fileimage::CFileImageMaker list;
  list.WriteInt32(1);
  list.WriteCString("big");
  list.WriteInt32(3);
  list.WriteCString(std::string(bytes, 'a'));
  fileimage::CFileImageMaker image;
  image.WriteCString("CSD");
  image.WriteInt32(0);
  ASSERT_TRUE(selk::AppendPackedBlock(image, list.bytes, 1));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()),
             static_cast<std::streamsize>(image.bytes.size()));
}

// `bytes` written to `path`, then the file grown with zeros (a hole) to `size` bytes.
void WriteGrown(const fs::path& path, const std::vector<uint8_t>& bytes, uint64_t size) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  fs::resize_file(path, std::max<uint64_t>(size, bytes.size()));
}

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// The picture archive "codeCG.uzo" holding one entry, "big", of `bytes` bytes.
void WriteBigCGArchive(const fs::path& game, uint32_t bytes) {
  const std::vector<uint8_t> archive = tools::MakeUZO(
      tools::MakeUZOEntryRecord(3, 3, "big", 0, 0, 0, static_cast<int32_t>(bytes)), 1, {});
  WriteGrown(game / "codeCG.uzo", archive, archive.size() + uint64_t{bytes});
}

// Volume A of the sound archives' kind `kind` (1 sounds, 4 music) holding link 1, an
// entry of `bytes` bytes that start with `head`: the last of the volume, so the file
// grows to hold it.
void WriteBigQrdEntry(const fs::path& game, int kind, const std::vector<uint8_t>& head,
                      uint32_t bytes) {
  std::array<tools::QrdKindWriter, 5> kinds;
  tools::QrdEntry entry;
  entry.name = "big";
  entry.data = head;
  kinds[kind].AddLinkedEntry(0, entry);
  std::vector<uint8_t> volume = kinds[kind].BuildVolume(0);
  // Slot 1's sector, in the volume's sector table, is the entry's.
  const size_t at = (size_t{volume[3]} | size_t{volume[4]} << 8 | size_t{volume[5]} << 16) * 256;
  const uint32_t header = volume[at] | uint32_t{volume[at + 1]} << 8;
  PutWord(volume, at + 4, bytes);
  WriteGrown(game / (std::string("code") + "GWDRB"[kind] + "A.QRD"), volume,
             uint64_t{at} + header + bytes);
}

// The sound archives' set with `bytes` of further file after a sound table's header.
void WriteSoundSetWithTable(const fs::path& game, const std::string& table,
                            const std::vector<uint8_t>& header, uint64_t bytes) {
  ASSERT_TRUE(clitest::WriteSoundSet(game, true));
  WriteGrown(game / table, header, header.size() + bytes);
}

// The bitmap font "codeFont.fnl": one group of one size whose glyph records (all
// zeros) take `bytes` bytes.
void WriteBigFont(const fs::path& game, uint32_t bytes) {
  tools::FnlFont font;
  font.groups.resize(1);
  font.groups[0].entries.resize(1);
  const uint32_t glyphs = bytes / 10;
  font.groups[0].entries[0].glyphCount = static_cast<int32_t>(glyphs);
  font.bodySize = 4 + 4 + 12 + 10 * glyphs;
  const std::vector<uint8_t> tables = tools::WriteFnl(font);
  WriteGrown(game / "codeFont.fnl", tables, tables.size() + uint64_t{10} * glyphs);
}

// The 3D archive "Data/3DData.red" holding "M\M.pol", stored, of `bytes` bytes.
void WriteBigModel(const fs::path& game, uint32_t bytes) {
  fs::create_directories(game / "Data");
  std::vector<uint8_t> archive = tools::WriteEQX({{"M\\M.pol", {0}, true}});
  const std::string name = "M\\M.pol";
  const auto found = std::search(archive.begin(), archive.end(), name.begin(), name.end());
  ASSERT_NE(found, archive.end());
  // Before the name: the entry's offset, size and kind.
  const auto at = static_cast<size_t>(found - archive.begin()) - 8;
  const uint32_t offset = archive[at - 4] | uint32_t{archive[at - 3]} << 8 |
                          uint32_t{archive[at - 2]} << 16 | uint32_t{archive[at - 1]} << 24;
  PutWord(archive, at, bytes);
  WriteGrown(game / "Data" / "3DData.red", archive, uint64_t{offset} + bytes);
}

// The HarroEngine calls of a plug-in that loads on the script's thread and one
// instance of poly data.
std::string HarroDeclarations() {
  std::string text = ".library HarroEngine\n";
  for (const harrotest::Declaration& d : harrotest::ReadDeclarations())
    text += ".libfunc " + d.name + " " + d.text + "\n";
  return text;
}
// Local p a plug-in, local m an instance of poly data in it.
constexpr char kHarroInstance[] =
    "    PUSH_LOCALPAGE\n    PUSH local:p\n    CALLHLL HarroEngine CreatePlugin\n    ASSIGN\n"
    "    POP\n    PUSH_LOCALPAGE\n    PUSH local:m\n    PUSH_LOCALPAGE\n    PUSH local:p\n"
    "    REF\n    CALLHLL HarroEngine CreateInstance\n    ASSIGN\n    POP\n"
    "    PUSH_LOCALPAGE\n    PUSH local:p\n    REF\n    PUSH_LOCALPAGE\n    PUSH local:m\n"
    "    REF\n    PUSH 1\n    CALLHLL HarroEngine SetInstanceType\n    POP\n";

// One row: a game whose loop turns `turn` for ever, after `setup`.
struct Row {
  const char* name;
  std::string declarations;  // structs and libraries, before main
  std::string locals;        // main's .local lines; "i" is always there
  std::string setup;
  std::string turn;  // leaves the stack as it found it
  std::string functions = "";
  // A file of this many bytes, "big.dat", and a folder "many" of this many files beside
  // the code.
  int64_t fileBytes = 0;
  int folderFiles = 0;
  // Writes further files into the game folder.
  std::function<void(const fs::path& game)> prepare = nullptr;
  // Save files the script writes into the save folder, beside the settings.
  std::set<std::string> saves = {};
  // Files the end itself writes into the game folder.
  std::vector<std::string> endWrites = {};
  // Writes files into the save-data folder before the game starts.
  std::function<void(const fs::path& saves)> prepareSaves = nullptr;
  // A code image of debug mode, with its debug file: loose files are read.
  bool debugMode = false;
};

std::string Game(const Row& row) {
  return ".main main\n" + row.declarations + ".func main void\n.local int i\n" + row.locals +
         row.setup + "    S_PUSH \"ready\"\n    CALLSYS system.MsgBox\n    S_POP\nloop:\n" +
         row.turn + "    JUMP loop\n    RETURN\n" + row.functions;
}

constexpr int kStrings = 100000;
constexpr int kInts = 4000000;
constexpr int kSortedInts = 1000000;
constexpr int kSortedStrings = 100000;
constexpr int kStructs = 100000;
constexpr int kCurvePoints = 100000;
constexpr int kRegisterTexts = 100000;
// An archive's entry or a loose file read whole.
constexpr uint32_t kBigEntry = 1u << 30;

const std::string kStringArray = ".local array@string s\n";
const std::string kIntArray = ".local array@int a\n";
// Local string h: 4 MiB of "abcdefgh", or more for the walks that copy nothing. The
// sizes here keep each turn of the plain copies and walks (which need not ask, as each
// is one pass over memory) and the end of a game that holds the data (the sanitizers'
// frees at the exit) well within the bound, while a thousand turns, which the end once
// waited for, last far beyond it.
const std::string kLongText = ".local string h\n";
const std::string kLongTextSetup = Doubled("h", "abcdefgh", 19, "double");
const std::string kLargeTextSetup = Doubled("h", "abcdefgh", 22, "double");   // 32 MiB
const std::string kCopiedTextSetup = Doubled("h", "abcdefgh", 21, "double");  // 16 MiB
const std::string kWalkedTextSetup = Doubled("h", "abcdefgh", 20, "double");  // 8 MiB
// A quarter of a gigabyte of plain elements: the end of a game that holds it unmaps it,
// and on a loaded host each page costs the kernel many times what it costs at rest.
constexpr int kPlainInts = 1 << 26;
// "漢字" twice in Shift-JIS, and once in UTF-8.
constexpr char kKanji[] = "\\x8a\\xbf\\x8e\\x9a\\x8a\\xbf\\x8e\\x9a";
constexpr char kKanjiUtf8[] = "\\xe6\\xbc\\xa2\\xe5\\xad\\x97";
const std::string kAdvLog =
    ".library KobarADVEngine\n.libfunc ADVLogList_AddText void (string, int)\n"
    ".libfunc ADVLogList_Save bool (array@int)\n.libfunc ADVLogList_Load bool (array@int)\n";
// Local string h added to the log's line.
std::string AdvAdd() {
  return Call("KobarADVEngine", "ADVLogList_AddText", Shared("h") + "    PUSH 0\n", false);
}
// A struct array of kStructs, member x counting down.
const std::string kStructDeclaration = ".struct T\n.member int x\n";
std::string Structs() {
  const std::string n = std::to_string(kStructs);
  return Alloc("t", kStructs) + "    SH_LOCALASSIGN i, 0\nnumber:\n" +
         "    PUSH_LOCALPAGE\n    PUSH local:t\n    REF\n    SH_LOCALREF i\n    REF\n"
         "    PUSH member:T.x\n    PUSH " +
         n + "\n    SH_LOCALREF i\n    MINUS\n    ASSIGN\n    POP\n    SH_LOCALINC i\n" +
         "    SH_IF_LOCALREF_LT_IMM i, " + n + ", number\n";
}

// A part's construction content: a surface, then fills recorded on it.
const std::string kConstruction =
    ".library PartsEngine\n.libfunc Init bool ()\n"
    ".libfunc AddCreateToPartsConstructionProcess bool (int, int, int, int)\n"
    ".libfunc AddFillToPartsConstructionProcess bool (int, int, int, int, int, int, int, int, "
    "int)\n.libfunc BuildPartsConstructionProcess bool (int, int)\n";
constexpr int kDelegateEntries = 40000;
const std::string kDelegates =
    ".struct O\n.member int x\n.func O@f void\n    RETURN\n.func O@g void\n    RETURN\n";
const std::string kDelegateLocals =
    ".local array@O t\n.local delegate s\n.local delegate d\n.local delegate c\n";
// Delegate s holds method f of each of kDelegateEntries objects, d method g of each.
std::string DelegateSetup() {
  const auto add = [](const std::string& delegate, const std::string& method) {
    return "    PUSH_LOCALPAGE\n    PUSH local:" + delegate +
           "\n    REF\n    PUSH_LOCALPAGE\n    PUSH local:t\n    REF\n    SH_LOCALREF i\n"
           "    REF\n    PUSH fn:O@" +
           method + "\n    DG_ADD\n";
  };
  return Alloc("t", kDelegateEntries) + "    SH_LOCALASSIGN i, 0\nentry:\n" + add("s", "f") +
         add("d", "g") + "    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, " +
         std::to_string(kDelegateEntries) + ", entry\n";
}
// c = d, then c combined with s by `op`: no entry of s is in c.
std::string DelegateCombined(const std::string& op) {
  const auto page = [](const std::string& var) {
    return "    PUSH_LOCALPAGE\n    PUSH local:" + var + "\n    REF\n";
  };
  return page("c") + page("d") + "    DG_ASSIGN\n    POP\n" + page("c") + page("s") + "    " + op +
         "\n    POP\n";
}

// A row of the parts engine's `function` (int, string, int), in debug mode: it reads
// the loose document `file`, which `prepare` writes into the game folder.
Row LoosePartsRow(const char* name, const std::string& function, const std::string& file,
                  std::function<void(const fs::path& game)> prepare) {
  Row row{name,
          ".library PartsEngine\n.libfunc Init bool ()\n.libfunc " + function +
              " bool (int, string, int)\n",
          "", Call("PartsEngine", "Init", ""),
          Call("PartsEngine", function, "    PUSH 1\n    S_PUSH \"" + file + "\"\n    PUSH 1\n")};
  row.prepare = std::move(prepare);
  row.debugMode = true;
  return row;
}

std::vector<Row> Rows() {
  const std::string strings = std::to_string(kStrings);
  const std::string ints = std::to_string(kInts);
  return {
      // ---- Waits ----
      {"system.Sleep of a minute", "", "", "", "    PUSH 60000\n    CALLSYS system.Sleep\n"},
      {"system.Sleep of 50 ms", "", "", "", "    PUSH 50\n    CALLSYS system.Sleep\n"},
      // A frame's wait: a millisecond or so, more while the window is not active.
      {"FennoSpriteEngine.Sleep", ".library FennoSpriteEngine\n.libfunc Sleep void ()\n", "", "",
       "    CALLHLL FennoSpriteEngine, Sleep\n"},
      // ---- Arrays ----
      {"A_ALLOC of 100,000 strings", "", kStringArray, "", Alloc("s", kStrings)},
      {"A_REALLOC of 100,000 strings", "", kStringArray, Alloc("s", kStrings),
       "    PUSH_LOCALPAGE\n    PUSH local:s\n    PUSH " + std::to_string(2 * kStrings) +
           "\n    PUSH 1\n    A_REALLOC\n    PUSH_LOCALPAGE\n    PUSH local:s\n    PUSH " +
           strings + "\n    PUSH 1\n    A_REALLOC\n"},
      {"A_COPY of 100,000 strings", "", kStringArray + ".local array@string d\n",
       Alloc("s", kStrings) + Fill("s", kStrings, "S_PUSH \"abcdefgh\"") + Alloc("d", kStrings),
       "    PUSH_LOCALPAGE\n    PUSH local:d\n    PUSH 0\n    PUSH_LOCALPAGE\n    PUSH local:s\n"
       "    REF\n    PUSH 0\n    PUSH " +
           strings + "\n    A_COPY\n    POP\n"},
      {"A_COPY of four million ints", "", kIntArray + ".local array@int b\n",
       Alloc("a", kInts) + Alloc("b", kInts),
       "    PUSH_LOCALPAGE\n    PUSH local:b\n    PUSH 0\n    PUSH_LOCALPAGE\n    PUSH local:a\n"
       "    REF\n    PUSH 0\n    PUSH " +
           ints + "\n    A_COPY\n    POP\n"},
      {"A_FILL of 100,000 strings", "", kStringArray, Alloc("s", kStrings),
       Fill("s", kStrings, "S_PUSH \"abcdefgh\"")},
      {"A_FILL of four million ints", "", kIntArray, Alloc("a", kInts), Fill("a", kInts, "PUSH 7")},
      {"A_REF of 100,000 strings", "", kStringArray,
       Alloc("s", kStrings) + Fill("s", kStrings, "S_PUSH \"abcdefgh\""),
       "    PUSH_LOCALPAGE\n    PUSH local:s\n    REF\n    A_REF\n    DeletePage\n"},
      {"a struct copy with 100,000 strings (SH_SR_ASSIGN)", ".struct S\n.member array@string m\n",
       ".local struct@S p\n.local struct@S q\n",
       "    SH_LOCALCREATE p, S\n    SH_LOCALCREATE q, S\n    SH_LOCALREF p\n"
       "    PUSH member:S.m\n    PUSH " +
           strings +
           "\n    PUSH 1\n    A_ALLOC\n    SH_LOCALREF p\n    PUSH member:S.m\n    PUSH 0\n"
           "    PUSH " +
           strings + "\n    S_PUSH \"abcdefgh\"\n    A_FILL\n    POP\n",
       "    SH_LOCALREF q\n    PUSH_LOCALPAGE\n    PUSH local:p\n    SH_SR_ASSIGN\n"},
      {"A_ERASE and A_INSERT at the front of four million ints", "", kIntArray, Alloc("a", kInts),
       "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 0\n    A_ERASE\n    POP\n"
       "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 0\n    PUSH 5\n    A_INSERT\n"},
      {"A_REVERSE of four million ints", "", kIntArray, Alloc("a", kInts),
       "    PUSH_LOCALPAGE\n    PUSH local:a\n    A_REVERSE\n"},
      {"A_SORT of a million ints", "", kIntArray, Descending("a", kSortedInts, "fill"),
       "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 0\n    A_SORT\n"
       "    PUSH_LOCALPAGE\n    PUSH local:a\n    A_REVERSE\n"},
      {"A_SORT of strings", "", kStringArray,
       Alloc("s", kSortedStrings) + "    SH_LOCALASSIGN i, 0\nname:\n" +
           "    PUSH_LOCALPAGE\n    PUSH local:s\n    REF\n    SH_LOCALREF i\n    REF\n"
           "    SH_LOCALREF i\n    I_STRING\n    S_ASSIGN\n    S_POP\n    SH_LOCALINC i\n"
           "    SH_IF_LOCALREF_LT_IMM i, " +
           std::to_string(kSortedStrings) + ", name\n",
       "    PUSH_LOCALPAGE\n    PUSH local:s\n    PUSH 0\n    A_SORT\n"
       "    PUSH_LOCALPAGE\n    PUSH local:s\n    A_REVERSE\n"},
      {"A_SORT of a million ints by a function", "", kIntArray,
       Descending("a", kSortedInts, "fill"),
       "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH fn:later\n    A_SORT\n",
       Comparator("later", "int", 1)},
      {"A_SORT_MEM of structs", kStructDeclaration, ".local array@T t\n", Structs(),
       "    PUSH_LOCALPAGE\n    PUSH local:t\n    PUSH member:T.x\n    A_SORT_MEM\n"
       "    PUSH_LOCALPAGE\n    PUSH local:t\n    A_REVERSE\n"},
      {"A_FIND in four million ints", "", kIntArray, Alloc("a", kInts),
       "    PUSH_LOCALPAGE\n    PUSH local:a\n    PUSH 0\n    PUSH " + ints +
           "\n    PUSH -1\n    PUSH 0\n    A_FIND\n    POP\n"},
      {"A_FIND in 100,000 strings", "", kStringArray,
       Alloc("s", kStrings) + Fill("s", kStrings, "S_PUSH \"abcdefgh\""),
       "    PUSH_LOCALPAGE\n    PUSH local:s\n    PUSH 0\n    PUSH " + strings +
           "\n    S_PUSH \"absent\"\n    PUSH 0\n    A_FIND\n    POP\n"},
      {"A_FIND in structs by a function", kStructDeclaration,
       ".local array@T t\n.local struct@T k\n", Structs() + "    SH_LOCALCREATE k, T\n",
       "    PUSH_LOCALPAGE\n    PUSH local:t\n    PUSH 0\n    PUSH " + std::to_string(kStructs) +
           "\n    SH_LOCALREF k\n    PUSH fn:differ\n    A_FIND\n    POP\n",
       Comparator("differ", "struct@T", 0)},
      {"SH_A_FIND_SREF in 100,000 strings", "", kStringArray + ".local string k\n",
       Alloc("s", kStrings) + Fill("s", kStrings, "S_PUSH \"abcdefgh\"") +
           "    PUSH_LOCALPAGE\n    PUSH local:k\n    REF\n    S_PUSH \"absent\"\n"
           "    S_ASSIGN\n    S_POP\n",
       "    PUSH_LOCALPAGE\n    PUSH local:s\n    PUSH 0\n    PUSH " + strings +
           "\n    PUSH_LOCALPAGE\n    PUSH local:k\n    SH_A_FIND_SREF\n    POP\n"},
      // ---- Strings ----
      {"S_ASSIGN of 32 MiB", "", kLongText + ".local string c\n", kLargeTextSetup + AssignH("c"),
       AssignH("c")},
      {"S_ADD of 4 MiB", "", kLongText, kLongTextSetup,
       Copy("h") + Shared("h") + "    S_ADD\n    S_POP\n"},
      {"S_EQ of 16 MiB", "", kLongText, kCopiedTextSetup,
       Shared("h") + Shared("h") + "    S_EQ\n    POP\n"},
      {"S_LENGTH of 32 MiB", "", kLongText, kLargeTextSetup,
       "    PUSH_LOCALPAGE\n    PUSH local:h\n    S_LENGTH\n    POP\n"},
      {"C_REF at the end of 8 MiB", "", kLongText, kWalkedTextSetup,
       "    PUSH_LOCALPAGE\n    PUSH local:h\n    REF\n    PUSH 8388607\n    C_REF\n    POP\n"},
      {"C_ASSIGN at the end of 8 MiB", "", kLongText, kWalkedTextSetup,
       "    PUSH_LOCALPAGE\n    PUSH local:h\n    REF\n    PUSH 8388607\n    PUSH 97\n"
       "    C_ASSIGN\n    POP\n"},
      // A character erased near the end, then, past the end, none: a walk either way.
      {"S_ERASE near the end of 8 MiB", "", kLongText, kWalkedTextSetup,
       "    PUSH_LOCALPAGE\n    PUSH local:h\n    PUSH 8388000\n    PUSH 0\n    S_ERASE\n"},
      {"S_GETPART of 16 MiB", "", kLongText, kCopiedTextSetup,
       Shared("h") + "    PUSH 1\n    PUSH 16777000\n    S_GETPART\n    S_POP\n"},
      {"S_MOD of 4 MiB", "", kLongText, kLongTextSetup,
       "    S_PUSH \"%s\"\n" + Shared("h") + "    PUSH 4\n    S_MOD\n    S_POP\n"},
      {"STOI of 1 MiB of digits", "", kLongText, Doubled("h", "12345678", 17, "double"),
       Shared("h") + "    STOI\n    POP\n"},
      // 128 MiB of "a" and a needle of 65,536 "a" and a "b": seconds for one search.
      {"S_FIND of a long needle in 128 MiB", "", kLongText + ".local string n\n",
       Doubled("h", "aaaaaaaa", 24, "double") + Doubled("n", "aaaaaaaa", 13, "needle") +
           Append("n", "b"),
       Shared("h") + Copy("n") + "    S_FIND\n    POP\n"},
      // "\x81a" doubled to 32 MiB, and "a\x81" to 128 bytes, then "a": the needle matches
      // from the text's every trail byte, and each of 16 million matches is tried by a new
      // library search (a needle of up to 256 bytes; a longer one goes on from the
      // match it passed, milliseconds for the whole text).
      {"S_FIND of matches at trail bytes", "", kLongText + ".local string n\n",
       Doubled("h", "\\x81\\x61", 24, "double") + Doubled("n", "\\x61\\x81", 6, "needle") +
           Append("n", "a"),
       Shared("h") + Copy("n") + "    S_FIND\n    POP\n"},
      // ---- Library calls ----
      {"Math.BezierCurve through 100,000 points",
       ".library Math\n.libfunc BezierCurve bool (array@int, array@int, int, float, ref int, "
       "ref int)\n",
       ".local array@int xs\n.local array@int ys\n.local int x\n.local int y\n",
       Alloc("xs", kCurvePoints) + Fill("xs", kCurvePoints, "PUSH 5") + Alloc("ys", kCurvePoints) +
           Fill("ys", kCurvePoints, "PUSH 9"),
       "    PUSH_LOCALPAGE\n    PUSH local:xs\n    REF\n    A_REF\n    PUSH_LOCALPAGE\n"
       "    PUSH local:ys\n    REF\n    A_REF\n    PUSH " +
           std::to_string(kCurvePoints) +
           "\n    F_PUSH 0.5\n    PUSH_LOCALPAGE\n    PUSH local:x\n    PUSH_LOCALPAGE\n"
           "    PUSH local:y\n    CALLHLL Math, BezierCurve\n    POP\n"},
      // Four megabytes with a character Shift-JIS lacks in every eight bytes: each one
      // put as a space where the text's pass stops at it, seconds for one call.
      {"HTTPDownloader.UTF8ToSJIS with many characters Shift-JIS lacks",
       ".library HTTPDownloader\n.libfunc UTF8ToSJIS bool (ref string)\n",
       kLongText + ".local string w\n", Doubled("h", "\\xF0\\x9F\\x98\\x80abcd", 19, "double"),
       "    PUSH_LOCALPAGE\n    PUSH local:w\n    REF\n" + Copy("h") +
           "    S_ASSIGN\n    S_POP\n    PUSH_LOCALPAGE\n    PUSH local:w\n    REF\n"
           "    CALLHLL HTTPDownloader, UTF8ToSJIS\n    POP\n"},
      {"FileOperation.CopyFile of 4 MiB",
       ".library FileOperation\n.libfunc CopyFile bool (string, string)\n", "", "",
       "    S_PUSH \"copy.dat\"\n    S_PUSH \"big.dat\"\n    CALLHLL FileOperation, CopyFile\n"
       "    POP\n",
       "", 4 << 20},
      // Each file unlinked, and listed and looked at first: seconds for the folder.
      {"FileOperation.DeleteFolder of 200,000 files",
       ".library FileOperation\n.libfunc DeleteFolder bool (string)\n", "", "",
       Call("FileOperation", "DeleteFolder", "    S_PUSH \"many\"\n"), "", 0, 200000},
      {"FileOperation.GetFileList of 5,000 files",
       ".library FileOperation\n.libfunc GetFileList bool (string, ref array@string)\n",
       kStringArray, "",
       "    S_PUSH \"many\"\n    PUSH_LOCALPAGE\n    PUSH local:s\n    REF\n"
       "    CALLHLL FileOperation, GetFileList\n    POP\n",
       "", 0, 5000},
      // ---- Plain arrays ----
      {"A_ALLOC of a quarter of a gigabyte of ints", "", kIntArray, "", Alloc("a", kPlainInts)},
      {"A_REALLOC of floats to a quarter of a gigabyte", "", ".local array@float f\n",
       Alloc("f", 1),
       "    PUSH_LOCALPAGE\n    PUSH local:f\n    PUSH " + std::to_string(kPlainInts) +
           "\n    PUSH 1\n    A_REALLOC\n    PUSH_LOCALPAGE\n    PUSH local:f\n    PUSH 1\n"
           "    PUSH 1\n    A_REALLOC\n"},
      // ---- Texts ----
      // One sprite of the text: its first character's cell.
      {"FennoSpriteEngine.SP_SetTextSprite of 16 MiB of kanji",
       ".library FennoSpriteEngine\n.libfunc SP_SetTextSprite bool (int, string)\n", kLongText,
       Doubled("h", kKanji, 21, "double"),
       Call("FennoSpriteEngine", "SP_SetTextSprite", "    PUSH 1\n" + Shared("h"))},
      // A sprite a character: 1 MiB makes half a million of them, whose deletion by the
      // next turn and by the end is not the call's to stop.
      {"PartsEngine.SetText of 1 MiB of kanji",
       ".library PartsEngine\n.libfunc Init bool ()\n.libfunc SetText bool (int, string, int)\n",
       kLongText, Call("PartsEngine", "Init", "") + Doubled("h", kKanji, 17, "double"),
       Call("PartsEngine", "SetText", "    PUSH 1\n" + Shared("h") + "    PUSH 0\n")},
      {"HTTPDownloader.SJISToUTF8 of 32 MiB of kanji",
       ".library HTTPDownloader\n.libfunc SJISToUTF8 bool (ref string)\n",
       kLongText + ".local string w\n", Doubled("h", kKanji, 22, "double"),
       CopyHTo("w") + Call("HTTPDownloader", "SJISToUTF8", Page("w"))},
      {"HTTPDownloader.UTF8ToSJIS of 24 MiB of kanji, whole",
       ".library HTTPDownloader\n.libfunc UTF8ToSJIS bool (ref string)\n",
       kLongText + ".local string w\n", Doubled("h", kKanjiUtf8, 22, "double"),
       CopyHTo("w") + Call("HTTPDownloader", "UTF8ToSJIS", Page("w"))},
      {"HTTPDownloader.EncodeString of 16 MiB",
       ".library HTTPDownloader\n.libfunc EncodeString bool (ref string)\n",
       kLongText + ".local string w\n", kCopiedTextSetup,
       CopyHTo("w") + Call("HTTPDownloader", "EncodeString", Page("w"))},
      // ---- Loads ----
      {"system.GlobalLoad of 64 MiB",
       ".global string g\n",
       kLongText,
       Doubled("h", "abcdefgh", 23, "double") + GlobalFromH() +
           "    S_PUSH \"key\"\n    S_PUSH \"global.sav\"\n    CALLSYS system.GlobalSave\n"
           "    POP\n",
       "    S_PUSH \"key\"\n    S_PUSH \"global.sav\"\n    CALLSYS system.GlobalLoad\n    POP\n",
       "",
       0,
       0,
       nullptr,
       {"global.sav"}},
      {"system.GroupLoad of 64 MiB",
       ".group G\n.global string g group=G\n",
       kLongText + ".local int n\n",
       Doubled("h", "abcdefgh", 23, "double") + GlobalFromH() +
           "    S_PUSH \"key\"\n    S_PUSH \"group.sav\"\n    S_PUSH \"G\"\n"
           "    PUSH_LOCALPAGE\n    PUSH local:n\n    CALLSYS system.GroupSave\n    POP\n",
       "    S_PUSH \"key\"\n    S_PUSH \"group.sav\"\n    S_PUSH \"G\"\n"
       "    PUSH_LOCALPAGE\n    PUSH local:n\n    CALLSYS system.GroupLoad\n    POP\n",
       "",
       0,
       0,
       nullptr,
       {"group.sav"}},
      {"VSFile.OpenForRead of 1 GiB", ".library VSFile\n.libfunc OpenForRead bool (string)\n", "",
       "", Call("VSFile", "OpenForRead", "    S_PUSH \"big.dat\"\n"), "", int64_t{1} << 30},
      {"CommonSystemData.LoadAtStartup of 64 MiB",
       ".library CommonSystemData\n.libfunc SetFullPathSaveFileName void (string)\n"
       ".libfunc LoadAtStartup bool ()\n",
       "",
       Call("CommonSystemData", "SetFullPathSaveFileName", "    S_PUSH \"common.sav\"\n", false),
       Call("CommonSystemData", "LoadAtStartup", ""), "", 0, 0,
       [](const fs::path& game) { WriteCommonData(game / "common.sav", 64u << 20); }},
      {"KobarADVEngine.ADVLogList_Load of 8 MiB", kAdvLog, kLongText + kIntArray,
       kWalkedTextSetup + AdvAdd() + Call("KobarADVEngine", "ADVLogList_Save", Shared("a")),
       Call("KobarADVEngine", "ADVLogList_Load", Shared("a"))},
      {"PirraSoundEngine.Sound_PrepareFromFile of 100 MiB",
       ".library PirraSoundEngine\n.libfunc Sound_PrepareFromFile bool (int, string)\n", "", "",
       Call("PirraSoundEngine", "Sound_PrepareFromFile", "    PUSH 1\n    S_PUSH \"big.wav\"\n"),
       "", 0, 0, [](const fs::path& game) { WriteWave(game / "big.wav", 100u << 20); }},
      // Every row of a picture decoded, whatever its pixels.
      {"FennoSpriteEngine.SP_SetCGFromFile of a BMP of 8192 x 4096",
       ".library FennoSpriteEngine\n.libfunc SP_SetCGFromFile bool (int, string)\n", "", "",
       Call("FennoSpriteEngine", "SP_SetCGFromFile", "    PUSH 1\n    S_PUSH \"wide.bmp\"\n"), "",
       0, 0, [](const fs::path& game) { WriteBlankBmp(game / "wide.bmp", 8192, 4096); }},
      // ---- Archives' entries and the files the engines read whole ----
      // Each entry read whole, then found to be no picture, sound or model.
      {"FennoSpriteEngine.SP_SetCG of a picture archive's entry of 1 GiB",
       ".library FennoSpriteEngine\n.libfunc SP_SetCG bool (int, string)\n", "", "",
       Call("FennoSpriteEngine", "SP_SetCG", "    PUSH 1\n    S_PUSH \"big\"\n"), "", 0, 0,
       [](const fs::path& game) { WriteBigCGArchive(game, kBigEntry); }},
      {"PirraSoundEngine.Sound_Prepare of a sound archive's entry of 1 GiB",
       ".library PirraSoundEngine\n.libfunc Sound_Prepare bool (int, int)\n", "", "",
       Call("PirraSoundEngine", "Sound_Prepare", "    PUSH 1\n    PUSH 1\n"), "", 0, 0,
       [](const fs::path& game) { WriteBigQrdEntry(game, 1, {0}, kBigEntry); }},
      // An Ogg stream is read whole when it is prepared, then opened by its decoder,
      // which scans it for pages.
      {"PirraSoundEngine.Music_Prepare of an Ogg stream of 1 GiB",
       ".library PirraSoundEngine\n.libfunc Music_Prepare bool (int, int)\n", "", "",
       Call("PirraSoundEngine", "Music_Prepare", "    PUSH 1\n    PUSH 1\n"), "", 0, 0,
       [](const fs::path& game) {
         WriteBigQrdEntry(game, 4, {'O', 'g', 'g', 'S'}, kBigEntry);
       }},
      {"HarroEngine.LoadInstance of a model of 1 GiB in the 3D archive", HarroDeclarations(),
       ".local int p\n.local int m\n", kHarroInstance,
       Call("HarroEngine", "LoadInstance",
            "    PUSH_LOCALPAGE\n    PUSH local:p\n    REF\n    PUSH_LOCALPAGE\n"
            "    PUSH local:m\n    REF\n    S_PUSH \"M\"\n"),
       "", 0, 0, [](const fs::path& game) { WriteBigModel(game, kBigEntry); }},
      // The engine's first call reads its tables: 53 million named values (each an
      // empty name and a zero), or 11 million in text.
      {"PirraSoundEngine's first call reading a binary sound table of 256 MiB",
       ".library PirraSoundEngine\n.libfunc Music_IsExist bool (int)\n", "", "",
       Call("PirraSoundEngine", "Music_IsExist", "    PUSH 1\n"), "", 0, 0,
       [](const fs::path& game) {
         tools::Kz2Table table;
         table.namedCount = INT32_MAX;
         WriteSoundSetWithTable(game, "codeWA.wai", tools::WriteKZ2(table), 256u << 20);
       }},
      {"PirraSoundEngine's first call reading a text music table of 64 MiB",
       ".library PirraSoundEngine\n.libfunc Music_IsExist bool (int)\n", "", "",
       Call("PirraSoundEngine", "Music_IsExist", "    PUSH 1\n"), "", 0, 0,
       [](const fs::path& game) {
         std::string text = "data DWORD {";
         text.reserve(64u << 20);
         while (text.size() < (64u << 20)) text += "\"a\"=1 ";
         WriteSoundSetWithTable(game, "codeBA.bgi", tools::ScrambleKZT(text + "}"), 0);
       }},
      // 26 million glyph records, read and listed when the first glyph is drawn.
      {"FennoSpriteEngine.SP_SetTextSprite reading a bitmap font of 256 MiB",
       ".library FennoSpriteEngine\n.libfunc SP_SetTextSpriteType void (int)\n"
       ".libfunc SP_SetTextSprite bool (int, string)\n",
       "", Call("FennoSpriteEngine", "SP_SetTextSpriteType", "    PUSH 256\n", false),
       Call("FennoSpriteEngine", "SP_SetTextSprite", "    PUSH 1\n    S_PUSH \"a\"\n"), "", 0, 0,
       [](const fs::path& game) { WriteBigFont(game, 256u << 20); }},
      // In debug mode the parts engine reads its documents loose from the game folder.
      LoosePartsRow("PartsEngine.SetPartsFlat of a loose .flat of 1 GiB (debug mode)",
                    "SetPartsFlat", "big",
                    [](const fs::path& game) {
                      fs::create_directories(game / "Data" / "Flat");
                      WriteGrown(game / "Data" / "Flat" / "big.flat", {}, kBigEntry);
                    }),
      LoosePartsRow("PartsEngine.SetPartsFlash of a loose .swf of 1 GiB (debug mode)",
                    "SetPartsFlash", "big.swf",
                    [](const fs::path& game) { WriteGrown(game / "big.swf", {}, kBigEntry); }),
      // ---- Writes that are not saves: given up, what they write as it was ----
      {"KobarADVEngine.ADVLogList_Save of 16 MiB", kAdvLog, kLongText + kIntArray,
       kCopiedTextSetup + AdvAdd(), Call("KobarADVEngine", "ADVLogList_Save", Shared("a"))},
      {"FennoSpriteEngine.SP_SaveCG of 2048 x 2048",
       ".library FennoSpriteEngine\n.libfunc SP_SetCGFromFile bool (int, string)\n"
       ".libfunc SP_SaveCG bool (int, string)\n",
       "", Call("FennoSpriteEngine", "SP_SetCGFromFile", "    PUSH 1\n    S_PUSH \"noise.bmp\"\n"),
       Call("FennoSpriteEngine", "SP_SaveCG", "    PUSH 1\n    S_PUSH \"saved.qnt\"\n"), "", 0, 0,
       [](const fs::path& game) { WriteNoiseBmp(game / "noise.bmp", 2048); }},
      // ---- A line added to for ever: each add costs what it adds ----
      {"KobarADVEngine.ADVLogList_AddText of 4 MiB to one line", kAdvLog, kLongText, kLongTextSetup,
       AdvAdd()},
      // ---- Construction steps ----
      {"PartsEngine.BuildPartsConstructionProcess of 2,000 fills", kConstruction, "",
       Call("PartsEngine", "Init", "") +
           Call("PartsEngine", "AddCreateToPartsConstructionProcess",
                "    PUSH 1\n    PUSH 1024\n    PUSH 1024\n    PUSH 1\n") +
           "    SH_LOCALASSIGN i, 0\nfill:\n" +
           Call("PartsEngine", "AddFillToPartsConstructionProcess",
                "    PUSH 1\n    PUSH 0\n    PUSH 0\n    PUSH 1024\n    PUSH 1024\n"
                "    PUSH 255\n    PUSH 0\n    PUSH 0\n    PUSH 1\n") +
           "    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, 2000, fill\n",
       Call("PartsEngine", "BuildPartsConstructionProcess", "    PUSH 1\n    PUSH 1\n")},
      // ---- Delegates ----
      {"DG_PLUSA of 40,000 onto 40,000", kDelegates, kDelegateLocals, DelegateSetup(),
       DelegateCombined("DG_PLUSA")},
      {"DG_MINUSA of 40,000 from 40,000", kDelegates, kDelegateLocals, DelegateSetup(),
       DelegateCombined("DG_MINUSA")},
      // ---- A register of 100,000 texts ----
      // Each change writes the register's file whole, deflated at level 9: its list of
      // 10 MB of digits deflates for seconds.
      {"PassRegister.RegistText into a register of 10 MB",
       ".library PassRegister\n.libfunc SetFileName bool (int, string)\n"
       ".libfunc RegistText bool (int, string)\n.libfunc ExistText bool (int, string)\n",
       "",
       Call("PassRegister", "SetFileName", "    PUSH 1\n    S_PUSH \"pass.psr\"\n") +
           Call("PassRegister", "ExistText", "    PUSH 1\n    S_PUSH \"read\"\n"),
       Call("PassRegister", "RegistText", "    PUSH 1\n    SH_LOCALREF i\n    I_STRING\n") +
           "    SH_LOCALINC i\n",
       "",
       0,
       0,
       nullptr,
       {"pass.psr"},
       {},
       [](const fs::path& saves) {
         std::vector<std::string> texts;
         for (uint64_t n = 0; n < kRegisterTexts; ++n) {
           std::string& text = texts.emplace_back();
           for (uint64_t k = 1; k <= 11; ++k)
             text += std::to_string(n * k * 2654435761 % 1000000007);
         }
         const std::vector<uint8_t> file = tools::WritePassRegister({}, texts);
         std::ofstream(saves / "pass.psr", std::ios::binary)
             .write(reinterpret_cast<const char*>(file.data()),
                    static_cast<std::streamsize>(file.size()));
       }},
      // ---- Logs: a character added to a line of 256 MiB ----
      {"OutputLog.Output of a character onto a line of 256 MiB",
       ".library OutputLog\n.libfunc Output void (int, string)\n", kLongText,
       kLongTextSetup + "    SH_LOCALASSIGN i, 0\ngrow:\n" +
           Call("OutputLog", "Output", "    PUSH 0\n" + Shared("h"), false) +
           "    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, 64, grow\n",
       Call("OutputLog", "Output", "    PUSH 0\n    S_PUSH \"x\"\n", false)},
      {"WendleLogViewer.AddText of a character onto a line of 256 MiB",
       ".library WendleLogViewer\n.libfunc AddText bool (string)\n", kLongText,
       kLongTextSetup + "    SH_LOCALASSIGN i, 0\ngrow:\n" +
           Call("WendleLogViewer", "AddText", Shared("h")) +
           "    SH_LOCALINC i\n    SH_IF_LOCALREF_LT_IMM i, 64, grow\n",
       Call("WendleLogViewer", "AddText", "    S_PUSH \"x\"\n")},
      // ---- The end's own save of the game's common data, a value of 64 MiB ----
      {"CommonSystemData saved by the end, 64 MiB",
       ".library CommonSystemData\n.libfunc SetFullPathSaveFileName void (string)\n"
       ".libfunc SetDataString bool (string, string)\n",
       kLongText,
       Doubled("h", "abcdefgh", 23, "double") +
           Call("CommonSystemData", "SetFullPathSaveFileName", "    S_PUSH \"common.sav\"\n",
                false) +
           Call("CommonSystemData", "SetDataString", "    S_PUSH \"big\"\n" + Shared("h")),
       "    PUSH 1\n    POP\n",
       "",
       0,
       0,
       nullptr,
       {},
       {"common.sav"}},
  };
}

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// Runs `row`'s game, sends SIGTERM once it loops and checks its end: exit 0 about a
// second after the signal, its settings and saves written. With `shippedBounds` the game
// keeps the end's bounds a shipped game keeps (ZORNA_TEST_END_BOUNDS=real): then the end's
// deadline, which a loaded machine may bring first, is a way to get there too, within
// its bound by the clock.
void RunRow(const Row& row, bool shippedBounds) {
  testsupport::TempFolder work;
  const fs::path game = work.path() / "game";
  fs::create_directories(game);
  std::ofstream(game / "ZornaStart.ini")
      << "GameName = \"Long turns\"\r\nCodeName = \"code.tvb\"\r\n";
  if (row.debugMode) {
    tools::AssembleOptions options;
    options.debugKey = kDebugKey;
    std::vector<uint8_t> image;
    std::string errors;
    ASSERT_TRUE(tools::AssembleFile(Game(row), options, image, errors)) << errors;
    WriteGrown(game / "code.tvb", image, 0);
    WriteGrown(game / "code.DebugA", tools::MakeDebugInfoFile(kDebugKey), 0);
  } else {
    ASSERT_EQ(clitest::AssembleInto(game / "code.tvb", Game(row)), "");
  }
  if (row.fileBytes > 0) {
    std::ofstream(game / "big.dat").flush();
    fs::resize_file(game / "big.dat", static_cast<uintmax_t>(row.fileBytes));
  }
  if (row.prepare) row.prepare(game);
  if (row.folderFiles > 0) {
    fs::create_directories(game / "many");
    for (int k = 0; k < row.folderFiles; ++k)
      std::ofstream(game / "many" / ("file" + std::to_string(k) + ".txt")).flush();
  }
  const fs::path home = work.path() / "home";
  clitest::MakeHome(home);
  if (row.prepareSaves) {
    const fs::path saves = home / "Documents" / "RozevUzor" / "Long turns" / "SaveData";
    fs::create_directories(saves);
    row.prepareSaves(saves);
  }
  const fs::path transcript = home / "transcript";
  std::vector<std::string> env = clitest::HeadlessEnvironment(home, transcript);
  if (shippedBounds) env.push_back("ZORNA_TEST_END_BOUNDS=real");
  clitest::Child run(platform::SpawnProgram({kRun, "--headless", "--game", game.string()}, env,
                                            {.err = home / "err"}, game));
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(testsupport::Await([&] {
    return clitest::ReadAll(transcript).find("ready") != std::string::npos || HasEnded(run.pid);
  }));
  ASSERT_NE(clitest::ReadAll(transcript).find("ready"), std::string::npos)
      << clitest::ReadAll(home / "err");
  clitest::OwnTime looping(run.pid);
  ASSERT_TRUE(testsupport::Await(
      [&] { return looping.Seconds() >= kLoopingSeconds || HasEnded(run.pid); }));
  ASSERT_FALSE(HasEnded(run.pid)) << clitest::ReadAll(home / "err");

  clitest::OwnTime sinceSignal(run.pid);
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(run.pid, SIGTERM);
  double seconds = 0;
  testsupport::Await([&] {
    if (HasEnded(run.pid)) return true;
    seconds = sinceSignal.Seconds();
    return seconds > kNeverEndsSeconds;
  });
  const bool ended = HasEnded(run.pid);
  if (ended) seconds = sinceSignal.Seconds();
  if (!ended) {
    ADD_FAILURE() << "still running " << seconds
                  << " s of its own time after the signal (its processor time and its main "
                     "thread's sleeps, which a busy machine does not stretch)";
    ::kill(run.pid, SIGKILL);
    run.Ended(testsupport::kEventLimit);
    return;
  }
  const int code = run.Ended(std::chrono::milliseconds(0));
  EXPECT_EQ(code, 0) << clitest::ReadAll(home / "err");
  EXPECT_LT(seconds, kEndsWithinSeconds)
      << "seconds from the signal to the exit, in the game's own time: its processor time and "
         "its main thread's sleeps, which a busy machine does not stretch as it stretches the "
         "clock";
  const double clockSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  const std::string err = clitest::ReadAll(home / "err");
  const bool byDeadline = err.find("the end was held") != std::string::npos;
  // Without the shipped bounds the deadline lies far beyond any test: the call ended it.
  EXPECT_TRUE(shippedBounds || !byDeadline) << err;
  if (shippedBounds) {
    EXPECT_LT(clockSeconds, platform::kEndBeginLimitMs / 1000.0 + kPastDeadlineClockSeconds);
  }
  std::printf("%s: exit %.2f s after the signal, in its own time (%.2f s by the clock%s)\n",
              row.name, seconds, clockSeconds, byDeadline ? ", by the end's deadline" : "");
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(home / "Documents"))
    if (entry.is_regular_file()) written.insert(entry.path().filename().string());
  std::set<std::string> expected = {"MouseCursorSetting.sav", "Volume.sav", "WindowSetting.sav"};
  expected.insert(row.saves.begin(), row.saves.end());
  EXPECT_EQ(written, expected);
  for (const std::string& name : row.endWrites) EXPECT_TRUE(fs::exists(game / name)) << name;
}

class LongTurnEndRunTest : public testing::TestWithParam<Row> {};

TEST_P(LongTurnEndRunTest, EndsAboutASecondAfterTheSignalWithItsSettingsWritten) {
  RunRow(GetParam(), false);
}

// The calls found holding the end of a shipped game, with its bounds.
class ShippedBoundsEndRunTest : public testing::TestWithParam<Row> {};

TEST_P(ShippedBoundsEndRunTest, EndsWithinItsBoundWithItsSettingsWritten) {
  RunRow(GetParam(), true);
}

std::vector<Row> ShippedBoundsRows() {
  const std::vector<std::string> calls = {"PartsEngine.BuildPartsConstructionProcess",
                                          "VSFile.OpenForRead",
                                          "CommonSystemData.LoadAtStartup",
                                          "DG_PLUSA",
                                          "DG_MINUSA",
                                          "FileOperation.DeleteFolder",
                                          "PassRegister.RegistText",
                                          "OutputLog.Output",
                                          "WendleLogViewer.AddText"};
  std::vector<Row> rows;
  for (const Row& row : Rows())
    for (const std::string& call : calls)
      if (std::string(row.name).rfind(call, 0) == 0) rows.push_back(row);
  return rows;
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
  std::string name;
  for (char c : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(EveryLongTurn, LongTurnEndRunTest, testing::ValuesIn(Rows()), RowName);
INSTANTIATE_TEST_SUITE_P(CallsThatHeldTheEnd, ShippedBoundsEndRunTest,
                         testing::ValuesIn(ShippedBoundsRows()), RowName);

}  // namespace
}  // namespace long_turn_end_run_test
