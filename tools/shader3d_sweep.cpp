/*
 * Draws one small frame with each chosen pair of vertex and pixel shader, to show that every pair
 * can be created, bound and drawn. Shader keys are gathered in a set, so requests that lead to the
 * same pair are drawn once. RunSweep fetches each pair from the shader manager, draws it through
 * one shared scene and stops at the first failure. Sweep parses the arguments, sets the game
 * folder before the engine and manager are made, and turns the result into output and an exit
 * code.
 */
#include "tools/shader3d_sweep.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "engine3d/draw_records.h"
#include "engine3d/engine_error.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/screen_quad.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/offscreen_engine.h"
#include "tools/render_scope.h"
#include "tools/tool.h"

namespace tools::shader3d {

namespace fs = std::filesystem;
using harroengine::MaterialKeyFields;
using harroengine::MaterialRequest;

namespace {

constexpr const char* kCommand = "shader3d";

// The filters the renderer's passes request, and the precision and model each uses.
struct FilterUse {
  const char* file;
  int32_t model;
};
constexpr FilterUse kFilters[] = {{"ps_shadeoff3.fx", 20},
                                  {"ps_shadeoff3w.fx", 20},
                                  {"ps_shadeoff11w.fx", 20},
                                  {"ps_ssao.fx", 30},
                                  {"ps_dof.fx", 20}};

// Both keys come from the same fields, so the two shaders fit each other. Fields that differ but
// give equal keys merge in the callers' sets.
SweepVariant MaterialVariant(const MaterialKeyFields& f) {
  return {harroengine::MakeMaterialVertexShaderKey(f), harroengine::MakeMaterialPixelShaderKey(f)};
}

// The request BeginShadowMap makes.
MaterialRequest ShadowMapRequest(int32_t shadowMode, bool skinned) {
  MaterialRequest r;
  r.textured = true;
  r.shadowMode = shadowMode;
  r.vertexOperation = skinned;
  return r;
}

// Adds the pairs whose keys do not come from material fields. A vertex key of 0 means no vertex
// shader: RunSweep then passes null and the scene draws its quad instead of the triangle.
void AddFamilies(std::set<SweepVariant>& out) {
  for (uint32_t precision : {0u, 1u}) {
    // Bit 25 is 0x02000000, so the second round turns 0x10000000 and 0x14000000 into 0x12000000
    // and 0x16000000. Each round inserts two pairs and five filters, 14 in all at most.
    const uint32_t p = precision << 25;
    out.insert({0x10000000u + p, 0x14000000u + p});
    out.insert({0x10000001u + p, 0x14000000u + p});
    for (const FilterUse& filter : kFilters) {
      out.insert({0, harroengine::MakeFilterShaderKey(precision != 0, filter.file, filter.model)});
    }
  }
}

// Varies one field at a time from a lit, textured base, instead of trying all combinations. This
// keeps the sweep short, but a fault that needs two unusual fields together shows only with
// AllVariants.
std::vector<SweepVariant> DefaultVariants() {
  std::set<SweepVariant> variants;
  MaterialKeyFields base;
  base.lighting = 1;
  base.texture = 1;
  // Each field's values; the base keeps the others.
  struct Field {
    // A pointer to member lets one loop set any of the fields. A new key field is swept by default
    // only once it has a row in the table below, with the number of its values.
    uint32_t MaterialKeyFields::*member;
    uint32_t values;
  };
  constexpr Field kFields[] = {
      {&MaterialKeyFields::environment, 2},
      {&MaterialKeyFields::vertexOperation, 2},
      {&MaterialKeyFields::debugMode, 4},
      {&MaterialKeyFields::texture, 2},
      {&MaterialKeyFields::textureLapping, 4},
      {&MaterialKeyFields::lighting, 2},
      {&MaterialKeyFields::z, 2},
      {&MaterialKeyFields::lightMap, 2},
      {&MaterialKeyFields::fog, 4},
      {&MaterialKeyFields::skyDome, 2},
      {&MaterialKeyFields::shadowReceive, 2},
      {&MaterialKeyFields::bump, 4},
      {&MaterialKeyFields::fullPrecision, 2},
      {&MaterialKeyFields::specular, 2},
  };
  // The value counts add up to 36, so the two models give 72 insertions. Many repeat: texture = 1
  // and lighting = 1 both give the base again, and the set drops such copies.
  for (uint32_t model3 : {0u, 1u}) {
    for (const Field& field : kFields) {
      for (uint32_t value = 0; value < field.values; ++value) {
        MaterialKeyFields f = base;
        f.shaderModel3 = model3;
        // field.member is evaluated first and then applied to f, a fresh copy of the base, so
        // changes do not pile up from one round to the next.
        f.*field.member = value;
        variants.insert(MaterialVariant(f));
      }
    }
  }
  // BeginShadowMap: each shadow mode, rigid and skinned; the Z map's draws, which
  // light nothing.
  harroengine::CDrawContext context;
  for (int32_t mode = 1; mode <= 3; ++mode) {
    for (bool skinned : {false, true}) {
      variants.insert(MaterialVariant(
          harroengine::SelectMaterialFields(ShadowMapRequest(mode, skinned), context)));
    }
  }
  MaterialRequest z;
  z.textured = z.z = true;
  variants.insert(MaterialVariant(harroengine::SelectMaterialFields(z, context)));
  AddFamilies(variants);
  // The set hands out its pairs sorted and without repeats, so the sweep takes them in the same
  // order on every run.
  return {variants.begin(), variants.end()};
}

// Goes through 4 debug modes, 2 precisions and 4 fogs, 32 contexts in all. Each takes 6 shadow-map
// requests and 2048 * 4 = 8192 others, of which the quarter with both z and lighting is skipped.
// That makes 32 * 6150 = 196,800 requests; only their distinct pairs are kept and drawn.
std::vector<SweepVariant> AllVariants() {
  std::set<SweepVariant> variants;
  harroengine::CDrawContext context;
  for (int32_t debug = 0; debug < 4; ++debug) {
    for (int32_t precision = 0; precision < 2; ++precision) {
      // The context is reused and changed in place. These settings reach the keys through
      // SelectMaterialFields, so they must be set before the requests inside are turned into
      // variants.
      context.shaderDebugMode = debug;
      context.shaderPrecisionMode = precision;
      for (int32_t fog = 0; fog < 4; ++fog) {
        context.fog = fog;
        for (int32_t mode = 1; mode <= 3; ++mode) {
          for (bool skinned : {false, true}) {
            variants.insert(MaterialVariant(
                harroengine::SelectMaterialFields(ShadowMapRequest(mode, skinned), context)));
          }
        }
        // Every request Begin can make: eleven flags and the bump mode (model 3
        // exactly when bump mapping is asked for); the Z map's draws light nothing.
        for (uint32_t bits = 0; bits < (1u << 11); ++bits) {
          for (int32_t bump = 0; bump < 4; ++bump) {
            MaterialRequest r;
            // Each flag has its own bit, so bits counts through all combinations. For example,
            // 0x203 asks for lighting, textured and z, and is skipped below. A new flag needs a
            // further bit and a higher limit in the loop.
            r.lighting = bits & 1;
            r.textured = bits & 2;
            r.stage3 = bits & 4;
            r.stage4 = bits & 8;
            r.specular = (bits >> 4) & 1;
            r.lightMap = (bits >> 5) & 1;
            r.shadowReceive = bits & 64;
            r.vertexOperation = bits & 128;
            r.environment = bits & 256;
            r.z = bits & 512;
            r.skyDome = bits & 1024;
            if (r.z && r.lighting) continue;
            r.bump = bump;
            r.shaderModel = bump > 0 ? 30 : 20;
            variants.insert(MaterialVariant(harroengine::SelectMaterialFields(r, context)));
          }
        }
      }
    }
  }
  AddFamilies(variants);
  return {variants.begin(), variants.end()};
}

// Every element a material or shadow-map vertex shader can read.
struct SweepVertex {
  float position[3];
  float normal[3];
  float tangent[3];
  uint32_t colour;
  float uv0[2];
  float uv1[2];
  uint8_t blendIndices[4];
  float blendWeights[4];
};
// Listed in the order of SweepVertex's members, because Create copies the vertices as raw bytes:
// 76 for each, 228 for the three. A change to one list must be made in the other too.
constexpr int32_t kSweepElements[] = {
    graphengine::kElementPosition,     graphengine::kElementNormal,
    graphengine::kElementTangent,      graphengine::kElementDiffuse,
    graphengine::kElementTexCoord0,    graphengine::kElementTexCoord1,
    graphengine::kElementBlendIndices, graphengine::kElementBlendWeights};

// What every draw shares: a small target, a triangle and a quad.
class CSweepScene {
 public:
  // The engine is borrowed and must outlive the scene, whose destructor still releases the vertex
  // buffer.
  explicit CSweepScene(IGraphEngine& engine) : engine_(engine) {}
  ~CSweepScene() {
    if (triangle_ != nullptr) triangle_->Release();
  }
  CSweepScene(const CSweepScene&) = delete;
  CSweepScene& operator=(const CSweepScene&) = delete;

