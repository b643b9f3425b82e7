// The game's side of the shader compiler: compiles go to a compiler process over its
// socket, within the limits of shader_compiler_process.h.
#include "platform/shader_compiler_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/debug_output.h"
#include "platform/end_signal.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_legaliseAlways{false};
std::atomic<uint64_t> g_started{0};

#ifdef ZORNA_TEST_HOOKS
std::mutex g_hookLock;
std::string g_programOverride;
bool g_limitsOverridden = false;
ShaderCompilerLimits g_limitsOverride;

// A game started by a test takes the tests' fake compiler from its environment.
void ReadEnvironmentHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const char* program = std::getenv("ZORNA_TEST_SHADER_COMPILER"); program != nullptr)
      g_programOverride = program;
    if (const char* seconds = std::getenv("ZORNA_TEST_SHADER_COMPILE_SECONDS");
        seconds != nullptr && std::atoi(seconds) > 0) {
      g_limitsOverridden = true;
      g_limitsOverride.cpuSeconds = g_limitsOverride.wallSeconds =
          static_cast<uint32_t>(std::atoi(seconds));
    }
  });
}
#endif

ShaderCompilerLimits Limits() {
#ifdef ZORNA_TEST_HOOKS
  ReadEnvironmentHooks();
  std::lock_guard<std::mutex> guard(g_hookLock);
  if (g_limitsOverridden) return g_limitsOverride;
#endif
  return {};
}

