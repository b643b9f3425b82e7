// The OpenGL device's programs across runs: a device made after another has drawn
// finds the program's binary in the shader cache and neither compiles nor links;
// a binary the driver refuses, or of a format it does not list, is linked from
// source again and replaced. Every run draws the same pixels.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/device.h"
#include "platform/gpu/gl_call_counter.h"
#include "platform/gpu/gl_device.h"
#include "platform/shader/shader_cache.h"
#include "platform/shader/shader_compiler.h"
#include "tests/support/shader_cache_entry.h"
#include "tests/support/test_support.h"

namespace platform::gpu {
namespace {
// Named apart from the device tests, which share a unity batch.
namespace program_cache {

namespace fs = std::filesystem;

constexpr const char* kVertexHlsl = R"(
struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; };
VsOut main(float4 pos : POSITION, float4 colour : COLOR0) {
  VsOut o;
  o.pos = float4(pos.xyz, 1.0);
  o.colour = colour;
  return o;
}
)";

constexpr const char* kPixelHlsl = R"(
float4 tint : register(c0);
float4 main(float4 colour : COLOR0) : COLOR0 { return colour * tint; }
)";

struct DrawRun {
  std::vector<uint32_t> pixels;
  uint64_t compiles = 0;  // glCompileShader
  uint64_t links = 0;     // glLinkProgram
  uint64_t binaries = 0;  // glProgramBinary
  bool made = false;      // both shaders
  bool drawn = false;
};

// One "start": a new device makes the two shaders and draws a quad with them. With
// `pixelCode` the pixel shader is made from it, and failing is no test failure.
DrawRun DrawOnce(const std::vector<uint8_t>* pixelCode = nullptr) {
  DrawRun run;
  std::vector<uint8_t> vsCode, psCode;
  std::string error;
  EXPECT_TRUE(CompileShader(kVertexHlsl, "main", "vs_2_0", vsCode, &error)) << error;
  EXPECT_TRUE(CompileShader(kPixelHlsl, "main", "ps_2_0", psCode, &error)) << error;
  if (pixelCode != nullptr) psCode = *pixelCode;
  GlCallCounter counter;
  std::unique_ptr<IAdapter> adapter = CreateOpenGLAdapter();
  PresentParameters p;
  p.backBufferWidth = p.backBufferHeight = 8;
  std::unique_ptr<IDevice> device = adapter->CreateDevice(p, create::kHardwareVertexProcessing);
  if (device == nullptr) {
    ADD_FAILURE() << "no device";
    return run;
  }
  const VertexShaderHandle vs = device->CreateVertexShader(vsCode.data(), vsCode.size());
  const PixelShaderHandle ps = device->CreatePixelShader(psCode.data(), psCode.size());
  run.made = vs && ps;
  EXPECT_TRUE(run.made || pixelCode != nullptr);
  if (!run.made) return run;
  struct ClipVertex {
    float x, y, z;
    uint32_t colour;
  };
  const ClipVertex quad[4] = {{-1, 1, 0.5f, 0xFF8040C0},
                              {0, 1, 0.5f, 0xFF8040C0},
                              {-1, 0, 0.5f, 0xFF8040C0},
                              {0, 0, 0.5f, 0xFF8040C0}};
  const VertexBufferHandle vb =
      device->CreateVertexBuffer(sizeof(quad), usage::kWriteOnly, 0, pool::kDefault);
  std::memcpy(device->LockVertexBuffer(vb, 0, 0, 0), quad, sizeof(quad));
  EXPECT_TRUE(device->UnlockVertexBuffer(vb));
  const VertexElement elements[] = {
      {0, 0, dtype::kFloat3, declmethod::kDefault, declusage::kPosition, 0},
      {0, 12, dtype::kD3dColor, declmethod::kDefault, declusage::kColor, 0},
      kVertexElementEnd};
  const TextureHandle texture =
      device->CreateTexture(8, 8, 1, usage::kRenderTarget, fmt::kA8R8G8B8, pool::kDefault);
  const SurfaceHandle target = device->GetSurfaceLevel(texture, 0);
  const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
  run.drawn = device->SetRenderTarget(0, target) && device->SetDepthStencilSurface({}) &&
              device->SetRenderState(rs::kCullMode, cull::kNone) &&
              device->Clear(clear::kTarget, 0, 1.0f, 0) &&
              device->SetVertexDeclaration(device->CreateVertexDeclaration(elements)) &&
              device->SetStreamSource(0, vb, 0, sizeof(ClipVertex)) &&
              device->SetVertexShader(vs) && device->SetPixelShader(ps) &&
              device->SetPixelShaderConstantF(0, tint, 1) &&
              device->DrawPrimitive(prim::kTriangleStrip, 0, 2);
  EXPECT_TRUE(run.drawn || pixelCode != nullptr);
  run.pixels.assign(64, 0xDEADBEEF);
  EXPECT_TRUE(device->ReadRenderTarget(target, run.pixels.data(), 32));
  run.compiles = counter.Count("glCompileShader");
  run.links = counter.Count("glLinkProgram");
  run.binaries = counter.Count("glProgramBinary");
  return run;
}