  // Must succeed before Draw is called. After a failure the scene can only be destroyed; the
  // destructor releases the buffer if it was made.
  bool Create() {
    triangle_ = engine_.CreateVertexBuffer();
    if (triangle_ == nullptr ||
        !triangle_->Create(3, kSweepElements, static_cast<int32_t>(std::size(kSweepElements)),
                           false)) {
      return false;
    }
    // Draw uses identity transforms, so these positions are already clip coordinates: x and y lie
    // within -1 to 1 and z within 0 to 1. The empty indices and the weights 1, 0, 0, 0 tie each
    // vertex wholly to bone 0, the one bone that Draw sets up.
    const SweepVertex vertices[3] = {
        {{0, 0.8f, 0.5f},
         {0, 0, -1},
         {1, 0, 0},
         0xFFFFFFFF,
         {0.5f, 0},
         {0.5f, 0},
         {},
         {1, 0, 0, 0}},
        {{0.8f, -0.8f, 0.5f}, {0, 0, -1}, {1, 0, 0}, 0xFFFFFFFF, {1, 1}, {1, 1}, {}, {1, 0, 0, 0}},
        {{-0.8f, -0.8f, 0.5f}, {0, 0, -1}, {1, 0, 0}, 0xFFFFFFFF, {0, 1}, {0, 1}, {}, {1, 0, 0, 0}},
    };
    void* bytes = triangle_->Lock();
    if (bytes == nullptr) return false;
    std::memcpy(bytes, vertices, sizeof vertices);
    // The buffer must be unlocked before it can be drawn from; the target and the quad are made
    // only if that works.
    return triangle_->Unlock() &&
           target_.Create(kSize, kSize, graphengine::kFormatKindA8R8G8B8, true, 0, &engine_) &&
           quad_.Create(&engine_, 0, 0, kSize, kSize, 0xFFFFFFFF, 1, 1);
  }

