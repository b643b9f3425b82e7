/*
 * Turns the view3d command line into a filled View3dOptions or a usage error. Each argument is
 * either a NAME, which is appended to the instances, or an option, which is looked up in a table
 * whose entry parses the value and writes it into the options. Settings for a numbered instance
 * wait in lists until the arguments are read, since their NAME may come later, and are then copied
 * onto the instances. Only after that are the options checked against each other, because the
 * checks ask for the instances' final types.
 */
#include "tools/view3d_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

#include "common/messages.h"
#include "tools/render_scope.h"
#include "tools/tool.h"

namespace tools {

namespace {

constexpr const char* kView3d = "view3d";

// Comma-separated finite numbers, exactly `count` of them.
bool ParseFloats(std::string_view text, float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The last field is the whole rest of the text, commas included: with count 3, "1,2,3,4" gives
    // the fields "1", "2" and "3,4", and ParseFloat judges the last as it stands.
    const size_t comma = i + 1 < count ? text.find(',') : std::string_view::npos;
    if (i + 1 < count && comma == std::string_view::npos) return false;
    const std::string_view field = text.substr(0, comma);
    // Infinity and NaN are refused here. Values are stored one by one, so a failure leaves the
    // earlier ones written.
    if (!ParseFloat(field, values[i]) || !std::isfinite(values[i])) return false;
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return true;
}

// Parses into a local array first, so v keeps its old value when the text is refused.
bool ParseVec3(std::string_view text, common::Vec3& v) {
  float f[3];
  if (!ParseFloats(text, f, 3)) return false;
  v = {f[0], f[1], f[2]};
  return true;
}

// S (every axis) or X,Y,Z.
bool ParseScale(std::string_view text, common::Vec3& scale) {
  // A comma alone decides the form: "2" gives {2, 2, 2} and "1,-1,1" gives one value per axis.
  // Zero and negative factors pass.
  if (text.find(',') != std::string_view::npos) return ParseVec3(text, scale);
  float s = 0.0f;
  if (!ParseFloats(text, &s, 1)) return false;
  scale = {s, s, s};
  return true;
}

// Takes exactly eight hex digits, so the alpha must be written out. The check on stop refuses text
// that is only partly a number: "0xFF0000" has eight characters, but from_chars reads the 0 and
// stops at the x.
bool ParseColor(std::string_view text, uint32_t& color) {
  if (text.size() != 8) return false;
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), color, 16);
  return ec == std::errc() && stop == text.data() + text.size();
}

// Both bounds are included. A number outside them is still left in value, so callers must go by
// the result.
bool ParseIntIn(std::string_view text, int32_t low, int32_t high, int32_t& value) {
  return ParseInt(text, value) && value >= low && value <= high;
}

// The colour is hex and cannot go through ParseFloats, so it is split off at the last comma.
// "0,0,0,1,0,0,FFFF0000" gives a segment from (0, 0, 0) to (1, 0, 0) in colour FFFF0000.
bool ParseLine(std::string_view text, View3dLine& line) {
  const size_t last = text.rfind(',');
  if (last == std::string_view::npos) return false;
  float f[6];
  if (!ParseFloats(text.substr(0, last), f, 6)) return false;
  line.from = {f[0], f[1], f[2]};
  line.to = {f[3], f[4], f[5]};
  return ParseColor(text.substr(last + 1), line.color);
}

bool ParseInstance(std::string_view text, View3dInstance& instance) {
  // Without an '@' the whole text is the name and the position stays at the origin. The first '@'
  // ends the name, so "@1,2,3" fails for its empty name and "box@" for its missing numbers.
  const size_t at = text.find('@');
  instance.name = std::string(text.substr(0, at));
  if (instance.name.empty()) return false;
  return at == std::string_view::npos || ParseVec3(text.substr(at + 1), instance.position);
}

// A rule with a null form gets an empty value and must return true, because the usage error for a
// failed read prints the form as a string.
struct OptionRule {
  const char* name;
  const char* form;  // what the value must be, for the usage error; null: no value
  std::function<bool(std::string_view, View3dOptions&)> read;
};

