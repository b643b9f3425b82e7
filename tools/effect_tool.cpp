// zorna-tool 3de info|save|sim: a ".3de" particle effect as the 3D engine reads it,
// written back, and its particles at a frame.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/engine_error.h"
#include "engine3d/particles/particle_effect.h"
#include "engine3d/particles/particle_simulation.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/tool.h"

namespace tools {

namespace {

namespace fs = std::filesystem;
// Loads one particle effect and then describes its emitters, writes it back as a file, or prints
// its particles at a given frame. Effect3de sorts the command line into Arguments and picks Info,
// Save or Sim, each of which starts with Load. Load sets process-wide engine state, the base
// folder and the main thread, before it creates the effect. An EffectHolder in each action owns
// the effect and releases it on every return path.
constexpr const char* kCommand = "3de";

struct Arguments {
  std::string action;
  std::string file;
  std::string game = ".";
  std::string out;
  // Stays null until --frame is given, so sim can tell a missing frame from a bad one. It points
  // into argv and is parsed only for sim.
  const char* frame = nullptr;
};

// The effect deletes itself through Release.
struct EffectHolder {
  ~EffectHolder() {
    if (effect != nullptr) effect->Release();
  }
  harroengine::CParticleEffect* effect = nullptr;
};

// The effect's name: FILE's folder relative to the game folder, in engine form.
std::string EffectName(const std::string& file, const std::string& game) {
  std::error_code error;
  const fs::path folder = fs::absolute(fs::path(file), error).parent_path().lexically_normal();
  const fs::path relative = folder.lexically_relative(fs::absolute(game, error).lexically_normal());
  std::string name;
  // With FILE g/fx/fire/a.3de and game folder g the parts are fx and fire, giving "fx\fire". A
  // FILE directly in the game folder yields the single part ".", which is skipped, so the name is
  // empty.
  for (const fs::path& part : relative) {
    if (part == ".") continue;
    if (!name.empty()) name += '\\';
    name += platform::Utf8ToSjisLossy(part.string());
  }
  return name;
}

// 0 when loaded; else the failure's exit code, its lines already printed.
int Load(const Arguments& args, EffectHolder& holder) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(args.file, bytes)) return ReadFailure(kCommand, args.file);
  platform::Paths().SetBaseFolder(args.game);
  harroengine::SetEngineMainThread();
  // The result is dropped on purpose: text recorded before this load should not appear among the
  // messages printed after the parse.
  platform::TakeTranscript();
  // The holder takes the effect before parsing, so a failed parse still releases it.
  holder.effect = new harroengine::CParticleEffect(EffectName(args.file, args.game), args.file);
  const bool parsed = harroengine::CParticleEffect::Parse(bytes.data(), holder.effect,
                                                          static_cast<int32_t>(bytes.size()));
  // Printed before the result is tested, so messages from a parse that succeeded are shown too.
  PrintEngineMessages();
  if (!parsed) return Failure(kCommand, args.file, "the effect does not parse");
  return 0;
}

int Info(const Arguments& args) {
  EffectHolder holder;
  if (const int rc = Load(args, holder); rc != 0) return rc;
  int32_t start = 0, end = 0;
  harroengine::CParticleEffect::GetFrameRange(holder.effect, start, end);
  std::printf("emitters: %zu\nframe range: %d %d\n", holder.effect->emitters.size(), start, end);
  for (size_t i = 0; i < holder.effect->emitters.size(); ++i) {
    const harroengine::CEmitter& e = holder.effect->emitters[i];
    // Reuses start and end; the range of the whole effect has already been printed.
    e.GetFrameRange(start, end);
    int32_t textures = 0;
    // Counts up to the first empty slot, so names "a", "b", "", "c" count as 2. The bound is
    // tested first, which keeps the index below kEmitterTextureSlots.
    while (textures < harroengine::kEmitterTextureSlots && !e.GetTextureName(textures).empty())
      ++textures;
    // The name last: it may hold blanks.
    std::printf("emitter %zu kind %d count %d child-frames %d range %d %d textures %d %s\n", i,
                e.kind, e.count, e.childFrames, start, end, textures,
                platform::TerminalText(e.name).c_str());
  }
  return 0;
}