  // Identity transforms, white colour and identity bones, so the triangle shows.
  bool Draw(IVertexShader* vertex, IPixelShader* pixel) {
    bool ok = target_.Begin() && engine_.ClearTargetAndZ(0xFF000000, 1.0f) && engine_.BeginScene();
    if (!ok) return false;
    // With the depth test off, a variant's depth output cannot hide the shape.
    ok = engine_.SetZEnable(false) && pixel->Bind();
    if (ok && vertex != nullptr) {
      const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      // Holds 256 registers of four floats, all sent at once. Those not set below are therefore
      // zero for every variant, instead of keeping what the previous one left.
      float registers[256 * 4] = {};
      // A matrix takes 16 floats, or four registers, so the three copies fill c0 to c11. Register
      // n starts at float 4 * n, which puts c16 at float 64.
      for (int32_t r = 0; r < 3; ++r) std::memcpy(registers + 16 * r, identity, sizeof identity);
      for (int32_t i = 0; i < 4; ++i) registers[16 * 4 + i] = 1.0f;  // c16 multiply colour
      // Bone 0 at rest for both palettes (c4 onward and c30 onward).
      registers[4 * 4 + 3] = 1.0f;
      registers[30 * 4 + 3] = 1.0f;
      ok = vertex->Bind() && vertex->SetFloatArray(0, registers, 256 * 4) && triangle_->Bind() &&
           triangle_->DrawTriangleList(0, 1) && vertex->Unbind();
    } else if (ok) {
      ok = quad_.Draw();
    }
    // The call stands before "&& ok" so that it runs even when the draw failed; the other way
    // round it would be skipped. EndScene and End follow the same pattern, undoing the steps in
    // reverse order while ok keeps an earlier failure.
    ok = pixel->Unbind() && ok;
    ok = engine_.EndScene() && ok;
    return target_.End() && ok;
  }

