// The game's side of the shader compiler: compiles go to a compiler process over its
// socket, within the limits of shader_compiler_process.h.
#include "platform/shader/shader_compiler_process.h"

#include <dirent.h>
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
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/debug_output.h"
#include "platform/end_joins.h"
#include "platform/end_signal.h"
#include "platform/files/host_files.h"
#include "platform/process/lazy_library.h"
#include "platform/process/proc_stat.h"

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
      g_limitsOverride.cpuSeconds = g_limitsOverride.sleepSeconds =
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

// Signals a compile cannot send itself: someone ended the compiler (a kill, the OOM
// killer, a logout), whatever it was given.
bool FromOutside(int status) {
  if (!WIFSIGNALED(status)) return false;
  const int signal = WTERMSIG(status);
  return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP ||
         signal == SIGQUIT;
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

// Compilers are started from a thread that lasts as long as the process: the kernel
// sends a compiler its parent-death signal when the thread that started it ends, not
// only the process, and a thread that compiles may end long before the game does.
class Starter {
 public:
  // This process's starter; a process forked from ours makes its own, as the thread
  // stayed behind.
  static Starter& Ours() {
    static std::atomic<Starter*> current{nullptr};
    Starter* starter = current.load();
    while (starter == nullptr || starter->owner_ != ::getpid()) {
      auto* made = new Starter();
      made->before_ = starter;
      if (current.compare_exchange_strong(starter, made)) {
        made->Begin();
        return *made;
      }
      delete made;
    }
    return *starter;
  }

  // `job` run on the thread, or on the caller's when no thread could be made.
  int Run(const std::function<int()>& job) {
    if (!running_) return job();
    std::lock_guard<std::mutex> one(callers_);
    std::unique_lock<std::mutex> guard(lock_);
    job_ = &job;
    done_ = false;
    wake_.notify_one();
    finished_.wait(guard, [this] { return done_; });
    job_ = nullptr;
    return result_;
  }

 private:
  Starter() : owner_(::getpid()) {}

  void Begin() {
    // No signal of the game's lands on this thread.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      std::thread([this] { Loop(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
      // Too many threads: compilers then end with the thread that started them, and
      // the next compile starts another.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void Loop() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return job_ != nullptr && !done_; });
      result_ = (*job_)();
      done_ = true;
      finished_.notify_all();
    }
  }

  const pid_t owner_;
  Starter* before_ = nullptr;  // the parent's, which a fork copied: kept, never used
  bool running_ = false;
  std::mutex callers_;
  std::mutex lock_;
  std::condition_variable wake_, finished_;
  const std::function<int()>* job_ = nullptr;
  bool done_ = false;
  int result_ = 0;
};

// How an exchange that gave no answer ended.
struct Failure {
  std::string why;
  bool taken = false;     // the compiler had read the request
  bool outside = false;   // it was ended from outside
  bool compiler = false;  // the compiler's failure, which the same text may pass later
};

// What a process does, from its threads' states (the compiler compiles on a thread of
// its own while its first one waits for it): 'R' when one of them runs or waits for a
// processor; else 't' or 'T' when one is held or stopped; else 'S', all waiting (asleep
// or in the kernel); 0 when /proc does not say.
char ProcessState(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return 0;
  char state = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    // 'R' running or waiting for a processor, 'S' asleep, 'D' waiting in the kernel,
    // 'T' stopped, 't' held by a debugger; 0 when it cannot be read.
    ProcStat stat;
    const char thread = ReadProcStat(tasks + "/" + entry->d_name + "/stat", stat) ? stat.state : 0;
    if (thread == 'R') {
      state = 'R';
      break;
    }
    if (thread == 't' || (thread == 'T' && state != 't')) {
      state = thread;
    } else if ((thread == 'S' || thread == 'D') && state == 0) {
      state = 'S';
    }
  }
  ::closedir(folder);
  return state;
}

// One compiler process and its socket. Whatever goes wrong in an exchange ends the
// process; the caller drops it and starts another for the next compile.
class CompilerProcess {
 public:
  CompilerProcess() = default;
  CompilerProcess(const CompilerProcess&) = delete;
  CompilerProcess& operator=(const CompilerProcess&) = delete;
  ~CompilerProcess() {
    if (Ours()) {
      End();
    } else if (socket_ >= 0) {
      ::close(socket_);  // the copy a fork made; the compiler is the other process's
    }
  }

  // A process forked from ours inherits the compilers but is not their parent: it
  // starts its own, or the two would talk over one socket.
  bool Ours() const { return owner_ == ::getpid(); }