bool IsProgram(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

// What ended a compiler that stopped of itself, from its wait status.
std::string Stopped(int status, const ShaderCompilerLimits& limits) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
    return "the shader compiler used more than " + std::to_string(limits.cpuSeconds) +
           " s of CPU time";
  if (WIFSIGNALED(status))
    return "the shader compiler stopped (signal " + std::to_string(WTERMSIG(status)) + ")";
  return "the shader compiler stopped (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

// One compiler process and its socket. Whatever goes wrong in an exchange ends the
// process; the caller drops it and starts another for the next compile.
class CompilerProcess {
 public:
  CompilerProcess() = default;
  CompilerProcess(const CompilerProcess&) = delete;
  CompilerProcess& operator=(const CompilerProcess&) = delete;
  ~CompilerProcess() {
    // Its socket's end is the compiler's sign to end; a compile still running ends
    // within its CPU limit.
    if (socket_ >= 0) ::close(socket_);
    if (pid_ > 0 && Ours()) ::waitpid(pid_, nullptr, WNOHANG);
  }

  // A process forked from ours inherits the compilers but is not their parent: it
  // starts its own, or the two would talk over one socket.
  bool Ours() const { return owner_ == ::getpid(); }

  bool Start(const std::string& program, const ShaderCompilerLimits& limits, std::string& why) {
    limits_ = limits;
    if (program.empty() || !IsProgram(program)) {
      why = std::string("the shader compiler is not installed (") + kShaderCompilerProgram + ")";
      return false;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      why = std::string("the shader compiler cannot start: ") + std::strerror(errno);
      return false;
    }
    std::vector<std::string> args = {program, "--serve",
                                     "--memory-mb=" + std::to_string(limits.memoryBytes >> 20),
                                     "--cpu-seconds=" + std::to_string(limits.cpuSeconds)};
    // A clean environment: only where the libraries it loads are found.
    std::vector<std::string> env;
    if (const char* path = std::getenv("LD_LIBRARY_PATH"); path != nullptr)
      env.push_back(std::string("LD_LIBRARY_PATH=") + path);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
      ::close(ends[0]);
      why = std::string("the shader compiler cannot start: ") + std::strerror(failed);
      return false;
    }
    ++g_started;
    owner_ = ::getpid();
    pid_ = pid;
    socket_ = ends[0];
    return true;
  }

  // Sends `request` and reads its answer, within the wall limit. False with what
  // happened in `why`; the process is gone then.
  bool Exchange(const std::vector<uint8_t>& request, ShaderCompilerStatus& status,
                std::vector<uint8_t>& payload, std::string& why) {
    // The game's own limits are taken for each compile; the compiler's (memory, CPU)
    // were given to it at its start.
    const ShaderCompilerLimits now = Limits();
    limits_.wallSeconds = now.wallSeconds;
    limits_.answerBytes = now.answerBytes;
    deadline_ = Clock::now() + std::chrono::seconds(limits_.wallSeconds);
    uint8_t header[kShaderAnswerHeaderBytes];
    uint32_t length = 0;
    if (!Send(request.data(), request.size(), why) || !Receive(header, sizeof(header), why))
      return false;
    if (!DecodeShaderCompilerAnswerHeader(header, limits_.answerBytes, status, length, why)) {
      End();
      return false;
    }
    payload.resize(length);
    if (!Receive(payload.data(), payload.size(), why)) return false;
    if (status == ShaderCompilerStatus::kRefusedAndEnding) End();
    return true;
  }

  bool Running() const { return pid_ > 0; }

 private:
  enum class Wait { kReady, kTimedOut, kEnding };

  // Waits for the socket in short steps, so that an end signal is seen at once.
  Wait WaitFor(short events) {
    for (;;) {
      if (Ending()) return Wait::kEnding;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return Wait::kTimedOut;
      pollfd p{socket_, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
      if (n > 0) return Wait::kReady;
      if (n < 0 && errno != EINTR) return Wait::kReady;  // the next call says what is wrong
    }
  }

  bool Failed(Wait wait, std::string& why) {
    End();
    why = wait == Wait::kEnding ? std::string("the game is ending")
                                : "the shader compiler took longer than " +
                                      std::to_string(limits_.wallSeconds) + " s";
    return false;
  }

  bool Send(const uint8_t* data, size_t size, std::string& why) {
    while (size > 0) {
      if (const Wait w = WaitFor(POLLOUT); w != Wait::kReady) return Failed(w, why);
      const ssize_t n = ::send(socket_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return Lost(why);
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Receive(uint8_t* data, size_t size, std::string& why) {
    while (size > 0) {
      if (const Wait w = WaitFor(POLLIN); w != Wait::kReady) return Failed(w, why);
      const ssize_t n = ::recv(socket_, data, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return Lost(why);
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // The socket closed under us: the compiler ended, or is ending.
  bool Lost(std::string& why) {
    for (int i = 0; i < 40; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        Close();
        why = Stopped(status, limits_);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    End();
    why = "the shader compiler closed its connection";
    return false;
  }

  // Kills the process (when it still runs) and reaps it.
  void End() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    Close();
  }

  void Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

  pid_t pid_ = -1;
  pid_t owner_ = -1;
  int socket_ = -1;
  ShaderCompilerLimits limits_;
  Clock::time_point deadline_;
};

// Compilers not in use; a caller takes one or starts one, and gives it back when it
// is still well. Most runs compile on one thread and so keep one compiler.
std::mutex g_idleLock;
std::vector<std::unique_ptr<CompilerProcess>>& Idle() {
  static auto* idle = new std::vector<std::unique_ptr<CompilerProcess>>();
  return *idle;
}

// One exchange with a compiler: false with `why` when no answer came.
bool Ask(const ShaderCompilerRequest& request, ShaderCompilerStatus& status,
         std::vector<uint8_t>& payload, std::string& why) {
  std::unique_ptr<CompilerProcess> compiler;
  {
    std::lock_guard<std::mutex> guard(g_idleLock);
    std::erase_if(Idle(), [](const auto& idle) { return !idle->Ours(); });
    if (!Idle().empty()) {
      compiler = std::move(Idle().back());
      Idle().pop_back();
    }
  }
  if (compiler == nullptr) {
    if (Ending()) {
      why = "the game is ending";
      return false;
    }
    compiler = std::make_unique<CompilerProcess>();
    if (!compiler->Start(ShaderCompilerProgramPath(), Limits(), why)) return false;
  }
  const bool answered =
      compiler->Exchange(EncodeShaderCompilerRequest(request), status, payload, why);
  if (answered && compiler->Running()) {
    std::lock_guard<std::mutex> guard(g_idleLock);
    Idle().push_back(std::move(compiler));
  }
  return answered;
}

// A field as the compiler takes it: a source past its bound is cut one byte past it,
// so that the compiler still refuses it with its own message.
std::string Field(std::string_view text, size_t bound) {
  return std::string(text.substr(0, bound));
}

void ReportFailure(std::string_view profile, std::string_view entryPoint,
                   const std::string& message) {
  DebugOutput("shader compile failed (" + std::string(profile) + " " + std::string(entryPoint) +
              "): " + message);
}

}  // namespace

std::string ShaderCompilerProgramPath() {
#ifdef ZORNA_TEST_HOOKS
  ReadEnvironmentHooks();
  {
    std::lock_guard<std::mutex> guard(g_hookLock);
    if (!g_programOverride.empty()) return g_programOverride;
  }
#endif
  static const std::string path = [] {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) {
      std::string beside(self, static_cast<size_t>(n));
      beside.resize(beside.rfind('/') + 1);
      beside += kShaderCompilerProgram;
      if (IsProgram(beside)) return beside;
    }
    const std::string built = std::string(ZORNA_PROGRAM_FOLDER) + "/" + kShaderCompilerProgram;
    return IsProgram(built) ? built : std::string();
  }();
  return path;
}

bool CompileShader(std::string_view source, std::string_view entryPoint, std::string_view profile,
                   CompiledShader& out, std::string* error) {
  out = CompiledShader{};
  ShaderCompilerRequest request;
  request.kind = ShaderCompilerRequestKind::kCompile;
  request.flags = g_legaliseAlways ? kShaderRequestLegaliseAlways : 0;
  request.fields[0] = Field(source, kMaxShaderSourceBytes + 1);
  request.fields[1] = Field(entryPoint, kMaxShaderRequestFieldBytes);
  request.fields[2] = Field(profile, kMaxShaderRequestFieldBytes);
  const ShaderStage stage =
      profile.substr(0, 2) == "vs" ? ShaderStage::kVertex : ShaderStage::kPixel;
  ShaderCompilerStatus status = ShaderCompilerStatus::kRefused;
  std::vector<uint8_t> payload;
  std::string message;
  bool garbage = false;
  const bool answered = Ask(request, status, payload, message);
  if (answered && DecodeShaderCompileAnswer(status, payload, stage, out, message, garbage))
    return true;
  // A compiler that answers garbage is not asked again.
  if (garbage) {
    std::lock_guard<std::mutex> guard(g_idleLock);
    Idle().clear();
  }
  // What the source is refused for is its caller's to tell: only it knows whose lines
  // the messages name. What happened to the compiler is told here.
  if (!answered || garbage || status != ShaderCompilerStatus::kRefused || error == nullptr)
    ReportFailure(profile, entryPoint, message);
  if (error != nullptr) *error = message;
  return false;
}

bool ValidateGlslProgram(const std::string& vertex, const std::string& fragment, std::string* log) {
  ShaderCompilerRequest request;
  request.kind = ShaderCompilerRequestKind::kValidateGlsl;
  request.fields[0] = Field(vertex, kMaxShaderRequestFieldBytes);
  request.fields[1] = Field(fragment, kMaxShaderRequestFieldBytes);
  ShaderCompilerStatus status = ShaderCompilerStatus::kRefused;
  std::vector<uint8_t> payload;
  std::string message;
  if (!Ask(request, status, payload, message)) {
    if (log != nullptr) *log += message;
    return false;
  }
  if (status == ShaderCompilerStatus::kDone) return true;
  if (log != nullptr) log->append(payload.begin(), payload.end());
  return false;
}

#ifdef ZORNA_TEST_HOOKS
void SetShaderLegalisingAlwaysForTesting(bool always) {
  g_legaliseAlways = always;
}

void SetShaderCompilerForTesting(const std::string& program, const ShaderCompilerLimits& limits) {
  ReadEnvironmentHooks();
  bool restart = false;
  {
    std::lock_guard<std::mutex> guard(g_hookLock);
    const ShaderCompilerLimits before =
        g_limitsOverridden ? g_limitsOverride : ShaderCompilerLimits{};
    // A running compiler keeps its own limits: it is dropped when they change, or its
    // program does. The game's limits count from the next compile.
    restart = program != g_programOverride || limits.memoryBytes != before.memoryBytes ||
              limits.cpuSeconds != before.cpuSeconds;
    g_programOverride = program;
    g_limitsOverridden = true;
    g_limitsOverride = limits;
  }
  if (!restart) return;
  std::lock_guard<std::mutex> guard(g_idleLock);
  Idle().clear();
}

uint64_t ShaderCompilersStartedForTesting() {
  return g_started;
}
#endif

}  // namespace platform