 private:
  static constexpr int32_t kSize = 16;
  IGraphEngine& engine_;
  IVertexBuffer* triangle_ = nullptr;
  harroengine::CRenderTarget target_;
  harroengine::CScreenQuad quad_;
};

std::string KeyText(uint32_t key) {
  char text[16];
  // Two characters of prefix, eight digits and the terminator make 11, which fits the 16. Small
  // keys are padded: 1 gives 0x00000001.
  std::snprintf(text, sizeof text, "0x%08x", key);
  return text;
}

}  // namespace

std::vector<SweepVariant> SweepVariants(bool all) {
  return all ? AllVariants() : DefaultVariants();
}

SweepResult RunSweep(graphengine::CGraphEngine& engine, harroengine::CShaderManager& manager,
                     const std::vector<SweepVariant>& variants) {
  // An empty reason is the sign of success that Sweep tests. After a failure, drawn still counts
  // the pairs that worked, but the two shader totals stay unset.
  SweepResult result;
  CSweepScene scene(engine);
  if (!scene.Create()) {
    result.reason = "the sweep's target and geometry cannot be made";
    return result;
  }
  std::set<uint32_t> vertexKeys, pixelKeys;
  for (const SweepVariant& v : variants) {
    // Noted before anything can fail, so an early return leaves the pair at fault here; it is
    // cleared after the last variant.
    result.failed = v;
    // Key 0 is never asked of the manager. The holder is then empty and releases nothing, and the
    // null test below applies only to a key that should have given a shader.
    Held<IVertexShader> vertex(v.vertexKey != 0 ? manager.GetVertexShader(v.vertexKey) : nullptr);
    if (v.vertexKey != 0 && !vertex) {
      result.reason = "vertex shader " + KeyText(v.vertexKey) + " failed";
      return result;
    }
    Held<IPixelShader> pixel(manager.GetPixelShader(v.pixelKey));
    if (!pixel) {
      result.reason = "pixel shader " + KeyText(v.pixelKey) + " failed";
      return result;
    }
    if (!scene.Draw(vertex.get(), pixel.get())) {
      result.reason =
          "the pair " + KeyText(v.vertexKey) + ", " + KeyText(v.pixelKey) + " does not draw";
      return result;
    }
    // Sets are used because pairs share shaders: 0x10000000 and 0x10000001 are both drawn with
    // 0x14000000, which counts as two vertex shaders and one pixel shader.
    if (v.vertexKey != 0) vertexKeys.insert(v.vertexKey);
    pixelKeys.insert(v.pixelKey);
    ++result.drawn;
    // One variant a frame: its shaders die between frames, as the renderer's would.
    vertex.reset();
    pixel.reset();
    // Must come after both holders are reset, since a shader that is still held is not unused.
    // Without it the shaders of a long sweep could pile up.
    engine.PurgeUnusedObjects();
  }
  result.failed = {};
  result.vertexShaders = vertexKeys.size();
  result.pixelShaders = pixelKeys.size();
  return result;
}

int Sweep(int argc, char** argv) {
  std::string game;
  bool all = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // "--game" as the last argument has no value, so it falls through to BadArgument.
    if (arg == "--game" && i + 1 < argc) {
      game = argv[++i];
    } else if (arg == "--all") {
      all = true;
    } else {
      return BadArgument(kCommand, arg);
    }
  }
  if (game.empty()) return UsageError(kCommand, "sweep needs --game DIR");
  const std::string folder = GameFolderOption(game);
  if (folder.empty()) return Failure(kCommand, game, "no such folder");
  platform::Paths().SetBaseFolder(folder);
  // Empties the transcript, so that the messages printed after a failure come from this run.
  platform::TakeTranscript();

  COffscreenEngine offscreen;
  std::string why;
  if (!offscreen.Setup(why)) return Failure(kCommand, game, why);
  // Declared after offscreen and so destroyed before it, because the manager works with that
  // engine.
  harroengine::CShaderManager manager(offscreen.engine());
  SweepResult result;
  if (!manager.Open()) {
    result.reason =
        "the archive " + platform::SjisToUtf8Lossy(manager.ArchivePath()) + " cannot be read";
  } else {
    result = RunSweep(*offscreen.engine(), manager, SweepVariants(all));
  }
  if (!result.reason.empty()) {
    // The engine's messages as its boxes showed them, then the tool's line.
    for (const platform::TranscriptEntry& box : platform::TakeTranscript()) {
      std::string text = platform::SjisToUtf8Lossy(box.text);
      // Ends each message with exactly one line break if it had none, so that two boxes do not run
      // together; an empty box becomes a blank line.
      if (text.empty() || text.back() != '\n') text += '\n';
      std::fputs(text.c_str(), stderr);
    }
    return Failure(kCommand, game, result.reason);
  }
  std::printf("%zu variants: %zu vertex, %zu pixel shaders, all drawn\n", result.drawn,
              result.vertexShaders, result.pixelShaders);
  return 0;
}

}  // namespace tools::shader3d
