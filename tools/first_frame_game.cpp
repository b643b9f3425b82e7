/*
 * Turns a sample game into one that times its own first frames, and reads the times back.
 * WriteFirstFrameGame cuts the sample's source at its main, appends kMain in its place and
 * assembles the result; only then does it make the target folder, copy the sample's files with
 * CopyFolder and write the new code image. The program it makes ends by showing a message box,
 * whose text ReadFirstFrameTimes finds through kMessage.
 */
#include "tools/first_frame_game.h"

#include <cstdlib>
#include <vector>

#include "platform/files/host_files.h"
#include "tools/asm/assembler.h"

namespace tools {
namespace {

// Replaces the sample's main: the sample's first arrangement drawn through the device,
// then its 3D view set up (which steps the models once) and drawn.
constexpr std::string_view kMain =
    R"(; One frame drawn and shown: its milliseconds by the game's clock.
.func TimedFrame int
.local int start
    PUSH_LOCALPAGE
    PUSH local:start
    CALLSYS system.GetTime
    ASSIGN
    POP
    CALLHLL FennoSpriteEngine, Update
    POP
    CALLHLL SystemService, UpdateView
    POP
    CALLSYS system.GetTime
    SH_LOCALREF start
    MINUS
    RETURN

.func main void
.local int frame2d
.local int frame3d
    PUSH_GLOBALPAGE
    PUSH global:view3d
    PUSH -1
    ASSIGN
    POP
    PUSH 1
    CALLHLL FennoSpriteEngine, VIEW_SetMode
    POP
    PUSH 0
    CALLFUNC Scene
    CALLFUNC Texts
    CALLFUNC Card
    PUSH_LOCALPAGE
    PUSH local:frame2d
    CALLFUNC TimedFrame
    ASSIGN
    POP
    CALLFUNC Setup3D
    PUSH_LOCALPAGE
    PUSH local:frame3d
    CALLFUNC TimedFrame
    ASSIGN
    POP
    S_PUSH "first frames ms: 2d "
    SH_LOCALREF frame2d
    I_STRING
    S_ADD
    S_PUSH " 3d "
    S_ADD
    SH_LOCALREF frame3d
    I_STRING
    S_ADD
    CALLSYS system.MsgBox
    S_POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

// Has to match the first S_PUSH text of kMain exactly, as ReadFirstFrameTimes searches the
// transcript for it.
constexpr std::string_view kMessage = "first frames ms: 2d ";

// The sample's files, but for its code image and the file that makes it end by itself.
bool CopyFolder(const std::string& from, const std::string& to, std::string& error) {
  std::vector<std::string> names;
  if (!platform::MakeHostFolder(to) || !platform::ListHostFolder(from, names)) {
    error = "cannot copy " + from + " to " + to;
    return false;
  }
  for (const std::string& name : names) {
    // The skip holds at every depth, since subfolders come through this same function. The caller
    // writes its own code.tvb after the copy.
    if (name == "code.tvb" || name == "AutoEnd") continue;
    platform::HostEntryInfo info;
    // An entry that cannot be examined is passed over, whereas one that cannot be read or written
    // ends the copy.
    if (!platform::StatHost(from + "/" + name, info)) continue;
    if (info.kind == platform::EntryKind::Folder) {
      if (!CopyFolder(from + "/" + name, to + "/" + name, error)) return false;
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!platform::ReadHostFile(from + "/" + name, bytes) ||
        !platform::WriteHostFileAtomic(to + "/" + name, bytes.data(), bytes.size(),
                                       platform::Durability::kUnsynced)) {
      error = "cannot copy " + from + "/" + name;
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteFirstFrameGame(const std::string& sampleSource, const std::string& sampleGame,
                         const std::string& folder, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(sampleSource, bytes)) {
    error = "cannot read " + sampleSource;
    return false;
  }
  std::string source(bytes.begin(), bytes.end());
  // The sample's main is its last function.
  const size_t main = source.rfind("\n.func main void");
  // Setup3D is looked for because kMain calls it by name.
  if (main == std::string::npos || source.find("\n.func Setup3D") == std::string::npos) {
    error = sampleSource + " has no main or no 3D view";
    return false;
  }
  // The offset is that of the newline before ".func", so adding 1 keeps the newline and kMain
  // starts on a line of its own.
  source.resize(main + 1);
  source.append(kMain);
  std::vector<uint8_t> image;
  std::string errors;
  AssembleOptions options;
  options.fileName = sampleSource;
  if (!AssembleFile(source, options, image, errors)) {
    error = errors;
    return false;
  }
  // Makes the parents one by one: "out/a/b" gives "out", then "out/a", and CopyFolder makes the
  // last. Starting at 1 keeps a leading slash from yielding an empty name.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1))
    platform::MakeHostFolder(folder.substr(0, slash));
  if (!CopyFolder(sampleGame, folder, error)) return false;
  if (!platform::WriteHostFileAtomic(folder + "/code.tvb", image.data(), image.size())) {
    error = "cannot write " + folder + "/code.tvb";
    return false;
  }
  return true;
}

bool ReadFirstFrameTimes(std::string_view transcript, int32_t& frame2d, int32_t& frame3d) {
  const size_t at = transcript.find(kMessage);
  if (at == std::string_view::npos) return false;
  // Copied because strtol needs a terminated string, which a string_view does not promise.
  const std::string rest(transcript.substr(at + kMessage.size(), 64));
  char* end = nullptr;
  frame2d = static_cast<int32_t>(std::strtol(rest.c_str(), &end, 10));
  // With "12 3d 34" the first number stops at " 3d ", and four characters on the second one
  // starts.
  if (end == rest.c_str() || std::string_view(end).substr(0, 4) != " 3d ") return false;
  const char* second = end + 4;
  frame3d = static_cast<int32_t>(std::strtol(second, &end, 10));
  return end != second;
}

}  // namespace tools