int Save(const Arguments& args) {
  EffectHolder holder;
  if (const int rc = Load(args, holder); rc != 0) return rc;
  std::vector<uint8_t> text;
  // The whole text is built in memory first, so an effect that can't be written leaves OUT
  // untouched.
  if (!harroengine::CParticleEffect::Write(*holder.effect, text))
    return Failure(kCommand, args.file, "a value has no word or is not finite");
  if (!platform::WriteHostFileAtomic(args.out, text.data(), text.size()))
    return WriteFailure(kCommand, args.out);
  return 0;
}

int Sim(const Arguments& args, float frame) {
  EffectHolder holder;
  if (const int rc = Load(args, holder); rc != 0) return rc;
  std::vector<harroengine::ParticleState> states;
  const bool ok = harroengine::SimulateEffect(*holder.effect, frame, states);
  PrintEngineMessages();
  if (!ok) return Failure(kCommand, args.file, "the particles cannot be made or placed");
  // One row per state: emitter, number, active flag, spawn frame, world x y z, size, alpha, frame
  // index. Inactive particles are listed too, with 0 as the flag.
  for (const harroengine::ParticleState& s : states)
    std::printf("%d %d %d %.6f %.6f %.6f %.6f %.6f %.6f %d\n", s.emitter, s.number,
                s.active ? 1 : 0, static_cast<double>(s.spawnFrame), static_cast<double>(s.world.x),
                static_cast<double>(s.world.y), static_cast<double>(s.world.z),
                static_cast<double>(s.size), static_cast<double>(s.alpha), s.frameIndex);
  return 0;
}

// A finite number, as view3d's --frame: "nan" and "inf" read as floats, and a NaN
// frame made NaN particles.
bool ParseFrame(const char* text, float& frame) {
  char* end = nullptr;
  // strtof sets errno on a range error but doesn't reset it, so an old value would make a good
  // number fail.
  errno = 0;
  frame = std::strtof(text, &end);
  // The tests in turn refuse text with no number (""), trailing characters ("12x"), out-of-range
  // values ("1e99") and non-finite ones.
  return end != text && *end == '\0' && errno == 0 && std::isfinite(frame);
}

}  // namespace

int Effect3de(int argc, char** argv) {
  Arguments args;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "--game" || arg == "-o" || arg == "--frame";
    if (takesValue) {
      if (i + 1 >= argc) return UsageError(kCommand, "option '" + arg + "' needs a value");
      // The next argument is taken whatever it looks like, so "--frame -5" passes -5 as the value
      // instead of failing as an unknown option. A repeated option keeps its last value.
      const char* value = argv[++i];
      if (arg == "--game") args.game = value;
      if (arg == "-o") args.out = value;
      if (arg == "--frame") args.frame = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return BadArgument(kCommand, arg);
    } else {
      // Options and operands may be mixed in any order; a lone "-" also lands here.
      operands.push_back(arg);
    }
  }
  if (operands.size() != 2) return UsageError(kCommand);
  args.action = operands[0];
  args.file = operands[1];
  if (args.action == "info") return Info(args);
  if (args.action == "save") {
    if (args.out.empty()) return UsageError(kCommand, "save needs -o OUT");
    return Save(args);
  }
  if (args.action == "sim") {
    float frame = 0.0f;
    if (args.frame == nullptr) return UsageError(kCommand, "sim needs --frame F");
    if (!ParseFrame(args.frame, frame))
      return UsageError(kCommand, "FRAME '" + std::string(args.frame) + "' is not a number");
    return Sim(args, frame);
  }
  return UsageError(kCommand, "unknown action '" + args.action + "'");
}

}  // namespace tools