std::vector<fs::path> Entries(const fs::path& folder, const std::string& kind) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == "." + kind) found.push_back(e.path());
  return found;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parts of an entry's key, read from its file, as a key again.
ShaderCacheKey KeyOf(const fs::path& entry, const std::string& kind) {
  const std::string key = testsupport::ShaderCacheEntryKey(entry);
  const std::vector<std::string> parts = testsupport::ShaderCacheKeyParts(key);
  EXPECT_EQ(parts.front(), kind);
  ShaderCacheKey rebuilt(kind);
  for (size_t i = 1; i < parts.size(); ++i) rebuilt.Add(parts[i]);
  EXPECT_EQ(rebuilt.Bytes(), key);
  return rebuilt;
}

class ProgramCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context on this machine";
  }
  testsupport::ScopedCacheFolder cache_;
};

TEST_F(ProgramCacheTest, ALaterDeviceLoadsTheBinaryAndCompilesNothing) {
  const DrawRun first = DrawOnce();
  // The top-left quarter, tinted.
  EXPECT_EQ(first.pixels[0], 0xFF8020C0u);
  EXPECT_EQ(first.pixels[63], 0u);
  const fs::path folder = cache_.ShaderFolder();
  if (Entries(folder, "program").empty()) GTEST_SKIP() << "the driver gives no program binaries";
  EXPECT_EQ(first.compiles, 2u);
  EXPECT_EQ(first.links, 1u);
  EXPECT_EQ(first.binaries, 0u);
  EXPECT_EQ(Entries(folder, "program").size(), 1u);
  EXPECT_EQ(Entries(folder, "glstage").size(), 2u);

  const DrawRun second = DrawOnce();
  EXPECT_EQ(second.pixels, first.pixels);
  EXPECT_EQ(second.compiles, 0u);
  EXPECT_EQ(second.links, 0u);
  EXPECT_EQ(second.binaries, 1u);
}

// Entries that are whole but hold a binary the driver cannot use.
TEST_F(ProgramCacheTest, ARefusedBinaryIsLinkedFromSourceAndReplaced) {
  const DrawRun first = DrawOnce();
  const fs::path folder = cache_.ShaderFolder();
  if (Entries(folder, "program").empty()) GTEST_SKIP() << "the driver gives no program binaries";
  const fs::path entry = Entries(folder, "program").front();
  const ShaderCacheKey key = KeyOf(entry, "program");
  const std::string good = ReadFile(entry);
  uint32_t format = 0;
  std::memcpy(&format, good.data() + 24 + key.Bytes().size(), 4);
  const struct {
    const char* name;
    uint32_t format;
    uint64_t binaries;  // glProgramBinary calls
  } cases[] = {
      {"another build's binary", format, 1},
      {"a format the driver does not list", format ^ 0x5A5A0000u, 0},
  };
  const ShaderDiskCache disk(folder.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> payload(4 + 300, 0x5A);
    std::memcpy(payload.data(), &c.format, 4);
    ASSERT_TRUE(disk.Store(key, payload.data(), payload.size()));
    const DrawRun refused = DrawOnce();
    EXPECT_EQ(refused.pixels, first.pixels);
    EXPECT_EQ(refused.binaries, c.binaries);
    EXPECT_EQ(refused.compiles, 2u);  // left to the link by the marks of the first run
    EXPECT_EQ(refused.links, 1u);
    // The link's binary replaced the entry: the next start loads it.
    const DrawRun again = DrawOnce();
    EXPECT_EQ(again.pixels, first.pixels);
    EXPECT_EQ(again.links, 0u);
    EXPECT_EQ(again.binaries, 1u);
  }
}

