#include "platform/shaderc/serve.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fd_io.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ZORNA_SANITIZED_COMPILER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORNA_SANITIZED_COMPILER 1
#endif

#ifdef ZORNA_SANITIZED_COMPILER
// A sanitizer reserves terabytes of address space at start, so the address-space
// limit cannot hold; its own limits stand in. Faults end the process with their
// signal, as without the sanitizer, and nothing is checked at exit.
extern "C" const char* __asan_default_options() {
  return "hard_rss_limit_mb=1024:max_allocation_size_mb=1024:allocator_may_return_null=0:"
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
         "detect_leaks=0:abort_on_error=1";
}
#endif

namespace platform {
namespace {

void SetLimit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  ::setrlimit(resource, &limit);
}

// The next answer may use `seconds` of CPU time beyond what the process used so far;
// past it the kernel ends the process (SIGXCPU), and the game says so.
void LimitCpuFromNow(uint32_t seconds) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
  SetLimit(RLIMIT_CPU, used + seconds, RLIM_INFINITY);
}

uint32_t Option(std::string_view arg, std::string_view name, uint32_t fallback) {
  if (arg.substr(0, name.size()) != name) return fallback;
  const unsigned long value =
      std::strtoul(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
  return value > 0 && value < UINT32_MAX ? static_cast<uint32_t>(value) : fallback;
}

}  // namespace

std::vector<uint8_t> ShaderCompilerRefusal(std::string message, ShaderCompilerStatus status) {
  if (message.empty()) message = "unknown error";
  if (message.size() > kMaxShaderMessageBytes) message.resize(kMaxShaderMessageBytes);
  for (char& c : message)
    if (c == '\0') c = '?';
  return EncodeShaderCompilerAnswer(status, message.data(), message.size());
}

int ServeShaderCompiles(int argc, char** argv, ShaderCompilerAnswerer answer) {
  const ShaderCompilerLimits defaults;
  uint32_t memoryMib = static_cast<uint32_t>(defaults.memoryBytes >> 20);
  uint32_t cpuSeconds = defaults.cpuSeconds;
  uint32_t parent = 0;
  for (int i = 1; i < argc; ++i) {
    memoryMib = Option(argv[i], "--memory-mb=", memoryMib);
    cpuSeconds = Option(argv[i], "--cpu-seconds=", cpuSeconds);
    parent = Option(argv[i], "--parent=", parent);
  }
  // The kernel's signal reaches a stopped compiler too, where the socket's end would
  // wait for it to go on. A game that ended before this line is not our parent now.
  if (parent != 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (static_cast<uint32_t>(::getppid()) != parent) return 0;
  }
  // The game hands over only the socket; whatever else came along is closed.
  ::close_range(3, ~0u, 0);
  ::signal(SIGPIPE, SIG_IGN);
  SetLimit(RLIMIT_CORE, 0, 0);
  SetLimit(RLIMIT_FSIZE, 0, 0);  // it writes no file
#ifndef ZORNA_SANITIZED_COMPILER
  const rlim_t memory = static_cast<rlim_t>(memoryMib) << 20;
  SetLimit(RLIMIT_AS, memory, memory);
#endif
  for (;;) {
    uint8_t header[kShaderRequestHeaderBytes];
    ShaderCompilerRequest request;
    uint32_t lengths[kShaderRequestFields];
    if (!detail::ReadAllFd(0, header, sizeof(header))) return 0;  // the game is done with us
    if (!DecodeShaderCompilerRequestHeader(header, request, lengths)) return 2;
    for (size_t i = 0; i < kShaderRequestFields; ++i) {
      request.fields[i].resize(lengths[i]);
      if (!detail::ReadAllFd(0, request.fields[i].data(), lengths[i])) return 2;
    }
    if (!detail::WriteAllFd(1, &kShaderRequestTaken, 1)) return 0;
    LimitCpuFromNow(cpuSeconds);
    const std::vector<uint8_t> frame = answer(request);
    if (!detail::WriteAllFd(1, frame.data(), frame.size())) return 0;
    if (frame.size() >= 8 &&
        frame[4] == static_cast<uint8_t>(ShaderCompilerStatus::kRefusedAndEnding))
      return 0;
  }
}

}  // namespace platform
