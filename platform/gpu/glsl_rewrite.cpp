#include "platform/gpu/glsl_rewrite.h"

#include <cctype>

#include "platform/gpu/fog_sum.h"

namespace platform::gpu {

// Words and single punctuation marks of GLSL text, in order.
std::vector<Token> Tokens(const std::string& glsl) {
  std::vector<Token> tokens;
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = 0; i < glsl.size();) {
    const char c = glsl[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (word(c)) {
      const size_t start = i;
      while (i < glsl.size() && word(glsl[i])) ++i;
      tokens.push_back({glsl.substr(start, i - start), start});
    } else {
      tokens.push_back({std::string(1, c), i});
      ++i;
    }
  }
  return tokens;
}

// The float varyings between the stages ("in" or "out" TYPE zv_NAME ";").
std::vector<Varying> Varyings(const std::string& glsl, std::string_view direction) {
  const std::vector<Token> tokens = Tokens(glsl);
  std::vector<Varying> out;
  for (size_t i = 0; i + 3 < tokens.size(); ++i) {
    const std::string& type = tokens[i + 1].text;
    const std::string& name = tokens[i + 2].text;
    if (tokens[i].text != direction || tokens[i + 3].text != ";") continue;
    if (type != "float" && type != "vec2" && type != "vec3" && type != "vec4") continue;
    if (name.rfind("zv_", 0) != 0) continue;
    std::string qualifiers;
    for (size_t q = i; q > 0; --q) {
      const std::string& word = tokens[q - 1].text;
      if (word != "flat" && word != "smooth" && word != "noperspective" && word != "centroid") {
        break;
      }
      qualifiers = word + " " + qualifiers;
    }
    out.push_back({qualifiers, type, name});
  }
  return out;
}

// The varyings a pixel program reads, so that a vertex stage made for it declares
// exactly those.
std::vector<Varying> PixelInputs(const std::string& glsl) {
  return Varyings(glsl, "in");
}

// `void main(` (or `main(void`) `) {`, as tokens: comments and spacing aside.
bool DefinesMain(const std::string& glsl) {
  const std::vector<Token> t = Tokens(glsl);
  for (size_t i = 0; i + 3 < t.size(); ++i) {
    if (t[i].text != "void" || t[i + 1].text != "main" || t[i + 2].text != "(") continue;
    size_t close = i + 3;
    if (t[close].text == "void") ++close;
    if (close + 1 < t.size() && t[close].text == ")" && t[close + 1].text == "{") return true;
  }
  return false;
}

namespace {

// main cannot be called in GLSL; renamed, it can. The text with every `main(`
// renamed; empty when there is none.
constexpr std::string_view kRenamed = "zorna_shader_main";
std::string RenamedMain(const std::string& glsl, const std::vector<Token>& t) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i].text != "main" || t[i + 1].text != "(") continue;
    out.append(glsl, copied, t[i].at - copied);
    out += kRenamed;
    copied = t[i].at + 4;
  }
  if (copied == 0) return {};
  out.append(glsl, copied, std::string::npos);
  return out;
}

// The fog's leave at the fragment's view depth, which the vertex stage hands on
// scaled (perspective-correct, so exact: an affine function of the position, unlike
// the depth-buffer value): without a square term the amount itself, else the depth's
// share of the far clip or (scattering) the depth. An 8-bit target holds the colour
// saturated, and the fog weighs what it holds (a negative channel stays below 0).
constexpr std::string_view kPixelFogAffine = R"(uniform vec4 zorna_fog[2];
in float zorna_fog_z;
void zorna_fog_over(inout vec4 colour) {
  colour.rgb = min(colour.rgb, 1.0) * )" ZORNA_FOG_TEXT(
    ZORNA_FOG_LEAVE(zorna_fog_z, zorna_fog[0].z)) R"(;
}
)";
constexpr std::string_view kPixelFogQuadratic = R"(uniform vec4 zorna_fog[2];
in float zorna_fog_z;
void zorna_fog_over(inout vec4 colour) {
  colour.rgb = min(colour.rgb, 1.0) * )" ZORNA_FOG_TEXT(ZORNA_FOG_LEAVE(
    ZORNA_FOG_AMOUNT(zorna_fog[0].x, zorna_fog[0].y, zorna_fog_z), zorna_fog[0].z)) R"(;
}
)";
constexpr std::string_view kPixelFogScattering = R"(uniform vec4 zorna_fog[2];
in float zorna_fog_z;
void zorna_fog_over(inout vec4 colour) {
  vec2 ray = gl_FragCoord.xy * zorna_fog[1].xy + zorna_fog[1].zw;
  colour.rgb = min(colour.rgb, 1.0) * )" ZORNA_FOG_TEXT(
    ZORNA_FOG_SCATTERING_LEAVE(zorna_fog[0].w, zorna_fog_z, ray)) R"(;
}
)";

}  // namespace