  bool Start(std::string program, const ShaderCompilerLimits& limits, std::string& why) {
    limits_ = limits;
    if (program.empty() || !IsProgram(program)) {
      why = std::string("the shader compiler is not installed (") + kShaderCompilerProgram + ")";
      return false;
    }
    // It starts in the root folder.
    if (program[0] != '/') program = HostCurrentFolder() + "/" + program;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      why = std::string("the shader compiler cannot start: ") + std::strerror(errno);
      return false;
    }
    std::vector<std::string> args = {program, "--serve",
                                     "--memory-mb=" + std::to_string(limits.memoryBytes >> 20),
                                     "--cpu-seconds=" + std::to_string(limits.cpuSeconds),
                                     "--parent=" + std::to_string(::getpid())};
    // A clean environment: only where the libraries it loads are found, and none of
    // that from the current folder (the game's), nor does it start there.
    std::vector<std::string> env;
    if (const char* path = std::getenv("LD_LIBRARY_PATH"); path != nullptr) {
      const std::string absolute = AbsoluteLibrarySearchPath(path);
      if (!absolute.empty()) env.push_back("LD_LIBRARY_PATH=" + absolute);
    }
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
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    // Every signal at its default and none blocked, whatever the starting thread has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = Starter::Ours().Run([&] {
      return ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    });
    posix_spawnattr_destroy(&attributes);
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

  // Sends `request` and reads its answer, within the game's limits. False with what
  // happened in `failure`; the process is gone then.
  bool Exchange(const std::vector<uint8_t>& request, ShaderCompilerStatus& status,
                std::vector<uint8_t>& payload, Failure& failure) {
    // The game's own limits are taken for each compile; the compiler's (memory, CPU)
    // were given to it at its start.
    const ShaderCompilerLimits now = Limits();
    limits_.sleepSeconds = now.sleepSeconds;
    limits_.answerBytes = now.answerBytes;
    waited_ = stoppedFor_ = Clock::duration::zero();
    lastLook_ = Clock::now();
    failure = Failure{};
    failure_ = &failure;
    uint8_t taken = 0;
    uint8_t header[kShaderAnswerHeaderBytes];
    uint32_t length = 0;
    if (!Send(request.data(), request.size()) || !Receive(&taken, 1)) return false;
    failure.taken = true;
    if (taken != kShaderRequestTaken) {
      End();
      failure.why = "the shader compiler answered garbage";
      return false;
    }
    if (!Receive(header, sizeof(header))) return false;
    if (!DecodeShaderCompilerAnswerHeader(header, limits_.answerBytes, status, length,
                                          failure.why)) {
      End();
      return false;
    }
    payload.resize(length);
    if (!Receive(payload.data(), payload.size())) return false;
    if (status == ShaderCompilerStatus::kRefusedAndEnding) End();
    return true;
  }

  bool Running() const { return pid_ > 0; }

  // Whether an idle compiler can take a request: one that ended, was stopped or says
  // anything unasked is ended and reaped.
  bool StillWell() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (waited < 0 || (waited == pid_ && !WIFSTOPPED(status))) {
      pid_ = -1;
      Close();
      return false;
    }
    pollfd p{socket_, POLLIN, 0};
    if (waited != 0 || ::poll(&p, 1, 0) != 0) {
      End();
      return false;
    }
    return true;
  }

 private:
  enum class Wait { kReady, kTimedOut, kStopped, kEnding };

  // Waits for the socket in short steps, so that an end signal is seen at once. What
  // the socket holds is taken before any limit is looked at: an answer that came
  // while the game itself was stopped is an answer.
  Wait WaitFor(short events) {
    for (;;) {
      if (Ending()) return Wait::kEnding;
      pollfd p{socket_, events, 0};
      const int n = ::poll(&p, 1, kLookMs);
      if (n > 0) return Wait::kReady;
      if (n < 0 && errno != EINTR) return Wait::kReady;  // the next call says what is wrong
      if (const Wait w = Look(); w != Wait::kReady) return w;
    }
  }

  // The compile's time is the compiler's own, not the clock's: what it runs is bounded
  // by its CPU limit, so the game counts the time it waits (a hang: asleep, or stuck
  // in the kernel). A wait for a processor on a busy machine counts for nothing, nor
  // does a stop of the game, as no step counts for more than kLongestStep; a compiler
  // that stays stopped fails.
  Wait Look() {
    const Clock::time_point now = Clock::now();
    const Clock::duration step = std::min<Clock::duration>(now - lastLook_, kLongestStep);
    lastLook_ = now;
    switch (ProcessState(pid_)) {
      case 'R':
        stoppedFor_ = Clock::duration::zero();
        break;
      case 'T':
        stoppedFor_ += step;
        break;
      case 't':  // held by a debugger, whose user decides
        break;
      default:  // asleep, or a state /proc does not give: the clock's time
        stoppedFor_ = Clock::duration::zero();
        waited_ += step;
        break;
    }
    if (stoppedFor_ >= kStoppedLimit) return Wait::kStopped;
    if (waited_ >= std::chrono::seconds(limits_.sleepSeconds)) return Wait::kTimedOut;
    return Wait::kReady;
  }

  bool Failed(Wait wait) {
    End();
    failure_->compiler = true;
    switch (wait) {
      case Wait::kEnding:
        failure_->why = "the game is ending";
        break;
      case Wait::kStopped:
        failure_->why = "the shader compiler was stopped";
        break;
      default:
        failure_->why =
            "the shader compiler took longer than " + std::to_string(limits_.sleepSeconds) + " s";
        break;
    }
    return false;
  }

  bool Send(const uint8_t* data, size_t size) {
    while (size > 0) {
      if (const Wait w = WaitFor(POLLOUT); w != Wait::kReady) return Failed(w);
      const ssize_t n = ::send(socket_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return Lost();
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Receive(uint8_t* data, size_t size) {
    while (size > 0) {
      if (const Wait w = WaitFor(POLLIN); w != Wait::kReady) return Failed(w);
      const ssize_t n = ::recv(socket_, data, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return Lost();
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // The socket closed under us: the compiler ended, or is ending.
  bool Lost() {
    for (int i = 0; i < 40; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        Close();
        failure_->why = Stopped(status, limits_);
        failure_->outside = failure_->compiler = FromOutside(status);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    End();
    failure_->why = "the shader compiler closed its connection";
    return false;
  }

  // Kills the process (when it still runs) and reaps it.
  void End() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap();
      pid_ = -1;
    }
    Close();
  }

  // A killed compiler stuck in the kernel (on a stalled file) goes only once it comes
  // out. The game's end waits for it no longer than the end's bound (once the end has
  // started, what is left of it): then the system takes it, with the game.
  void Reap() {
    if (!Ending() && !EndStarted()) {
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    const int32_t waitMs = EndStarted() ? EndWaitMs() : EndJoinLimitMs();
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
    do {
      if (!JoinHeldForTest(HeldJoin::kCompilerReap) && ::waitpid(pid_, nullptr, WNOHANG) != 0)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < until);
    DebugOutput("the shader compiler did not go when killed: the end leaves it to the system");
  }

  void Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

  pid_t pid_ = -1;
  pid_t owner_ = -1;
  int socket_ = -1;
  static constexpr int kLookMs = 50;
  static constexpr Clock::duration kLongestStep = std::chrono::milliseconds(250);
  static constexpr Clock::duration kStoppedLimit = std::chrono::seconds(1);

  ShaderCompilerLimits limits_;
  // The exchange's time that counts toward the limit, the time the compiler has been
  // stopped, and when the compiler was last looked at.
  Clock::duration waited_{};
  Clock::duration stoppedFor_{};
  Clock::time_point lastLook_;
  Failure* failure_ = nullptr;  // the exchange's
};

// Compilers not in use; a caller takes one or starts one, and gives it back when it
// is still well. Most runs compile on one thread and so keep one compiler.
std::mutex g_idleLock;
std::vector<std::unique_ptr<CompilerProcess>>& Idle() {
  static auto* idle = new std::vector<std::unique_ptr<CompilerProcess>>();
  return *idle;
}

// An idle compiler that is still well, or null. The others are reaped outside the
// lock.
std::unique_ptr<CompilerProcess> TakeIdle() {
  for (;;) {
    std::unique_ptr<CompilerProcess> compiler;
    {
      std::lock_guard<std::mutex> guard(g_idleLock);
      std::erase_if(Idle(), [](const auto& idle) { return !idle->Ours(); });
      if (Idle().empty()) return nullptr;
      compiler = std::move(Idle().back());
      Idle().pop_back();
    }
    if (compiler->StillWell()) return compiler;
  }
}

// One exchange with a compiler: false with `failure` when no answer came. A request
// that no compiler took goes to a new one; one whose compiler was ended from outside
// while it worked is tried once more.
bool Ask(const ShaderCompilerRequest& request, ShaderCompilerStatus& status,
         std::vector<uint8_t>& payload, Failure& failure) {
  const std::vector<uint8_t> frame = EncodeShaderCompilerRequest(request);
  for (int retries = 1;;) {
    std::unique_ptr<CompilerProcess> compiler = TakeIdle();
    const bool fresh = compiler == nullptr;
    if (fresh) {
      if (Ending()) {
        failure = Failure{"the game is ending"};
        failure.compiler = true;
        return false;
      }
      failure = Failure{};
      compiler = std::make_unique<CompilerProcess>();
      // A compiler that is not there or cannot start fails the compile as its own.
      if (!compiler->Start(ShaderCompilerProgramPath(), Limits(), failure.why)) {
        failure.compiler = true;
        return false;
      }
    }
    if (compiler->Exchange(frame, status, payload, failure)) {
      if (compiler->Running()) {
        std::lock_guard<std::mutex> guard(g_idleLock);
        Idle().push_back(std::move(compiler));
      }
      return true;
    }
    if (Ending()) return false;
    // An idle compiler that ended before it read the request failed nothing.
    if (!fresh && !failure.taken) continue;
    if (!failure.outside || retries-- == 0) return false;
  }
}

// A field as the compiler takes it: a source past its bound is cut one byte past it,
// so that the compiler still refuses it with its own message.
std::string Field(std::string_view text, size_t bound) {
  return std::string(text.substr(0, bound));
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

namespace {

bool CompileInCompiler(std::string_view source, std::span<const uint32_t> fileStarts,
                       std::string_view entryPoint, std::string_view profile, CompiledShader& out,
                       std::string* error, ShaderCompileFailure* kind) {
  out = CompiledShader{};
  if (kind != nullptr) *kind = ShaderCompileFailure::kSource;
  ShaderCompilerRequest request;
  request.kind = ShaderCompilerRequestKind::kCompile;
  request.flags = g_legaliseAlways ? kShaderRequestLegaliseAlways : 0;
  request.fields[0] = Field(source, kMaxShaderSourceBytes + 1);
  request.fields[1] = Field(entryPoint, kMaxShaderRequestFieldBytes);
  request.fields[2] = Field(profile, kMaxShaderRequestFieldBytes);
  request.fields[3] = Field(EncodeShaderFileStarts(fileStarts), kMaxShaderRequestFieldBytes);
  const ShaderStage stage =
      profile.substr(0, 2) == "vs" ? ShaderStage::kVertex : ShaderStage::kPixel;
  ShaderCompilerStatus status = ShaderCompilerStatus::kRefused;
  std::vector<uint8_t> payload;
  Failure failure;
  bool garbage = false;
  const bool answered = Ask(request, status, payload, failure);
  if (answered && DecodeShaderCompileAnswer(status, payload, stage, out, failure.why, garbage))
    return true;
  // A compiler that answers garbage is not asked again.
  if (garbage) {
    std::lock_guard<std::mutex> guard(g_idleLock);
    Idle().clear();
  }
  if (kind != nullptr && failure.compiler) *kind = ShaderCompileFailure::kCompiler;
  if (error != nullptr) {
    // The caller tells it: only it knows whose lines the messages name.
    *error = failure.why;
  } else if (!Ending()) {
    // A compile cut short by the end failed nothing worth a word.
    DebugOutput("shader compile failed (" + std::string(profile) + " " + std::string(entryPoint) +
                "): " + failure.why);
  }
  return false;
}

}  // namespace

bool CompileShader(std::string_view source, std::span<const uint32_t> fileStarts,
                   std::string_view entryPoint, std::string_view profile, CompiledShader& out,
                   std::string* error) {
  return CompileInCompiler(source, fileStarts, entryPoint, profile, out, error, nullptr);
}

bool CompileShader(std::string_view source, std::span<const uint32_t> fileStarts,
                   std::string_view entryPoint, std::string_view profile,
                   std::vector<uint8_t>& code, std::string* error, ShaderCompileFailure* failure) {
  CompiledShader shader;
  if (!CompileInCompiler(source, fileStarts, entryPoint, profile, shader, error, failure))
    return false;
  code = WriteShaderContainer(shader);
  return true;
}

bool ValidateGlslProgram(const std::string& vertex, const std::string& fragment, std::string* log) {
  ShaderCompilerRequest request;
  request.kind = ShaderCompilerRequestKind::kValidateGlsl;
  request.fields[0] = Field(vertex, kMaxShaderRequestFieldBytes);
  request.fields[1] = Field(fragment, kMaxShaderRequestFieldBytes);
  ShaderCompilerStatus status = ShaderCompilerStatus::kRefused;
  std::vector<uint8_t> payload;
  Failure failure;
  if (!Ask(request, status, payload, failure)) {
    if (log != nullptr) *log += failure.why;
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
