/*
 * Finds or builds the GL program for a draw: all fixed-function, a vertex shader with
 * fixed-function stages, or a pixel shader behind a vertex shader or a generated vertex stage.
 * Each path makes a key, looks in its own map and on a miss calls Build, which tries a program
 * binary from disk before compiling and linking. The new program is then made current, its
 * uniforms are looked up and its samplers bound, and it joins the map. If the driver refuses a
 * shader's text, Replace compiles the shader again and drops the programs linked from it, after
 * which the link is retried. The work needs a current context, and a returned pointer is good only
 * until its entry is dropped.
 */
#include "platform/gpu/gl_programs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/debug_output.h"
#include "platform/gpu/glsl_rewrite.h"
#include "platform/shader/shader_cache.h"
#include "platform/shader/shader_compiler.h"

namespace platform::gpu::gl {
namespace {

// Whether an array's last element sits `size - 1` locations past its first, so a
// run of elements can be sent from the first one's location + its index.
bool ElementsContiguous(GLuint program, const char* array, GLint location, uint32_t size) {
  // A negative location means the array is not active in the program. With the array at location 4
  // and 8 active elements, the check passes when the element [7] sits at 11.
  if (location < 0 || size == 0) return false;
  const std::string last = std::string(array) + "[" + std::to_string(size - 1) + "]";
  return glGetUniformLocation(program, last.c_str()) == location + static_cast<GLint>(size) - 1;
}

// A uniform the program does not use gets location -1. The locations alone do not tell how much of
// a constant array is in use or what type the alpha reference has, so the active uniforms are
// walked as well.
void FindUniforms(Program& p) {
  p.viewport = glGetUniformLocation(p.name, kFfpUniformViewport);
  p.textureFactor = glGetUniformLocation(p.name, kFfpUniformTextureFactor);
  p.alphaRef = glGetUniformLocation(p.name, kFfpUniformAlphaRef);
  p.alphaFunc = glGetUniformLocation(p.name, kFfpUniformAlphaFunc);
  p.halfPixel = glGetUniformLocation(p.name, kVertexHalfPixelUniform);
  p.depthRange = glGetUniformLocation(p.name, "uDepthRange");
  p.vertexConstants = glGetUniformLocation(p.name, kVertexConstantArray);
  p.pixelConstants = glGetUniformLocation(p.name, kPixelConstantArray);
  // GL lists an active array under the name of its first element, so the comparison needs the
  // suffix.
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
    // The size GL reports may be smaller than the declared one, as the linker can cut off elements
    // past the highest one used.
    if (vertexArray == name) p.vertexConstantsActive = static_cast<uint32_t>(std::max(size, 0));
    if (pixelArray == name) p.pixelConstantsActive = static_cast<uint32_t>(std::max(size, 0));
  }
  p.vertexConstantsContiguous =
      ElementsContiguous(p.name, kVertexConstantArray, p.vertexConstants, p.vertexConstantsActive);
  p.pixelConstantsContiguous =
      ElementsContiguous(p.name, kPixelConstantArray, p.pixelConstants, p.pixelConstantsActive);
}

// glUniform1i writes to the current program, so UsedProgram has to come first. A sampler the
// linker removed has no location and is left out, which keeps its unit out of p.units.
void BindSampler(Program& p, const std::string& name, uint32_t unit) {
  const GLint location = glGetUniformLocation(p.name, name.c_str());
  if (location < 0) return;
  glUniform1i(location, static_cast<GLint>(unit));
  p.units.push_back(unit);
}

// Drawing without the alpha test beats not drawing at all; without the fog it asks
// for, the draw fails.
void FailVariant(Shader& pixelShader, uint32_t epilogue, const std::string& why) {
  // LinkShaderPair reads this mark before choosing a variant, so a text that failed is not
  // compiled again on later draws.
  pixelShader.variants[epilogue].failed = true;
  DebugOutput(std::string("OpenGL device: pixel shader ") +
              ((epilogue & kEpilogueFog) != 0 ? "with fog" : "with alpha test") +
              " does not build: " + why);
}

// The cache keeps the format the driver named beside its bytes.
std::vector<uint8_t> BinaryEntry(GLenum format, const std::vector<uint8_t>& binary) {
  // Lowest byte first: a format of 0x1234 is stored as 34 12 00 00. Build reads the four bytes
  // back in the same order, so the two must change together.
  std::vector<uint8_t> entry(4);
  for (int i = 0; i < 4; ++i) entry[i] = static_cast<uint8_t>(format >> (8 * i));
  entry.insert(entry.end(), binary.begin(), binary.end());
  return entry;
}

// A linked program made current, with its uniforms looked up: samplers are bound next.
Program UsedProgram(GLuint name, bool alphaTest, StateCache& state) {
  Program p;
  p.name = name;
  p.alphaTest = alphaTest;
  // Goes through the state cache rather than straight to GL, so that the cache's idea of the
  // current program stays right.
  state.UseProgram(name);
  FindUniforms(p);
  p.fog = glGetUniformLocation(name, kPixelFogUniform);
  p.fogDepth = glGetUniformLocation(name, kFogDepthUniform);
  return p;
}

}  // namespace