// Without the marks of an earlier compile, shaders compile when they are made, as
// they must for the device to refuse GLSL the driver cannot take.
TEST_F(ProgramCacheTest, WithoutMarksShadersCompileWhenMade) {
  const DrawRun first = DrawOnce();
  const fs::path folder = cache_.ShaderFolder();
  if (Entries(folder, "program").empty()) GTEST_SKIP() << "the driver gives no program binaries";
  for (const fs::path& mark : Entries(folder, "glstage")) fs::remove(mark);
  const DrawRun second = DrawOnce();
  EXPECT_EQ(second.pixels, first.pixels);
  EXPECT_EQ(second.compiles, 2u);
  EXPECT_EQ(second.links, 0u);
  EXPECT_EQ(second.binaries, 1u);
  EXPECT_EQ(Entries(folder, "glstage").size(), 2u);
}

// A pixel shader's text the driver refuses, made under a mark that says this driver
// compiled it before: the device leaves its compile to the link, which refuses it.
// With no engine to compile its source again the draw fails, but the mark goes, so
// that the next device refuses the text when the shader is made, where its maker
// compiles the source again.
TEST_F(ProgramCacheTest, AMarkTheLinkDisprovesIsDropped) {
  DrawOnce();
  const fs::path folder = cache_.ShaderFolder();
  if (Entries(folder, "program").empty()) GTEST_SKIP() << "the driver gives no program binaries";
  // The driver's part of a mark's key: the second after the kind.
  const std::string bytes = ReadFile(Entries(folder, "glstage").front());
  uint64_t kindLength = 0, driverLength = 0;
  std::memcpy(&kindLength, bytes.data() + 24, 8);
  std::memcpy(&driverLength, bytes.data() + 32 + kindLength, 8);
  const std::string driver = bytes.substr(40 + kindLength, driverLength);

  std::vector<uint8_t> code;
  ASSERT_TRUE(CompileShader(kPixelHlsl, "main", "ps_2_0", code));
  CompiledShader refused;
  ASSERT_TRUE(ReadShaderContainer(code.data(), code.size(), refused));
  const size_t at = refused.glsl.find("void main(");
  ASSERT_NE(at, std::string::npos);
  refused.glsl.replace(at, 10, "void main[");
  code = WriteShaderContainer(refused);
  ShaderCacheKey mark("glstage");
  mark.Add(driver).Add(uint64_t{0x8B30}).Add(refused.glsl);  // GL_FRAGMENT_SHADER
  const ShaderDiskCache disk(folder.string());
  ASSERT_TRUE(disk.Store(mark, nullptr, 0));

  const DrawRun marked = DrawOnce(&code);
  EXPECT_TRUE(marked.made);
  EXPECT_FALSE(marked.drawn);
  std::vector<uint8_t> none;
  EXPECT_FALSE(disk.Load(mark, none)) << "the mark stays";
  const DrawRun unmarked = DrawOnce(&code);
  EXPECT_FALSE(unmarked.made);
  EXPECT_FALSE(disk.Load(mark, none));
}

}  // namespace program_cache
}  // namespace
}  // namespace platform::gpu
