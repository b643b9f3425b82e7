// zornarun run as a user runs it, headless: a home folder of the test's own, the
// caller's environment without its own home, runtime folder and transcript, and the
// game's message boxes written to a transcript file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "platform/process/spawn_program.h"
#include "tests/sound/sound_fixtures.h"
#include "tests/support/waiting.h"
#include "tools/asm/assembler.h"
#include "tools/process_look.h"
#include "tools/writers/qrd_writer.h"

extern char** environ;

namespace clitest {

// A process of the test (a game, Xvfb, the window manager), ended with SIGTERM and
// reaped when the test ends, whichever way it ends.
struct Child {
  pid_t pid = -1;
  Child() = default;
  explicit Child(pid_t started) : pid(started) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // The exit status once it has ended within `wait` (128 + the signal for a signal);
  // -1 while it runs. `cpu`, when given, takes the processor time it used in all, read
  // before it is reaped: what it did, which a busy machine does not stretch as it
  // stretches the clock.
  int Ended(std::chrono::milliseconds wait, double* cpu = nullptr) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid) {
        if (cpu != nullptr) *cpu = testsupport::ProcessCpuSeconds(pid);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

using tools::CountOf;
using tools::ReadAll;

// Script lines that save "ready.sav": the test's sign that the script runs.
inline constexpr char kSaveReady[] = R"(    S_PUSH "key"
    S_PUSH "ready.sav"
    CALLSYS system.GlobalSave
    POP
)";

// A script's end that idles until the game ends.
inline constexpr char kIdleLoop[] = R"(loop:
    PUSH 1
    CALLSYS system.Sleep
    CALLSYS system.Peek
    JUMP loop
)";

// A game that saves "ready.sav" once its script runs, then idles until it ends.
inline std::string ReadyThenIdle() {
  return std::string(".main main\n.func main void\n") + kSaveReady + kIdleLoop;
}

// Until the game has presented `frames` more frames, each a new frame dump at `dump`
// (written whole under a new name and renamed over it): the game's own time, which a
// busy machine slows with it. False when they do not come.
inline bool AwaitFrames(const std::filesystem::path& dump, int frames) {
  struct stat last {};
  ::stat(dump.c_str(), &last);
  int seen = 0;
  return testsupport::Await([&] {
    struct stat now {};
    if (::stat(dump.c_str(), &now) == 0 &&
        (now.st_ino != last.st_ino || now.st_mtim.tv_nsec != last.st_mtim.tv_nsec ||
         now.st_mtim.tv_sec != last.st_mtim.tv_sec)) {
      last = now;
      ++seen;
    }
    return seen >= frames;
  });
}

inline int64_t Resident(pid_t pid) {
  return tools::ResidentBytes(pid);
}

// Whether the game's main thread, which runs the script, is blocked in a sleep call now
// (clock_nanosleep or nanosleep), as /proc/PID/syscall shows it.
inline bool MainThreadAsleep(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return (in >> number) && (number == SYS_clock_nanosleep || number == SYS_nanosleep);
}