// A failure is not remembered: the next call with the same inputs generates and builds again.
Program* ProgramCache::Ffp(const FfpInputs& inputs, StateCache& state) {
  const FfpKey key = MakeFfpKey(inputs);
  auto it = ffp_.find(key);
  if (it != ffp_.end()) return &it->second;
  const FfpProgram source = GenerateFfpProgram(key);
  std::string error;
  Refused refused = Refused::kNothing;
  // Both stages are generated for this key alone, so neither has an object to keep; Build deletes
  // them after linking.
  const GLuint program = Build({GL_VERTEX_SHADER, source.vertex, nullptr},
                               {GL_FRAGMENT_SHADER, source.fragment, nullptr}, error, refused);
  if (program == 0) {
    DebugOutput("OpenGL device: fixed-function program: " + error);
    return nullptr;
  }
  Program p = UsedProgram(program, true, state);
  for (int stage = 0; stage < kFfpStageCount; ++stage) {
    // A stage that samples nothing needs no texture unit.
    if (!FfpStageSamplesTexture(key, stage)) continue;
    BindSampler(p, "uTexture" + std::to_string(stage), static_cast<uint32_t>(stage));
  }
  // Pairs each attribute location with the vertex usage that feeds it. The list is the same for
  // each fixed-function key, whatever its vertex format holds.
  p.inputs.push_back({kFfpAttribPosition, {declusage::kPosition, 0}});
  p.inputs.push_back({kFfpAttribDiffuse, {declusage::kColor, 0}});
  for (int i = 0; i < kFfpStageCount; ++i) {
    p.inputs.push_back({static_cast<GLuint>(kFfpAttribTexCoord0 + i),
                        {declusage::kTexCoord, static_cast<uint8_t>(i)}});
  }
  return &ffp_.emplace(key, std::move(p)).first->second;
}

// Links, and on a refusal tries once more with a recompiled vertex shader. A refused fragment
// stage is not retried: its text is generated here, so there is no cached shader to replace.
Program* ProgramCache::VertexShaderFfp(uint32_t vertexId, Shader& vertexShader, FfpInputs inputs,
                                       StateCache& state) {
  std::string error;
  Refused refused = Refused::kNothing;
  Program* program = LinkVertexShaderFfp(vertexId, vertexShader, inputs, state, error, refused);
  if (program == nullptr && (refused == Refused::kVertex || refused == Refused::kLink) &&
      Replace(vertexId, vertexShader, true, refused == Refused::kVertex, state))
    program = LinkVertexShaderFfp(vertexId, vertexShader, inputs, state, error, refused);
  if (program == nullptr)
    DebugOutput("OpenGL device: vertex shader with fixed-function stages: " + error);
  return program;
}

