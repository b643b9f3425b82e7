// A shader compiler that goes wrong on request, served through the real compiler's
// loop and limits: a marker in the source picks what it does; any other request gets
// the real compiler's answer. Asleep, it is named "fake-sleeping", spinning
// "fake-spinning" and running its CPU time "fake-busy", so that a test can tell what
// it does.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/shaderc/serve.h"

namespace {

using platform::CompiledShader;
using platform::EncodeShaderCompilerAnswer;
using platform::ShaderCompilerRequest;
using platform::ShaderCompilerStatus;

std::vector<uint8_t> Container(platform::ShaderStage stage) {
  CompiledShader shader;
  shader.stage = stage;
  shader.glsl = "void main() {}\n";
  return platform::WriteShaderContainer(shader);
}

std::vector<uint8_t> Done(const std::vector<uint8_t>& payload) {
  return EncodeShaderCompilerAnswer(ShaderCompilerStatus::kDone, payload.data(), payload.size());
}

// The text after `marker` up to the end of its line; empty without the marker.
std::string After(const std::string& source, const std::string& marker) {
  const size_t at = source.find(marker);
  if (at == std::string::npos) return {};
  const size_t from = at + marker.size();
  return source.substr(from, source.find('\n', from) - from);
}

// Half of the real answer, then the end a kill from outside gives.
[[noreturn]] void KilledMidAnswer(const ShaderCompilerRequest& request) {
  const std::vector<uint8_t> frame = platform::AnswerShaderCompilerRequest(request);
  (void)!::write(1, frame.data(), frame.size() / 2);
  ::raise(SIGKILL);
  ::_exit(1);
}

std::vector<uint8_t> Answer(const ShaderCompilerRequest& request) {
  const std::string& source = request.fields[0];
  const auto has = [&](const char* marker) { return source.find(marker) != std::string::npos; };
  // FAKE_KILLED_ONCE:PATH is killed by the compile that makes the file PATH;
  // FAKE_KILLED_WHILE:PATH by every compile while PATH exists.
  if (const std::string once = After(source, "FAKE_KILLED_ONCE:"); !once.empty()) {
    const int made = ::open(once.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made >= 0) KilledMidAnswer(request);
  }
  if (const std::string flag = After(source, "FAKE_KILLED_WHILE:");
      !flag.empty() && ::access(flag.c_str(), F_OK) == 0)
    KilledMidAnswer(request);
  const platform::ShaderStage stage = request.fields[2].rfind("vs", 0) == 0
                                          ? platform::ShaderStage::kVertex
                                          : platform::ShaderStage::kPixel;
  // FAKE_ASLEEP_WHILE:PATH sleeps as long as PATH exists; FAKE_RUNNABLE_UNTIL:PATH stays
  // runnable until PATH exists, yielding to whatever else wants the processor. Each
  // then answers as the real compiler.
  if (const std::string flag = After(source, "FAKE_ASLEEP_WHILE:"); !flag.empty()) {
    ::prctl(PR_SET_NAME, "fake-sleeping");
    while (::access(flag.c_str(), F_OK) == 0) ::usleep(10000);
  }
  if (has("FAKE_SLEEP")) {
    ::prctl(PR_SET_NAME, "fake-sleeping");
    for (;;) ::pause();
  }
  if (const std::string flag = After(source, "FAKE_RUNNABLE_UNTIL:"); !flag.empty()) {
    ::prctl(PR_SET_NAME, "fake-spinning");
    while (::access(flag.c_str(), F_OK) != 0) ::sched_yield();
  }
  // FAKE_CPU_MS:N runs until it has used N ms of CPU time, then answers.
  if (const std::string ms = After(source, "FAKE_CPU_MS:"); !ms.empty()) {
    ::prctl(PR_SET_NAME, "fake-busy");
    const auto used = [] {
      timespec now{};
      ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
      return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    const double until = used() + std::atof(ms.c_str());
    while (used() < until) {
    }
  }
  ::prctl(PR_SET_NAME, "fake-answering");
  if (has("FAKE_SPIN")) {
    volatile uint64_t spins = 0;
    for (;;) spins = spins + 1;
  }
  if (has("FAKE_CRASH")) ::raise(SIGSEGV);
  if (has("FAKE_SILENT")) ::_exit(0);
  if (has("FAKE_GARBAGE")) {
    const char noise[] =
        "\x7f"
        "ELF not an answer at all";
    (void)!::write(1, noise, sizeof(noise));
    ::_exit(0);
  }
  if (has("FAKE_FLOOD")) {
    // A header that claims 64 MiB, then bytes without end.
    std::vector<uint8_t> frame =
        EncodeShaderCompilerAnswer(ShaderCompilerStatus::kDone, nullptr, 0);
    frame[8] = 0;
    frame[9] = 0;
    frame[10] = 0;
    frame[11] = 4;
    std::vector<uint8_t> block(1 << 16, 'x');
    (void)!::write(1, frame.data(), frame.size());
    for (;;)
      if (::write(1, block.data(), block.size()) <= 0) ::_exit(0);
  }
  if (has("FAKE_LYING_COUNTS")) {
    std::vector<uint8_t> code = Container(stage);
    // The constants' count, just past the GLSL: far more than the bytes that follow.
    const size_t at = 20 + std::strlen("void main() {}\n");
    code[at] = 0xff;
    code[at + 1] = 0x03;
    return Done(code);
  }
  if (has("FAKE_OTHER_STAGE"))
    return Done(Container(stage == platform::ShaderStage::kVertex
                              ? platform::ShaderStage::kPixel
                              : platform::ShaderStage::kVertex));
  if (has("FAKE_NO_REASON"))
    return EncodeShaderCompilerAnswer(ShaderCompilerStatus::kRefused, nullptr, 0);
  if (has("FAKE_UNKNOWN_STATUS")) {
    std::vector<uint8_t> frame = Done(Container(stage));
    frame[4] = 7;
    return frame;
  }
  if (has("FAKE_ALLOCATE")) {
    // Until the address-space limit refuses; every page touched, so that nothing is
    // only promised.
    std::vector<char*> blocks;
    for (;;) {
      char* block = static_cast<char*>(std::malloc(16 << 20));
      if (block == nullptr) break;
      std::memset(block, 1, 16 << 20);
      blocks.push_back(block);
    }
    return platform::ShaderCompilerRefusal("the shader compiler ran out of memory",
                                           ShaderCompilerStatus::kRefusedAndEnding);
  }
  if (has("FAKE_REFUSE")) return platform::ShaderCompilerRefusal("refused as asked");
  return platform::AnswerShaderCompilerRequest(request);
}

}  // namespace

int main(int argc, char** argv) {
  return platform::ServeShaderCompiles(argc, argv, &Answer);
}
