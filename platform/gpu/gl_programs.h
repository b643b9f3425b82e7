// The GL programs the device draws with, made on first use and kept by what makes
// them differ: the fixed-function stages' key, a vertex shader with those stages, or a
// shader pair (a lone pixel shader gets a generated vertex stage, keyed by the vertex
// format). Internal to the OpenGL backend; every call needs the context current.
//
// Where the driver hands out program binaries, each linked program's binary is kept
// in the user's shader cache (platform/shader/shader_cache.h) under the driver's name and
// version and both stages' GLSL, and a later run loads it instead of compiling and
// linking; a binary the driver refuses (another build of it, a damaged entry) is
// linked from source again. Shader stages are compiled only when a link needs them.
// A shader's text that the driver turns down at a link (cached text its mark said
// the driver took before) loses its mark and is compiled again from its source
// through the engine (RecompileCachedShader), once a shader.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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
  Program* VertexShaderFfp(uint32_t vertexId, Shader& vertexShader, FfpInputs inputs,
                           StateCache& state);
  // vertexShader null (vertexId 0): the fixed-function vertex stage for `format`.
  // epilogue (kEpilogue bits): the pixel stage lays the device's fog over its colour
  // and discards by the alpha test (each variant compiled on first use); without
  // them the pixel stage carries neither. Null when a variant with fog cannot be had.
  Program* ShaderPair(uint32_t vertexId, Shader* vertexShader, uint32_t pixelId,
                      Shader& pixelShader, uint32_t epilogue, const FfpVertexFormat& format,
                      StateCache& state);

  // Whether this driver compiled the stage's GLSL in an earlier run (a mark in the
  // shader cache, kept only where program binaries are): a shader made from it then
  // leaves the compile to the first link that needs it, which a kept binary spares.
  bool CompiledBefore(GLenum stage, const std::string& glsl);
  // Marks it so after a compile that succeeded.
  void NoteCompiled(GLenum stage, const std::string& glsl);

  // Drops the programs made with that shader; live: the context is current, so their
  // GL objects go too.
  void ForgetShader(uint32_t id, bool vertex, bool live, StateCache& state);
  // Deletes every program's GL object (the cache is then dropped with the context).
  void DeleteAll();

 private:
  // One stage of a program to build: its GLSL and where its compiled object is kept
  // (null: compiled for this link only).
  struct Stage {
    GLenum type;
    const std::string& glsl;
    GLuint* object;
  };
  // What a build that failed could not take.
  enum class Refused : uint8_t { kNothing, kVertex, kFragment, kLink };
  // The linked program of the two stages: from the driver's binary when the cache
  // holds one it takes, else compiled and linked (and its binary kept). 0 with the
  // reason in `error` and what was refused in `refused`.
  GLuint Build(Stage vertex, Stage fragment, std::string& error, Refused& refused);
  Program* LinkVertexShaderFfp(uint32_t vertexId, Shader& vertexShader, FfpInputs inputs,
                               StateCache& state, std::string& error, Refused& refused);
  Program* LinkShaderPair(uint32_t vertexId, Shader* vertexShader, uint32_t pixelId,
                          Shader& pixelShader, uint32_t epilogue, const FfpVertexFormat& format,
                          StateCache& state, std::string& error, Refused& refused);
  // A shader whose text the driver refused (its compile, or the link of a pair it is
  // in) made anew from its source, once: false when it was made anew before, its text
  // came from no cache entry, or the new text fares no better.
  bool Replace(uint32_t id, Shader& shader, bool vertex, bool compileRefused, StateCache& state);
  void ForgetCompiled(GLenum stage, const std::string& glsl);
  void DropPrograms(uint32_t id, bool vertex, bool live, StateCache& state);
  // GL_VENDOR, GL_RENDERER, GL_VERSION and the GLSL version; empty where the driver
  // gives no program binaries (nothing is then cached).
  const std::string& Driver();

  std::optional<std::string> driver_;
  std::vector<GLint> binaryFormats_;
  std::map<FfpKey, Program> ffp_;
  std::map<std::pair<uint32_t, FfpKey>, Program> vertexFfp_;                     // by vertex shader
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, Program> pairs_;  // + epilogue
  std::set<std::pair<bool, uint32_t>> replaced_;  // shaders made anew: vertex?, id
};

}  // namespace platform::gpu::gl