const std::vector<OptionRule>& Rules() {
  // Built on the first call and kept for the whole run, so the pointers FindRule returns stay
  // valid.
  static const std::vector<OptionRule> rules = {
      {"--game", "a folder",
       [](std::string_view v, View3dOptions& o) { return !(o.game = v).empty(); }},
      {"-o", "a file",
       [](std::string_view v, View3dOptions& o) { return !(o.output = v).empty(); }},
      {"--size", "W,H (1 to 8192 each)",
       [](std::string_view v, View3dOptions& o) {
         const size_t comma = v.find(',');
         return comma != std::string_view::npos &&
                ParseIntIn(v.substr(0, comma), 1, kView3dMaxSize, o.width) &&
                ParseIntIn(v.substr(comma + 1), 1, kView3dMaxSize, o.height);
       }},
      {"--camera", "X,Y,Z,HEADING,PITCH",
       [](std::string_view v, View3dOptions& o) {
         float f[5];
         if (!ParseFloats(v, f, 5)) return false;
         o.cameraPosition = {f[0], f[1], f[2]};
         o.cameraHeading = f[3];
         o.cameraPitch = f[4];
         return true;
       }},
      {"--projection", "NEAR,FAR,FOV",
       [](std::string_view v, View3dOptions& o) {
         float f[3];
         if (!ParseFloats(v, f, 3)) return false;
         o.nearClip = f[0];
         o.farClip = f[1];
         o.fieldOfView = f[2];
         return true;
       }},
      {"--clear", "AARRGGBB",
       [](std::string_view v, View3dOptions& o) { return ParseColor(v, o.clearColor); }},
      {"--type", "1, 2, 3, 8 or 9",
       [](std::string_view v, View3dOptions& o) {
         return ParseInt(v, o.type) &&
                (o.type == 1 || o.type == 2 || o.type == 3 || o.type == 8 || o.type == 9);
       }},
      {"--instance-type", "K,T (T 1, 2, 3 or 8)",
       [](std::string_view v, View3dOptions& o) {
         const size_t comma = v.find(',');
         // Type 9 is left out because line lists come from --line. K can only be checked for its
         // sign here; Disagreement compares it with the number of NAMEs.
         int32_t k = 0, t = 0;
         if (comma == std::string_view::npos || !ParseIntIn(v.substr(0, comma), 0, INT32_MAX, k) ||
             !ParseInt(v.substr(comma + 1), t) || !(t == 1 || t == 2 || t == 3 || t == 8)) {
           return false;
         }
         o.instanceTypes.emplace_back(k, t);
         return true;
       }},
      {"--motion", "a name",
       [](std::string_view v, View3dOptions& o) { return !(o.motion = v).empty(); }},
      {"--frame", "a number",
       [](std::string_view v, View3dOptions& o) {
         // The flag is needed because 0 is a valid frame. Setting it before the parse does no
         // harm, as a failed read ends the command.
         o.hasFrame = true;
         return ParseFloats(v, &o.frame, 1);
       }},
      {"--render-mode", "0 to 3",
       [](std::string_view v, View3dOptions& o) { return ParseIntIn(v, 0, 3, o.renderMode); }},
      {"--vertex-blend", "0, 1 or 2",
       [](std::string_view v, View3dOptions& o) { return ParseIntIn(v, 0, 2, o.vertexBlendMode); }},
      {"--angle", "H,P,B",
       [](std::string_view v, View3dOptions& o) {
         float f[3];
         if (!ParseFloats(v, f, 3)) return false;
         o.heading = f[0];
         o.pitch = f[1];
         o.bank = f[2];
         return true;
       }},
      {"--scale", "a number or X,Y,Z",
       [](std::string_view v, View3dOptions& o) { return ParseScale(v, o.scale); }},
      {"--instance-scale", "K,S or K,X,Y,Z",
       [](std::string_view v, View3dOptions& o) {
         // Only the first comma separates K, and the rest goes to ParseScale: "1,2" scales
         // instance 1 by 2 on each axis, "1,2,3,4" by {2, 3, 4}.
         const size_t comma = v.find(',');
         int32_t k = 0;
         common::Vec3 scale;
         if (comma == std::string_view::npos || !ParseIntIn(v.substr(0, comma), 0, INT32_MAX, k) ||
             !ParseScale(v.substr(comma + 1), scale)) {
           return false;
         }
         o.instanceScales.emplace_back(k, scale);
         return true;
       }},
      {"--shadow-mode", "0 to 4",
       [](std::string_view v, View3dOptions& o) { return ParseIntIn(v, 0, 4, o.shadowMode); }},
      {"--shadow-map-type", "a whole number",
       [](std::string_view v, View3dOptions& o) { return ParseInt(v, o.shadowMapType); }},
      {"--shadow-map-level", "0 to 12",
       [](std::string_view v, View3dOptions& o) { return ParseIntIn(v, 0, 12, o.shadowMapLevel); }},
      {"--shadow-light-dir", "X,Y,Z, not all 0",
       [](std::string_view v, View3dOptions& o) {
         o.hasShadowLightDirection = true;
         // A reference, so the test for a zero vector sees the values ParseVec3 has just stored;
         // the && keeps that order.
         const common::Vec3& d = o.shadowLightDirection;
         return ParseVec3(v, o.shadowLightDirection) && (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f);
       }},
      {"--shadow-bias", "a number",
       [](std::string_view v, View3dOptions& o) {
         o.hasShadowBias = true;
         return ParseFloats(v, &o.shadowBias, 1);
       }},
      {"--cast", "an instance number from 0",
       [](std::string_view v, View3dOptions& o) {
         int32_t k = 0;
         if (!ParseIntIn(v, 0, INT32_MAX, k)) return false;
         o.casters.push_back(k);
         return true;
       }},
      {"--dof", "L,F,f",
       [](std::string_view v, View3dOptions& o) {
         float f[3];
         if (!ParseFloats(v, f, 3)) return false;
         o.dof = true;
         o.dofL = f[0];
         o.dofF = f[1];
         o.dofSmallF = f[2];
         return true;
       }},
      {"--ssao", nullptr, [](std::string_view, View3dOptions& o) { return o.ssao = true; }},
      // Any finite values: the engine must cope with what a script may store.
      {"--ssao-params", "nine numbers R,G,B,STRENGTH,TURNS,R0,R1,FULL,NONE",
       [](std::string_view v, View3dOptions& o) {
         // Sized before the parse, as ParseFloats writes in place. A filled list also makes the
         // scene use these numbers instead of kView3dSsaoParams, even if --ssao is given as well.
         o.ssaoParams.assign(9, 0.0f);
         return o.ssao = ParseFloats(v, o.ssaoParams.data(), o.ssaoParams.size());
       }},
      {"--shader-model", "1, 2 or 3",
       [](std::string_view v, View3dOptions& o) {
         return ParseIntIn(v, 1, 3, o.deviceLimits.shaderModel);
       }},
      {"--no-float-targets", nullptr,
       [](std::string_view, View3dOptions& o) {
         o.deviceLimits.floatTargets = false;
         return true;
       }},
      {"--back-cg", "a picture name",
       [](std::string_view v, View3dOptions& o) { return !(o.backCG = v).empty(); }},
      {"--debug-mode", "0 to 3",
       [](std::string_view v, View3dOptions& o) {
         int32_t n = 0;
         // The range matters later: ApplySceneOptions uses these numbers as indexes into the
         // scene's debug modes.
         if (!ParseIntIn(v, 0, 3, n)) return false;
         o.debugModes.push_back(n);
         return true;
       }},
      {"--line", "X0,Y0,Z0,X1,Y1,Z1,AARRGGBB",
       [](std::string_view v, View3dOptions& o) {
         View3dLine line;
         if (!ParseLine(v, line)) return false;
         o.lines.push_back(line);
         return true;
       }},
  };
  return rules;
}