// The fog, then the alpha test of Direct3D 9, on the colour output (location 0),
// applied after the shader's own main has run.
std::string WithPixelEpilogue(const std::string& glsl, bool alphaTest, int fog) {
  const std::vector<Token> t = Tokens(glsl);
  std::string colour;
  for (size_t i = 0; i + 8 < t.size() && colour.empty(); ++i) {
    if (t[i].text == "location" && t[i + 1].text == "=" && t[i + 2].text == "0" &&
        t[i + 3].text == ")" && t[i + 4].text == "out" && t[i + 5].text == "vec4" &&
        t[i + 7].text == ";") {
      colour = t[i + 6].text;
    }
  }
  if (colour.empty()) return {};
  std::string out = RenamedMain(glsl, t);
  if (out.empty()) return {};
  if (fog != 0) {
    out += "\n" + std::string(fog == static_cast<int>(kFogAffine)      ? kPixelFogAffine
                              : fog == static_cast<int>(kFogQuadratic) ? kPixelFogQuadratic
                                                                       : kPixelFogScattering);
  }
  if (alphaTest) out += "\n" + FfpAlphaTestFunction();
  out += "void main() {\n  " + std::string(kRenamed) + "();\n";
  if (fog != 0) out += "  zorna_fog_over(" + colour + ");\n";
  // An 8-bit target holds the colour saturated; the test sees that value.
  if (alphaTest) out += "  zorna_alpha_test(clamp(" + colour + ".a, 0.0, 1.0));\n";
  out += "}\n";
  return out;
}

// The view depth as an affine function of the clip position the stage wrote.
std::string WithFogDepth(const std::string& vertexGlsl) {
  std::string out = RenamedMain(vertexGlsl, Tokens(vertexGlsl));
  if (out.empty()) return {};
  out += "\nuniform vec4 " + std::string(kFogDepthUniform) + ";\nout float zorna_fog_z;\n";
  out += "void main() {\n  " + std::string(kRenamed) + "();\n";
  out += "  zorna_fog_z = dot(" + std::string(kFogDepthUniform) + ".xy, gl_Position.zw) + " +
         kFogDepthUniform + ".z;\n}\n";
  return out;
}

// The fixed-function fragment stage's inputs taken from a vertex shader's outputs
// by semantic; those it does not write keep the fragment stage's defaults.
FfpFragmentInputs FragmentInputsFromVertexShader(const std::string& vertexGlsl) {
  FfpFragmentInputs in;
  for (const Varying& v : Varyings(vertexGlsl, "out")) {
    const bool colour = v.name == "zv_COLOR0";
    int set = -1;
    if (v.name.rfind("zv_TEXCOORD", 0) == 0 && v.name.size() == 12 &&
        std::isdigit(static_cast<unsigned char>(v.name[11]))) {
      set = v.name[11] - '0';
    }
    if (!colour && (set < 0 || set >= kFfpStageCount)) continue;
    in.declarations += v.qualifiers + "in " + v.type + " " + v.name + ";\n";
    if (colour) {
      const std::string widened = v.type == "vec4"   ? v.name
                                  : v.type == "vec3" ? "vec4(" + v.name + ", 1.0)"
                                  : v.type == "vec2" ? "vec4(" + v.name + ", 0.0, 1.0)"
                                                     : "vec4(" + v.name + ", 0.0, 0.0, 1.0)";
      // Colour interpolators carry 0..1, as the fixed-function stages take them.
      in.diffuse = "clamp(" + widened + ", 0.0, 1.0)";
    } else {
      in.texCoords[set] = v.type == "float"  ? "vec2(" + v.name + ", 0.0)"
                          : v.type == "vec2" ? v.name
                                             : v.name + ".xy";
    }
  }
  return in;
}

}  // namespace platform::gpu