// The game's own time from a start: its processor time, and the time its main thread
// spent asleep in a sleep call (seen at each look, which the caller takes every few
// milliseconds). Neither is stretched by a busy machine, where the clock is: a game
// that waits for a processor, or for its own threads that wait for one, is not slow.
class OwnTime {
 public:
  explicit OwnTime(pid_t pid)
      : pid_(pid), cpu_(testsupport::ProcessCpuSeconds(pid)), lookedAt_(Clock::now()) {}
  double Seconds() {
    const auto now = Clock::now();
    if (MainThreadAsleep(pid_)) asleep_ += std::chrono::duration<double>(now - lookedAt_).count();
    lookedAt_ = now;
    return testsupport::ProcessCpuSeconds(pid_) - cpu_ + asleep_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  pid_t pid_;
  double cpu_;
  Clock::time_point lookedAt_;
  double asleep_ = 0;
};

// The game's "code" sound archives: music 1 of two seconds and, when `withSound`,
// sound 1 of one.
inline bool WriteSoundSet(const std::filesystem::path& folder, bool withSound) {
  std::array<tools::QrdKindWriter, 5> kinds;
  tools::QrdEntry music;
  music.name = "music";
  music.data = soundtest::Wave(soundtest::Format{}, soundtest::Ramp16(88200));
  kinds[4].AddLinkedEntry(0, music);
  if (withSound) {
    tools::QrdEntry sound;
    sound.name = "sound";
    sound.data = soundtest::Wave(soundtest::Format{}, soundtest::Ramp16(44100));
    kinds[1].AddLinkedEntry(0, sound);
  }
  return tools::WriteQrdSet(folder.string(), "code", kinds);
}

// Documents, data, config and the runtime folder, which only its owner may enter.
inline void MakeHome(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  for (const char* sub : {"Documents", "data", "config", "run"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
}

// The caller's environment with `home` for every user folder and `transcript` for
// the message boxes.
inline std::vector<std::string> HeadlessEnvironment(const std::filesystem::path& home,
                                                    const std::filesystem::path& transcript) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZORNA_", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
        entry.rfind("HOME=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  const std::string h = home.string();
  for (const std::string& entry :
       std::vector<std::string>{"ZORNA_HEADLESS=1", "ZORNA_TRANSCRIPT=" + transcript.string(),
                                "HOME=" + h, "XDG_DOCUMENTS_DIR=" + h + "/Documents",
                                "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
                                "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + h + "/run"})
    env.push_back(entry);
  return env;
}

// Every library opened on first use: the outside ones (GTK, libcurl, SPIRV-Cross) and
// our own (the debugger's web server).
inline const std::vector<std::string> kOptionalLibraries = {
    "libgtk-3.so.0", "libcurl.so.4", "libspirv-cross-c-shared.so.0", "libzorna_web.so"};

// Those `names` hidden from the loader: a file of each one's name that is no library,
// in `folder`, first on the search path, makes every attempt to load it fail. The
// environment entry that does so.
inline std::string HideOptionalLibraries(
    const std::filesystem::path& folder,
    const std::vector<std::string>& names = kOptionalLibraries) {
  std::filesystem::create_directories(folder);
  for (const std::string& name : names) std::ofstream(folder / name).flush();
  return "LD_LIBRARY_PATH=" + folder.string();
}

// The source of a game that asks a port where nothing answers for a download and waits
// until the request is over; with `readReport` it then reads the downloader's report.
// Then the end.
inline std::string UnansweredDownload(bool readReport) {
  return std::string(R"(.main main
.library HTTPDownloader
.libfunc Get bool (string)
.libfunc IsRun bool ()
)") + (readReport ? ".libfunc GetReadSize int ()\n" : "") +
         R"(.func main void
    S_PUSH "http://127.0.0.1:9/"
    CALLHLL HTTPDownloader Get
    POP
wait:
    CALLHLL HTTPDownloader IsRun
    IFZ done
    PUSH 1
    CALLSYS system.Sleep
    JUMP wait
done:
)" + (readReport ? "    CALLHLL HTTPDownloader GetReadSize\n    POP\n" : "") +
         R"(    PUSH 0
    CALLSYS system.Exit
    RETURN
)";
}

// `source` assembled into the code image file `image` in this process: a game's code
// is a fixture here, and the assembler's command line has tests of its own. The
// assembler's messages; empty once the file is written.
inline std::string AssembleInto(const std::filesystem::path& image, std::string_view source) {
  std::vector<uint8_t> bytes;
  std::string errors;
  if (!tools::AssembleFile(source, tools::AssembleOptions{}, bytes, errors))
    return errors.empty() ? "the source does not assemble" : errors;
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? "" : "cannot write " + image.string();
}

// `source` assembled into the code image `image` with tables beside its own:
// `messages` one-letter messages (it has none of its own) and, after its functions,
// `functions` more, each a record its load parses, in an image stored unpacked (two
// bytes a message, some forty a function). `options` as for the assembler. The
// assembler's messages; empty once the file is written.
inline std::string AssembleWithTables(const std::filesystem::path& image, std::string_view source,
                                      uint32_t messages, uint32_t functions,
                                      const tools::AssembleOptions& options = {}) {
  tools::CodeImage tables;
  std::string errors;
  if (!tools::Assemble(source, options, tables, errors))
    return errors.empty() ? "the source does not assemble" : errors;
  fileimage::CFileImageMaker text;
  text.WriteInt32(static_cast<int32_t>(messages));
  for (uint32_t k = 0; k < messages; ++k) text.WriteCString("a");
  tables.rawChunks.push_back({"MSG0", std::move(text.bytes)});
  // The source's functions, then ones no code calls, each of its own name.
  fileimage::CFileImageMaker records;
  records.WriteInt32(static_cast<int32_t>(tables.functions.size() + functions));
  const auto record = [&records](const tools::ImageFunction& f) {
    records.WriteInt32(f.address);
    records.WriteCString(f.name);
    for (const int32_t word : {f.scenarioFlag, f.returnType, f.returnStructType, f.argumentCount,
                               static_cast<int32_t>(f.variables.size()), f.crc})
      records.WriteInt32(word);
    for (const tools::ImageVariable& v : f.variables) {
      records.WriteCString(v.name);
      records.WriteInt32(v.type);
      records.WriteInt32(v.structType);
      records.WriteInt32(v.arrayRank);
    }
  };
  for (const tools::ImageFunction& f : tables.functions) record(f);
  tools::ImageFunction unused;
  for (uint32_t k = 0; k < functions; ++k) {
    unused.name = "f" + std::to_string(k);
    record(unused);
  }
  tables.omitted.push_back("FUNC");
  tables.rawChunks.push_back({"FUNC", std::move(records.bytes)});
  tables.header.level = 0;
  std::vector<uint8_t> bytes;
  if (!tools::CCodeImageWriter::Write(tables, bytes)) return "the image does not pack";
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? "" : "cannot write " + image.string();
}

// The bytes `pid` has read so far ("rchar" of its /proc io), -1 when unreadable.
inline int64_t BytesRead(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

// Whether `pid` holds a file named `name` open now.
inline bool HoldsOpen(pid_t pid, const std::string& name) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable && target.filename() == name) return true;
  }
  return false;
}

// `program --headless --game game` on a fresh `home`, its standard streams on
// /dev/null; its exit code, or a failure and -1 when it could not run.
inline int RunHeadless(const char* program, const std::filesystem::path& game,
                       const std::filesystem::path& home, const std::filesystem::path& transcript) {
  MakeHome(home);
  std::filesystem::remove(transcript);
  const pid_t pid = platform::SpawnProgram({program, "--headless", "--game", game.string()},
                                           HeadlessEnvironment(home, transcript));
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "cannot run " << program;
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// `program args…` run in `folder` with the headless environment of `home` (its
// transcript in home/transcript) and `extraEnv`, standard input and output on
// /dev/null and its errors into `err`; its exit code, -1 when it could not run.
inline int SpawnHeadless(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& folder, const std::filesystem::path& home,
                         const std::vector<std::string>& extraEnv, std::string& err) {
  MakeHome(home);
  std::vector<std::string> env = HeadlessEnvironment(home, home / "transcript");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  const std::filesystem::path errPath = home / "err";
  const pid_t pid = platform::SpawnProgram(argStore, env, {.err = errPath}, folder);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  std::ifstream in(errPath);
  std::ostringstream text;
  text << in.rdbuf();
  err = text.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

inline void AppendInt32(std::string& bytes, int32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF));
}

// "WindowSetting.sav", version 4, as the game would have saved it.
inline std::string WindowSettingFile(bool vsync, bool restorePlacement, int32_t clientWidth,
                                     int32_t clientHeight, int32_t windowX = 0, int32_t windowY = 0,
                                     bool fullScreen = false, bool keepDesktop = true) {
  std::string bytes("ZWV", 4);
  AppendInt32(bytes, 4);
  AppendInt32(bytes, keepDesktop ? 1 : 0);
  AppendInt32(bytes, 0);  // linear filter
  AppendInt32(bytes, vsync ? 1 : 0);
  AppendInt32(bytes, restorePlacement ? 1 : 0);
  AppendInt32(bytes, 1);  // minimize on deactivation
  bytes.push_back(1);     // confirm reset
  bytes.push_back(1);     // confirm exit
  AppendInt32(bytes, fullScreen ? 1 : 0);
  AppendInt32(bytes, windowX);
  AppendInt32(bytes, windowY);
  AppendInt32(bytes, clientWidth);
  AppendInt32(bytes, clientHeight);
  return bytes;
}

// The int32 at `at` of a settings file's bytes (0 past its end).
inline int32_t Int32At(const std::string& bytes, size_t at) {
  if (at + 4 > bytes.size()) return 0;
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return static_cast<int32_t>(value);
}

}  // namespace clitest