// Matches the full name only, so a shortened option or "--size=640,480" finds no rule.
const OptionRule* FindRule(std::string_view name) {
  for (const OptionRule& rule : Rules()) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

// What the options say together; empty when they agree.
std::string Disagreement(const View3dOptions& o) {
  // Only the first problem found is reported.
  if (o.output.empty()) return "no output file (-o FILE.png)";
  if (o.type == 9) {
    if (!o.instances.empty()) return "--type 9 takes no NAME: its lines come from --line";
    if (o.lines.empty()) return "--type 9 needs at least one --line";
  } else if (o.instances.empty()) {
    return "no NAME to draw";
  }
  for (const auto& [k, t] : o.instanceTypes) {
    // The cast is harmless because the rules let no negative K into the lists.
    if (static_cast<size_t>(k) >= o.instances.size()) {
      return common::FormatString("--instance-type %d: there are only %zu NAMEs", k,
                                  o.instances.size());
    }
  }
  for (const auto& [k, scale] : o.instanceScales) {
    if (static_cast<size_t>(k) >= o.instances.size()) {
      return common::FormatString("--instance-scale %d: there are only %zu NAMEs", k,
                                  o.instances.size());
    }
  }
  // HasType also counts types set by --instance-type, so these must already be copied onto the
  // instances.
  if (!o.motion.empty() && !o.HasType(2)) return "--motion needs a type 2 instance";
  if (o.hasFrame && o.motion.empty() && !o.HasType(8)) {
    return "--frame needs --motion or a type 8 instance";
  }
  // The --line segments together make one more instance after the NAMEs. With two NAMEs and some
  // lines the count is 3, so --cast 2 means the line list and --cast 3 is refused.
  const size_t count = o.instances.size() + (o.lines.empty() ? 0 : 1);
  for (int32_t k : o.casters) {
    if (static_cast<size_t>(k) >= count) {
      return common::FormatString("--cast %d: there are only %zu instances", k, count);
    }
  }
  return {};
}

}  // namespace