// A vertex shader feeding the fixed-function texture stages, as Direct3D 9 runs
// one bound without a pixel shader. The stages' key and the shader key the program.
Program* ProgramCache::LinkVertexShaderFfp(uint32_t vertexId, Shader& vertexShader,
                                           FfpInputs inputs, StateCache& state, std::string& error,
                                           Refused& refused) {
  // The vertex part of the inputs is the shader's business: fixed so keys agree.
  inputs.vertex = FfpVertexFormat{false, false, kFfpStageCount};
  // Draws that differ only in vertex format or lighting thus share one program per vertex shader
  // and stage setup.
  inputs.lighting = false;
  const std::pair<uint32_t, FfpKey> key{vertexId, MakeFfpKey(inputs)};
  auto it = vertexFfp_.find(key);
  if (it != vertexFfp_.end()) return &it->second;
  const CompiledShader& vertex = vertexShader.compiled;
  // The fragment stage is generated to fit what this shader's text hands on, which is why the
  // vertex id has to be part of the key.
  const std::string fragment =
      GenerateFfpFragment(key.second, FragmentInputsFromVertexShader(vertex.glsl));
  // Passing the address of the shader's object lets Build reuse it, or fill it in when it is still
  // 0, for later programs with the same shader.
  const GLuint program = Build({GL_VERTEX_SHADER, vertex.glsl, &vertexShader.object},
                               {GL_FRAGMENT_SHADER, fragment, nullptr}, error, refused);
  if (program == 0) return nullptr;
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

Program* ProgramCache::ShaderPair(uint32_t vertexId, Shader* vertexShader, uint32_t pixelId,
                                  Shader& pixelShader, uint32_t epilogue,
                                  const FfpVertexFormat& format, StateCache& state) {
  std::string error;
  Refused refused = Refused::kNothing;
  // Each shader is made anew at most once: one pass a stage at the most.
  for (;;) {
    Program* program = LinkShaderPair(vertexId, vertexShader, pixelId, pixelShader, epilogue,
                                      format, state, error, refused);
    // Refused::kNothing beside a null program means a failure that recompiling cannot cure, such
    // as a missing fog variant, so it goes straight back to the caller.
    if (program != nullptr || refused == Refused::kNothing) return program;
    bool replaced = false;
    // A compile refusal names the guilty stage and only that one is replaced. A link refusal does
    // not say which side is wrong, so both are tried.
    if (vertexShader != nullptr && refused != Refused::kFragment)
      replaced = Replace(vertexId, *vertexShader, true, refused == Refused::kVertex, state);
    // Replace stands before the || on purpose: the other way round, a replaced vertex shader would
    // keep the pixel shader from being tried.
    if (refused != Refused::kVertex)
      replaced =
          Replace(pixelId, pixelShader, false, refused == Refused::kFragment, state) || replaced;
    if (!replaced) break;
  }
  DebugOutput("OpenGL device: shaders do not link: " + error);
  return nullptr;
}

// A vertex shader paired with a pixel shader, or a pixel shader behind the
// fixed-function vertex stage (vertex id 0; the vertex format then keys it too).
Program* ProgramCache::LinkShaderPair(uint32_t vertexId, Shader* vertexShader, uint32_t pixelId,
                                      Shader& pixelShader, uint32_t epilogue,
                                      const FfpVertexFormat& format, StateCache& state,
                                      std::string& error, Refused& refused) {
  // A shader with no colour output has nothing to test or to fog.
  if (pixelShader.noColourOutput) epilogue = 0;
  // A variant that failed goes without its alpha test; one with fog has no stand-in.
  if (epilogue != 0 && pixelShader.variants[epilogue].failed) {
    // Without the alpha test bit either the plain shader (0) or the variant with fog alone is
    // left. Only the latter can have failed too, and then nothing is left to fall back on.
    epilogue &= ~kEpilogueAlphaTest;
    if (epilogue != 0 && pixelShader.variants[epilogue].failed) {
      refused = Refused::kNothing;
      error = "its variant with fog does not build";
      return nullptr;
    }
  }
  ShaderVariant* variant = epilogue != 0 ? &pixelShader.variants[epilogue] : nullptr;
  // The variant's text is made on first use and kept with the shader, so other vertex partners
  // share it and its object.
  if (variant != nullptr && variant->glsl.empty()) {
    const auto fog = static_cast<int>((epilogue & kEpilogueFog) >> kEpilogueFogShift);
    variant->glsl =
        WithPixelEpilogue(pixelShader.compiled.glsl, (epilogue & kEpilogueAlphaTest) != 0, fog);
    if (variant->glsl.empty()) {
      // An empty result is taken to mean there is no colour output. The flag makes later calls
      // skip the attempt, and the call below goes one level deep only, since epilogue 0 asks for
      // no variant.
      pixelShader.noColourOutput = true;
      return LinkShaderPair(vertexId, vertexShader, pixelId, pixelShader, 0, format, state, error,
                            refused);
    }
  }
  // Bit 0 is set for each generated vertex stage, so its key cannot equal the 0 of a real vertex
  // shader. A pre-transformed format with diffuse and two coordinate sets gives 1 + 2 + 4 + 16 =
  // 23.
  const uint32_t formatKey = vertexId != 0 ? 0
                                           : 1u | (format.pretransformed ? 2u : 0u) |
                                                 (format.diffuse ? 4u : 0u) |
                                                 (static_cast<uint32_t>(format.texCoordSets) << 3);
  const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> key{vertexId, pixelId, formatKey,
                                                               epilogue};
  auto it = pairs_.find(key);
  if (it != pairs_.end()) return &it->second;
  const CompiledShader* vertex = vertexShader != nullptr ? &vertexShader->compiled : nullptr;
  std::string generated =
      vertex == nullptr ? VertexStageForPixelShader(format, pixelShader.compiled.glsl) : "";
  // The fog's pixel stage reads the view depth its vertex stage's variant hands on.
  const bool fogged = (epilogue & kEpilogueFog) != 0;
  // The fog variant has its own text and object beside the plain ones, because the same vertex
  // shader may also be drawn without fog.
  ShaderVariant* depth = fogged && vertexShader != nullptr ? &vertexShader->fogDepth : nullptr;
  if (depth != nullptr && depth->glsl.empty()) depth->glsl = WithFogDepth(vertex->glsl);
  if (fogged && vertex == nullptr) generated = WithFogDepth(generated);
  // An empty text means the depth could not be added. The pixel stage would then read an input
  // nobody writes, so the pair is given up without asking for a replacement.
  if ((depth != nullptr && depth->glsl.empty()) ||
      (fogged && vertex == nullptr && generated.empty())) {
    refused = Refused::kNothing;
    error = "no vertex stage to hand the fog its depth";
    return nullptr;
  }
  // The fog variant goes first, then the plain shader. The generated stage comes last and has no
  // object to keep, so Build deletes it.
  const Stage vs = depth != nullptr ? Stage{GL_VERTEX_SHADER, depth->glsl, &depth->object}
                   : vertex != nullptr
                       ? Stage{GL_VERTEX_SHADER, vertex->glsl, &vertexShader->object}
                       : Stage{GL_VERTEX_SHADER, generated, nullptr};
  GLuint program = 0;
  if (variant != nullptr) {
    program = Build(vs, {GL_FRAGMENT_SHADER, variant->glsl, &variant->object}, error, refused);
    // The mark set here makes the next call choose a lesser variant, so the recursion ends. With
    // fog and alpha test both asked for, it tries both, then fog alone, then returns null. The
    // refusal of a variant's own text therefore never reaches ShaderPair; only that of the plain
    // pixel shader does.
    if (refused == Refused::kFragment) {
      FailVariant(pixelShader, epilogue, error);
      return LinkShaderPair(vertexId, vertexShader, pixelId, pixelShader, epilogue, format, state,
                            error, refused);
    }
  } else {
    program = Build(vs, {GL_FRAGMENT_SHADER, pixelShader.compiled.glsl, &pixelShader.object}, error,
                    refused);
  }
  if (program == 0) return nullptr;
  // Taken from the lowered epilogue, so the program says what it really does, not what was asked
  // for.
  const bool alphaTest = (epilogue & kEpilogueAlphaTest) != 0;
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
    // The generated vertex stage uses the same attribute locations as the fixed-function programs,
    // and has no constants or samplers to set up.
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

// The text that ties disk entries to this driver; a different driver or GL version changes it, and
// old entries are no longer found. Empty means no program binaries are offered, and each disk path
// in this class is then skipped.
const std::string& ProgramCache::Driver() {
  if (driver_) return *driver_;
  // Set before the query, so that an empty answer is remembered too and GL is asked only once.
  driver_.emplace();
  GLint count = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
  if (count <= 0) return *driver_;
  binaryFormats_.resize(static_cast<size_t>(count));
  glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, binaryFormats_.data());
  // The line break after each part keeps neighbouring strings from running together into the same
  // text as a different split.
  for (const GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    driver_->append(text != nullptr ? text : "").push_back('\n');
  }
  return *driver_;
}

// Only the presence of an entry counts: it carries no bytes, and the vector is there to satisfy
// Load. Nothing is compiled here, so a true result is a note from earlier, which the driver may
// still contradict.
bool ProgramCache::CompiledBefore(GLenum stage, const std::string& glsl) {
  const std::string& driver = Driver();
  if (driver.empty()) return false;
  ShaderCacheKey key("glstage");
  key.Add(driver).Add(stage).Add(glsl);
  std::vector<uint8_t> none;
  return ShaderDiskCache(UserShaderCacheFolder()).Load(key, none);
}

// Must build its key from the same parts in the same order as CompiledBefore and ForgetCompiled,
// or the mark is not found again.
void ProgramCache::NoteCompiled(GLenum stage, const std::string& glsl) {
  const std::string& driver = Driver();
  if (driver.empty()) return;
  ShaderCacheKey key("glstage");
  key.Add(driver).Add(stage).Add(glsl);
  ShaderDiskCache(UserShaderCacheFolder()).Store(key, nullptr, 0);
}

void ProgramCache::ForgetCompiled(GLenum stage, const std::string& glsl) {
  const std::string& driver = Driver();
  if (driver.empty()) return;
  ShaderCacheKey key("glstage");
  key.Add(driver).Add(stage).Add(glsl);
  ShaderDiskCache(UserShaderCacheFolder()).Remove(key);
}

// Makes a shader's text anew and swaps it in, returning true only if the shader now holds a new
// text and a compiled object. On false the shader and its linked programs are unchanged, though
// the on-disk mark may be gone and the one attempt is spent.
bool ProgramCache::Replace(uint32_t id, Shader& shader, bool vertex, bool compileRefused,
                           StateCache& state) {
  const GLenum type = vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
  // The mark lied: a later run compiles the text when the shader is made, where a
  // refusal reaches the engine, which compiles the source again.
  if (compileRefused) ForgetCompiled(type, shader.compiled.glsl);
  // Recorded before the attempt, so a failed one counts as well; this is what ends the loop in
  // ShaderPair.
  if (!replaced_.insert({vertex, id}).second) return false;
  std::vector<uint8_t> code;
  CompiledShader fresh;
  // An unchanged text would only be refused again, and one for another stage cannot stand in for
  // this shader.
  if (!RecompileCachedShader(vertex, shader.compiled.glsl, code) ||
      !ReadShaderContainer(code.data(), code.size(), fresh) ||
      fresh.stage != shader.compiled.stage || fresh.glsl == shader.compiled.glsl)
    return false;
  std::string error;
  // Compiled before anything old is touched, so a refusal here leaves the shader as it was.
  const GLuint object = CompileStage(type, fresh.glsl, error);
  if (object == 0) {
    DebugOutput("OpenGL device: shader compiled again does not compile either: " + error);
    return false;
  }
  DebugOutput("OpenGL device: cached shader text the driver refuses was compiled again");
  NoteCompiled(type, fresh.glsl);
  // Programs linked from the old text are still keyed by this id and would otherwise be found by
  // the retry.
  DropPrograms(id, vertex, true, state);
  // Has to come before the reset below, which would lose the object names and leave the objects in
  // GL.
  DeleteShaderObjects(shader);
  // A full reset, because the variants, their failure marks and the colour output flag were all
  // derived from the old text.
  shader = Shader{};
  shader.compiled = std::move(fresh);
  shader.object = object;
  return true;
}

// Returns a linked program, or 0 with refused naming the step that failed. A hit on disk compiles
// nothing, so the shaders' objects may still be 0 after success; a later miss with another partner
// compiles them then.
GLuint ProgramCache::Build(Stage vertex, Stage fragment, std::string& error, Refused& refused) {
  refused = Refused::kNothing;
  const std::string& driver = Driver();
  ShaderCacheKey key("program");
  // The full texts are in the key, so a change to either stage looks for a different entry.
  key.Add(driver).Add(vertex.glsl).Add(fragment.glsl);
  const ShaderDiskCache disk(UserShaderCacheFolder());
  std::vector<uint8_t> entry;
  // Four bytes of format must be followed by at least one byte of binary.
  if (!driver.empty() && disk.Load(key, entry) && entry.size() > 4) {
    const GLenum format = static_cast<GLenum>(entry[0] | entry[1] << 8 | entry[2] << 16 |
                                              static_cast<uint32_t>(entry[3]) << 24);
    // A format the driver does not list would only raise an error.
    if (std::find(binaryFormats_.begin(), binaryFormats_.end(), static_cast<GLint>(format)) !=
        binaryFormats_.end()) {
      const GLuint program = glCreateProgram();
      glProgramBinary(program, format, entry.data() + 4, static_cast<GLsizei>(entry.size() - 4));
      GLint linked = GL_FALSE;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
      // A driver may turn down a binary it wrote itself. The stages are then compiled as if
      // nothing had been found, and the entry is stored afresh at the end.
      if (linked == GL_TRUE) return program;
      glDeleteProgram(program);
    }
  }
  // Stages without an object are compiled now; the shader's own objects are kept.
  GLuint objects[2] = {0, 0};
  const Stage* stages[2] = {&vertex, &fragment};
  for (int i = 0; i < 2; ++i) {
    const Stage& stage = *stages[i];
    objects[i] = stage.object != nullptr ? *stage.object : 0;
    if (objects[i] != 0) continue;
    objects[i] = CompileStage(stage.type, stage.glsl, error);
    if (objects[i] == 0) {
      refused = i == 0 ? Refused::kVertex : Refused::kFragment;
      // A generated vertex stage has no owner, so it is deleted here before leaving. A shader's
      // own object stays, being already stored with the shader.
      if (i == 1 && vertex.object == nullptr) glDeleteShader(objects[0]);
      return 0;
    }
    // Written back at once, so the object is kept even if the other stage or the link fails.
    if (stage.object != nullptr) *stage.object = objects[i];
  }
  const GLuint program = LinkProgram(objects[0], objects[1], error, !driver.empty());
  // Runs whether or not the link worked, since no one else knows these temporary objects.
  for (int i = 0; i < 2; ++i)
    if (stages[i]->object == nullptr) glDeleteShader(objects[i]);
  if (program == 0) refused = Refused::kLink;
  if (program == 0 || driver.empty()) return program;
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  // From here on a failure costs only the disk entry: the program is linked and is returned all
  // the same.
  if (length <= 0) return program;
  std::vector<uint8_t> binary(static_cast<size_t>(length));
  GLsizei written = 0;
  GLenum format = 0;
  glGetProgramBinary(program, length, &written, &format, binary.data());
  if (written <= 0) return program;
  // The driver may write less than the length it announced; the unused tail must not be stored.
  binary.resize(static_cast<size_t>(written));
  entry = BinaryEntry(format, binary);
  disk.Store(key, entry.data(), entry.size());
  return program;
}

// Also clears the record of the replacement, so a new shader given the same id gets its own
// attempt. Replace calls DropPrograms directly instead, to keep that record.
void ProgramCache::ForgetShader(uint32_t id, bool vertex, bool live, StateCache& state) {
  DropPrograms(id, vertex, live, state);
  replaced_.erase({vertex, id});
}

// With live false no GL call is made and only the entries go. The fixed-function map is left
// alone, as no shader id is in its keys.
void ProgramCache::DropPrograms(uint32_t id, bool vertex, bool live, StateCache& state) {
  const auto drop = [&](auto& programs, auto uses) {
    for (auto p = programs.begin(); p != programs.end();) {
      if (!uses(p->first)) {
        ++p;
        continue;
      }
      if (live) {
        glDeleteProgram(p->second.name);
        // GL may hand a deleted name out again; a state cache still holding it could take the new
        // program for the current one and skip binding it.
        state.ForgetProgram(p->second.name);
      }
      p = programs.erase(p);
    }
  };
  // Vertex and pixel ids are matched at their own places in the key, so a vertex shader and a
  // pixel shader with equal ids do not drop each other's programs.
  drop(pairs_,
       [&](const auto& key) { return (vertex ? std::get<0>(key) : std::get<1>(key)) == id; });
  if (vertex) drop(vertexFfp_, [&](const auto& key) { return key.first == id; });
}

// Needs the context still current. The maps keep their entries, so programs must not be asked for
// or used after this.
void ProgramCache::DeleteAll() {
  for (auto& [key, p] : ffp_) glDeleteProgram(p.name);
  for (auto& [key, p] : pairs_) glDeleteProgram(p.name);
  for (auto& [key, p] : vertexFfp_) glDeleteProgram(p.name);
}

}  // namespace platform::gpu::gl
