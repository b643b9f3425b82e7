// What the OpenGL device keeps per resource, and the compile and link steps of its
// programs. Internal to the OpenGL backend.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/gl_formats.h"
#include "platform/shader/shader_compiler.h"

namespace platform::gpu::gl {

struct Buffer {
  GLuint name = 0;
  uint32_t length = 0;
  uint32_t usage = 0;
  uint32_t format = 0;  // fvf code, or index format
  std::vector<uint8_t> shadow;
  bool locked = false;
  bool readOnly = false;
  uint32_t lockOffset = 0;
  uint32_t lockSize = 0;
};

struct TextureLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> shadow;  // made on the first lock
  bool locked = false;
  bool readOnly = false;
  Rect rect;
  SurfaceHandle surface;
};

struct Texture {
  GLuint name = 0;
  uint32_t usage = 0;
  uint32_t format = 0;
  uint32_t pool = 0;
  uint32_t reportedLevels = 0;
  FormatInfo info;
  std::vector<TextureLevel> levels;
};

struct Surface {
  GLuint renderbuffer = 0;  // 0: a texture level
  uint32_t texture = 0;
  uint32_t level = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint32_t samples = 0;
  uint32_t usage = 0;
  bool depth = false;
  bool owned = false;  // released through Release(SurfaceHandle)
};

// What a pixel shader's variant adds behind the shader's own main: bits of the
// variant's index in Shader::variants.
inline constexpr uint32_t kEpilogueAlphaTest = 1;
// The fog's sum (WithPixelEpilogue's kinds 1 to 3) in bits 1 and 2.
inline constexpr uint32_t kEpilogueFogShift = 1;
inline constexpr uint32_t kEpilogueFog = 3u << kEpilogueFogShift;

struct ShaderVariant {
  std::string glsl;
  GLuint object = 0;
  bool failed = false;  // does not compile or link
};

struct Shader {
  CompiledShader compiled;
  GLuint object = 0;  // 0 until a link needs it when the driver compiled it before
  // A pixel shader's variants with the alpha test, the device's fog or both behind
  // it, each made for the first draw that needs it: the test costs every pixel even
  // when it passes them all. One whose alpha test fails is drawn without the test.
  std::array<ShaderVariant, 8> variants;  // by kEpilogue bits; [0] unused
  // A vertex shader's variant that hands the fog its view depth.
  ShaderVariant fogDepth;
  bool noColourOutput = false;  // a pixel shader's, found by its first variant
};

// The shader's GL objects, its variants' too.
void DeleteShaderObjects(Shader& shader);

struct Program {
  GLuint name = 0;
  GLint viewport = -1;
  GLint textureFactor = -1;
  GLint alphaRef = -1;
  GLenum alphaRefType = GL_FLOAT;
  GLint alphaFunc = -1;  // a pixel shader's alpha test, chosen at draw time
  GLint halfPixel = -1;
  GLint depthRange = -1;
  GLint vertexConstants = -1;
  GLint pixelConstants = -1;
  uint32_t vertexConstantCount = 0;
  uint32_t pixelConstantCount = 0;
  // The registers the linked program keeps of each array (the driver drops the
  // unread tail), and whether element k sits at the array's location + k.
  uint32_t vertexConstantsActive = 0;
  uint32_t pixelConstantsActive = 0;
  bool vertexConstantsContiguous = false;
  bool pixelConstantsContiguous = false;
  // Sampler uniforms are fixed to their unit at link time; the units sampled.
  std::vector<uint32_t> units;
  // Attribute location -> the declaration usage and index it reads.
  std::vector<std::pair<GLuint, std::pair<uint8_t, uint8_t>>> inputs;
  bool alphaTest = false;  // the program discards by the alpha test itself
  GLint fog = -1;          // the fog's registers (kPixelFogUniform)
  GLint fogDepth = -1;     // its view depth's (kFogDepthUniform)
  bool fogSent = false;
  float sentFog[16] = {};  // the pixel stage's registers, then the vertex stage's
  // The viewport uniforms as last sent to this program; unsent until the first draw.
  bool viewportSent = false;
  float sentViewport[6] = {};  // x, y, width, height, minZ, maxZ
  // The other uniforms as last sent: a draw sends only what differs. Linking sets
  // every uniform to zero, so the constant registers start out sent as zeros.
  std::vector<float> sentVertexConstants;
  std::vector<float> sentPixelConstants;
  std::optional<uint32_t> sentTextureFactor;
  std::optional<uint32_t> sentAlphaRef;
  std::optional<GLint> sentAlphaFunc;
};

// 0 on failure, with the compiler's log on one line in `error`.
GLuint CompileStage(GLenum stage, const std::string& source, std::string& error);
// `retrievable`: the driver is asked to keep the program's binary for reading back.
GLuint LinkProgram(GLuint vertex, GLuint fragment, std::string& error, bool retrievable = false);

}  // namespace platform::gpu::gl
