#include "platform/gpu/gl_programs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/debug_output.h"
#include "platform/gpu/glsl_rewrite.h"
#include "platform/shader_compiler.h"

namespace platform::gpu::gl {
namespace {

// Whether an array's last element sits `size - 1` locations past its first, so a
// run of elements can be sent from the first one's location + its index.
bool ElementsContiguous(GLuint program, const char* array, GLint location, uint32_t size) {
  if (location < 0 || size == 0) return false;
  const std::string last = std::string(array) + "[" + std::to_string(size - 1) + "]";
  return glGetUniformLocation(program, last.c_str()) == location + static_cast<GLint>(size) - 1;
}

void FindUniforms(Program& p) {
  p.viewport = glGetUniformLocation(p.name, kFfpUniformViewport);
  p.textureFactor = glGetUniformLocation(p.name, kFfpUniformTextureFactor);
  p.alphaRef = glGetUniformLocation(p.name, kFfpUniformAlphaRef);
  p.alphaFunc = glGetUniformLocation(p.name, kFfpUniformAlphaFunc);
  p.halfPixel = glGetUniformLocation(p.name, kVertexHalfPixelUniform);
  p.depthRange = glGetUniformLocation(p.name, "uDepthRange");
  p.vertexConstants = glGetUniformLocation(p.name, kVertexConstantArray);
  p.pixelConstants = glGetUniformLocation(p.name, kPixelConstantArray);
  const std::string vertexArray = std::string(kVertexConstantArray) + "[0]";
  const std::string pixelArray = std::string(kPixelConstantArray) + "[0]";
  GLint count = 0;
  glGetProgramiv(p.name, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[64];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p.name, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
    if (std::strcmp(name, kFfpUniformAlphaRef) == 0) p.alphaRefType = type;
    if (vertexArray == name) p.vertexConstantsActive = static_cast<uint32_t>(std::max(size, 0));
    if (pixelArray == name) p.pixelConstantsActive = static_cast<uint32_t>(std::max(size, 0));
  }
  p.vertexConstantsContiguous =
      ElementsContiguous(p.name, kVertexConstantArray, p.vertexConstants, p.vertexConstantsActive);
  p.pixelConstantsContiguous =
      ElementsContiguous(p.name, kPixelConstantArray, p.pixelConstants, p.pixelConstantsActive);
}

void BindSampler(Program& p, const std::string& name, uint32_t unit) {
  const GLint location = glGetUniformLocation(p.name, name.c_str());
  if (location < 0) return;
  glUniform1i(location, static_cast<GLint>(unit));
  p.units.push_back(unit);
}

// A linked program made current, with its uniforms looked up: samplers are bound next.
Program UsedProgram(GLuint name, bool alphaTest, StateCache& state) {
  Program p;
  p.name = name;
  p.alphaTest = alphaTest;
  state.UseProgram(name);
  FindUniforms(p);
  return p;
}

}  // namespace

Program* ProgramCache::Ffp(const FfpInputs& inputs, StateCache& state) {
  const FfpKey key = MakeFfpKey(inputs);
  auto it = ffp_.find(key);
  if (it != ffp_.end()) return &it->second;
  const FfpProgram source = GenerateFfpProgram(key);
  std::string error;
  GLuint vs = CompileStage(GL_VERTEX_SHADER, source.vertex, error);
  GLuint fs = vs != 0 ? CompileStage(GL_FRAGMENT_SHADER, source.fragment, error) : 0;
  GLuint program = (vs != 0 && fs != 0) ? LinkProgram(vs, fs, error) : 0;
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  if (program == 0) {
    DebugOutput("OpenGL device: fixed-function program: " + error);
    return nullptr;
  }
  Program p = UsedProgram(program, true, state);
  for (int stage = 0; stage < kFfpStageCount; ++stage) {
    if (!FfpStageSamplesTexture(key, stage)) continue;
    BindSampler(p, "uTexture" + std::to_string(stage), static_cast<uint32_t>(stage));
  }
  p.inputs.push_back({kFfpAttribPosition, {declusage::kPosition, 0}});
  p.inputs.push_back({kFfpAttribDiffuse, {declusage::kColor, 0}});
  for (int i = 0; i < kFfpStageCount; ++i) {
    p.inputs.push_back({static_cast<GLuint>(kFfpAttribTexCoord0 + i),
                        {declusage::kTexCoord, static_cast<uint8_t>(i)}});
  }
  return &ffp_.emplace(key, std::move(p)).first->second;
}

// A vertex shader feeding the fixed-function texture stages, as Direct3D 9 runs
// one bound without a pixel shader. The stages' key and the shader key the program.
Program* ProgramCache::VertexShaderFfp(uint32_t vertexId, const Shader& vertexShader,
                                       FfpInputs inputs, StateCache& state) {
  // The vertex part of the inputs is the shader's business: fixed so keys agree.
  inputs.vertex = FfpVertexFormat{false, false, kFfpStageCount};
  inputs.lighting = false;
  const std::pair<uint32_t, FfpKey> key{vertexId, MakeFfpKey(inputs)};
  auto it = vertexFfp_.find(key);
  if (it != vertexFfp_.end()) return &it->second;
  const CompiledShader& vertex = vertexShader.compiled;
  std::string error;
  const GLuint fs = CompileStage(
      GL_FRAGMENT_SHADER,
      GenerateFfpFragment(key.second, FragmentInputsFromVertexShader(vertex.glsl)), error);
  const GLuint program = fs != 0 ? LinkProgram(vertexShader.object, fs, error) : 0;
  if (fs != 0) glDeleteShader(fs);
  if (program == 0) {
    DebugOutput("OpenGL device: vertex shader with fixed-function stages: " + error);
    return nullptr;
  }
  Program p = UsedProgram(program, true, state);
  p.vertexConstantCount = vertex.constantRegisters;
  for (const ShaderSampler& s : vertex.samplers) BindSampler(p, s.glslName, s.samplerRegister);
  for (const ShaderInput& in : vertex.inputs) {
    p.inputs.push_back({in.location, {in.usage, in.usageIndex}});
  }
  for (int stage = 0; stage < kFfpStageCount; ++stage) {
    if (!FfpStageSamplesTexture(key.second, stage)) continue;
    BindSampler(p, "uTexture" + std::to_string(stage), static_cast<uint32_t>(stage));
  }
  return &vertexFfp_.emplace(key, std::move(p)).first->second;
}

// A vertex shader paired with a pixel shader, or a pixel shader behind the
// fixed-function vertex stage (vertex id 0; the vertex format then keys it too).
Program* ProgramCache::ShaderPair(uint32_t vertexId, const Shader* vertexShader, uint32_t pixelId,
                                  Shader& pixelShader, bool alphaTest,
                                  const FfpVertexFormat& format, StateCache& state) {
  if (alphaTest && pixelShader.alphaTestObject == 0 && !pixelShader.alphaTestFailed) {
    std::string error = "no colour output to test";
    const std::string tested = WithAlphaTest(pixelShader.compiled.glsl);
    if (!tested.empty()) {
      pixelShader.alphaTestObject = CompileStage(GL_FRAGMENT_SHADER, tested, error);
    }
    pixelShader.alphaTestFailed = pixelShader.alphaTestObject == 0;
    // Drawing without the alpha test beats not drawing at all.
    if (pixelShader.alphaTestFailed) {
      DebugOutput("OpenGL device: pixel shader without alpha test: " + error);
    }
  }
  alphaTest = alphaTest && !pixelShader.alphaTestFailed;
  const uint32_t formatKey = vertexId != 0 ? 0
                                           : 1u | (format.pretransformed ? 2u : 0u) |
                                                 (format.diffuse ? 4u : 0u) |
                                                 (static_cast<uint32_t>(format.texCoordSets) << 3);
  const std::tuple<uint32_t, uint32_t, uint32_t, bool> key{vertexId, pixelId, formatKey, alphaTest};
  auto it = pairs_.find(key);
  if (it != pairs_.end()) return &it->second;
  std::string error;
  GLuint vs = 0;
  bool ownVs = false;
  const CompiledShader* vertex = nullptr;
  if (vertexShader != nullptr) {
    vs = vertexShader->object;
    vertex = &vertexShader->compiled;
  } else {
    vs = CompileStage(GL_VERTEX_SHADER,
                      VertexStageForPixelShader(format, pixelShader.compiled.glsl), error);
    ownVs = true;
  }
  const GLuint fs = alphaTest ? pixelShader.alphaTestObject : pixelShader.object;
  GLuint program = vs != 0 ? LinkProgram(vs, fs, error) : 0;
  if (ownVs && vs != 0) glDeleteShader(vs);
  if (program == 0) {
    DebugOutput("OpenGL device: shaders do not link: " + error);
    return nullptr;
  }
  Program p = UsedProgram(program, alphaTest, state);
  if (vertex != nullptr) {
    p.vertexConstantCount = vertex->constantRegisters;
    for (const ShaderSampler& s : vertex->samplers) {
      BindSampler(p, s.glslName, s.samplerRegister);
    }
    for (const ShaderInput& in : vertex->inputs) {
      p.inputs.push_back({in.location, {in.usage, in.usageIndex}});
    }
  } else {
    p.inputs.push_back({kFfpAttribPosition, {declusage::kPosition, 0}});
    p.inputs.push_back({kFfpAttribDiffuse, {declusage::kColor, 0}});
    for (int i = 0; i < kFfpStageCount; ++i) {
      p.inputs.push_back({static_cast<GLuint>(kFfpAttribTexCoord0 + i),
                          {declusage::kTexCoord, static_cast<uint8_t>(i)}});
    }
  }
  p.pixelConstantCount = pixelShader.compiled.constantRegisters;
  for (const ShaderSampler& s : pixelShader.compiled.samplers) {
    BindSampler(p, s.glslName, s.samplerRegister);
  }
  return &pairs_.emplace(key, std::move(p)).first->second;
}

void ProgramCache::ForgetShader(uint32_t id, bool vertex, bool live, StateCache& state) {
  const auto drop = [&](auto& programs, auto uses) {
    for (auto p = programs.begin(); p != programs.end();) {
      if (!uses(p->first)) {
        ++p;
        continue;
      }
      if (live) {
        glDeleteProgram(p->second.name);
        state.ForgetProgram(p->second.name);
      }
      p = programs.erase(p);
    }
  };
  drop(pairs_,
       [&](const auto& key) { return (vertex ? std::get<0>(key) : std::get<1>(key)) == id; });
  if (vertex) drop(vertexFfp_, [&](const auto& key) { return key.first == id; });
}

void ProgramCache::DeleteAll() {
  for (auto& [key, p] : ffp_) glDeleteProgram(p.name);
  for (auto& [key, p] : pairs_) glDeleteProgram(p.name);
  for (auto& [key, p] : vertexFfp_) glDeleteProgram(p.name);
}

}  // namespace platform::gpu::gl