// Goes through the NAMEs only: without one the answer is false, even if the common type is the
// wanted one.
bool View3dOptions::HasType(int32_t wanted) const {
  for (size_t k = 0; k < instances.size(); ++k) {
    if (TypeOf(k) == wanted) return true;
  }
  return false;
}

// Adds to what out already holds, so pass a fresh one. After an error it may be partly filled.
int ParseView3dOptions(int argc, char** argv, View3dOptions& out) {
  // Nothing asked: the usage line, as every command answers.
  if (argc <= 1) return UsageError(kView3d);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" or a '-' before a digit makes the argument a NAME, not an option.
    if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
      const OptionRule* rule = FindRule(arg);
      if (rule == nullptr) return BadArgument(kView3d, arg);
      std::string_view value;
      if (rule->form != nullptr) {
        if (i + 1 >= argc) {
          return UsageError(kView3d, "option '" + std::string(arg) + "' needs a value");
        }
        // The next argument is taken whatever it starts with, so "--camera -1,0,5,0,0" works, and
        // "--motion --frame" makes "--frame" the motion's name.
        value = argv[++i];
      }
      if (!rule->read(value, out)) {
        return UsageError(kView3d, common::FormatString("%s wants %s, not '%s'", rule->name,
                                                        rule->form, std::string(value).c_str()));
      }
      continue;
    }
    View3dInstance instance;
    if (!ParseInstance(arg, instance)) {
      return UsageError(kView3d, "'" + std::string(arg) + "' is not NAME or NAME@X,Y,Z");
    }
    out.instances.push_back(std::move(instance));
  }
  // Goes in option order, so the last entry for the same K wins. A K beyond the NAMEs is skipped
  // here and reported by Disagreement.
  for (const auto& [k, t] : out.instanceTypes) {
    if (static_cast<size_t>(k) < out.instances.size())
      out.instances[static_cast<size_t>(k)].type = t;
  }
  for (const auto& [k, scale] : out.instanceScales) {
    if (static_cast<size_t>(k) < out.instances.size()) {
      View3dInstance& instance = out.instances[static_cast<size_t>(k)];
      instance.hasScale = true;
      instance.scale = scale;
    }
  }
  const std::string problem = Disagreement(out);
  if (!problem.empty()) return UsageError(kView3d, problem);
  return 0;
}

}  // namespace tools
