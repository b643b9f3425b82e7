// The GL programs the device draws with, made on first use and kept by what makes
// them differ: the fixed-function stages' key, a vertex shader with those stages, or a
// shader pair (a lone pixel shader gets a generated vertex stage, keyed by the vertex
// format). Internal to the OpenGL backend; every call needs the context current.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "platform/gpu/ffp_program.h"
#include "platform/gpu/gl_resources.h"
#include "platform/gpu/gl_state_cache.h"

namespace platform::gpu::gl {

class ProgramCache {
 public:
  // Null when the program does not build (logged once per attempt).
  Program* Ffp(const FfpInputs& inputs, StateCache& state);
  // A vertex shader feeding the fixed-function texture stages, as Direct3D 9 runs
  // one bound without a pixel shader (the inputs' vertex part is the shader's).
  Program* VertexShaderFfp(uint32_t vertexId, const Shader& vertexShader, FfpInputs inputs,
                           StateCache& state);
  // vertexShader null (vertexId 0): the fixed-function vertex stage for `format`.
  // alphaTest: the pixel stage discards by the alpha test (its variant compiled on
  // first use); without it the pixel stage carries no test at all.
  Program* ShaderPair(uint32_t vertexId, const Shader* vertexShader, uint32_t pixelId,
                      Shader& pixelShader, bool alphaTest, const FfpVertexFormat& format,
                      StateCache& state);

  // Drops the programs made with that shader; live: the context is current, so their
  // GL objects go too.
  void ForgetShader(uint32_t id, bool vertex, bool live, StateCache& state);
  // Deletes every program's GL object (the cache is then dropped with the context).
  void DeleteAll();

 private:
  std::map<FfpKey, Program> ffp_;
  std::map<std::pair<uint32_t, FfpKey>, Program> vertexFfp_;                 // by vertex shader
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, bool>, Program> pairs_;  // + alpha test
};

}  // namespace platform::gpu::gl
