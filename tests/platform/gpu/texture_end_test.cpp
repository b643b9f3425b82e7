// Textures once the game is ending, as zornarun has it after an end signal: none is
// made, no lock is given and a lock taken before is closed without an upload or mip
// levels, so a large texture being loaded never holds the end up (an 8192 x 8192 one
// held it for seconds). Run in a process of its own: the end cannot be taken back.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/end_signal.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gl_device.h"
#include "platform/window/window.h"

namespace platform::gpu::texture_end_test {
namespace {

constexpr uint32_t kSide = 256;

std::unique_ptr<IDevice> MakeDevice(IAdapter& adapter) {
  PresentParameters p;
  p.backBufferWidth = 16;
  p.backBufferHeight = 8;
  return adapter.CreateDevice(p, create::kHardwareVertexProcessing);
}

// In the child: what a lock does before and after the end. Faults are told on stderr
// for the parent's report.
[[noreturn]] void LockAcrossTheEnd() {
  const std::unique_ptr<IAdapter> adapter = CreateOpenGLAdapter();
  const std::unique_ptr<IDevice> device = MakeDevice(*adapter);
  if (device == nullptr) {
    std::fprintf(stderr, "no device\n");
    std::_Exit(1);
  }
  int faults = 0;
  const auto fault = [&faults](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    ++faults;
  };
  const auto make = [&] {
    return device->CreateTexture(kSide, kSide, 0, usage::kAutoGenMipMap, fmt::kA8R8G8B8,
                                 pool::kManaged);
  };
  const TextureHandle before = make(), during = make(), after = make();
  LockedRect locked;
  // While the game runs, a lock fills and its levels are made.
  if (!device->LockTexture(before, 0, nullptr, 0, locked)) fault("no lock while running");
  std::memset(locked.bits, 0x40, size_t{kSide} * locked.pitch);
  if (!device->UnlockTexture(before, 0)) fault("no upload while running");
  if (!device->LockTexture(during, 0, nullptr, 0, locked)) fault("no lock before the end");
  std::memset(locked.bits, 0x80, size_t{kSide} * locked.pitch);

  CatchEndSignals();
  std::raise(SIGTERM);
  if (!Ending()) {
    std::fprintf(stderr, "the signal did not mark the end\n");
    std::_Exit(1);
  }
  // The lock taken before the end closes, without its upload.
  if (device->UnlockTexture(during, 0)) fault("a lock taken before the end was uploaded");
  if (device->LockTexture(after, 0, nullptr, 0, locked)) fault("a lock was given after the end");
  if (device->LockTexture(before, 1, nullptr, lock::kReadOnly, locked))
    fault("a read lock was given after the end");
  if (make()) fault("a texture was made after the end");
  std::_Exit(faults == 0 ? 0 : 1);
}

TEST(TextureEndTest, NoTextureIsFilledOnceTheGameIsEnding) {
  if (!OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context on this machine";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LockAcrossTheEnd(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::gpu::texture_end_test
