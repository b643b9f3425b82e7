// zornarun-shaderc's compile: HLSL through glslang's front end into SPIR-V, the
// legalising passes, then GLSL 330 through SPIRV-Cross, with the tables the device
// needs (shader_compiler.h). It runs only in the compiler's process.
#include "platform/shader/shader_compiler.h"

// The installed glslang is built with its HLSL front end; this exposes its switches.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/optimizer.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <tuple>

#include <pthread.h>

#include "platform/debug_output.h"
#include "platform/process/lazy_library.h"
#include "platform/shader/shader_compiler_protocol.h"
#include "platform/shader/shader_preprocessor.h"
#include "platform/shaderc/tree_fold.h"

namespace platform {

namespace {

constexpr const char* kSpvcLibrary = kSpirvCrossLibrary;

// --- SPIRV-Cross, opened by the first compile -----------------------------------

// Only the compiler needs it, and only a run that compiles a shader opens it. Its C
// interface: handles are opaque, ids are SPIR-V ids.
struct SpvcContextData;
struct SpvcIr;
struct SpvcCompilerData;
struct SpvcResourcesData;
struct SpvcOptionsData;
struct SpvcTypeData;
struct SpvcSetData;
using spvc_context = SpvcContextData*;
using spvc_parsed_ir = SpvcIr*;
using spvc_compiler = SpvcCompilerData*;
using spvc_resources = SpvcResourcesData*;
using spvc_compiler_options = SpvcOptionsData*;
using spvc_type = const SpvcTypeData*;
using spvc_set = const SpvcSetData*;
using spvc_result = int;
using spvc_bool = unsigned char;
using SpvId = uint32_t;

struct spvc_reflected_resource {
  SpvId id;
  SpvId base_type_id;
  SpvId type_id;
  const char* name;
};

constexpr spvc_result SPVC_SUCCESS = 0;
constexpr spvc_bool SPVC_FALSE = 0;
constexpr spvc_bool SPVC_TRUE = 1;
constexpr int SPVC_BACKEND_GLSL = 1;
constexpr int SPVC_CAPTURE_MODE_TAKE_OWNERSHIP = 1;

enum spvc_resource_type {
  SPVC_RESOURCE_TYPE_UNIFORM_BUFFER = 1,
  SPVC_RESOURCE_TYPE_STORAGE_BUFFER = 2,
  SPVC_RESOURCE_TYPE_STAGE_INPUT = 3,
  SPVC_RESOURCE_TYPE_STAGE_OUTPUT = 4,
  SPVC_RESOURCE_TYPE_SAMPLED_IMAGE = 7,
  SPVC_RESOURCE_TYPE_SEPARATE_IMAGE = 10,
  SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS = 11,
};

// Options carry their backend in the high bits: common 1 << 24, GLSL 2 << 24.
enum spvc_compiler_option {
  SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION = (1 << 24) | 3,
  SPVC_COMPILER_OPTION_FLIP_VERTEX_Y = (1 << 24) | 4,
  SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION = (2 << 24) | 7,
  SPVC_COMPILER_OPTION_GLSL_VERSION = (2 << 24) | 8,
  SPVC_COMPILER_OPTION_GLSL_ES = (2 << 24) | 9,
};

// SPIR-V's own numbers.
enum SpvDecoration {
  SpvDecorationBuiltIn = 11,
  SpvDecorationLocation = 30,
  SpvDecorationBinding = 33,
  SpvDecorationUserSemantic = 5635,
};
constexpr unsigned SpvBuiltInPosition = 0;
constexpr unsigned SpvBuiltInPointSize = 1;

using SpvcErrorCallback = void (*)(void*, const char*);

#define ZORNA_SPVC_FUNCTIONS(X)                                                                   \
  X(spvc_context_create, spvc_result, (spvc_context*))                                            \
  X(spvc_context_destroy, void, (spvc_context))                                                   \
  X(spvc_context_set_error_callback, void, (spvc_context, SpvcErrorCallback, void*))              \
  X(spvc_context_parse_spirv, spvc_result, (spvc_context, const SpvId*, size_t, spvc_parsed_ir*)) \
  X(spvc_context_create_compiler, spvc_result,                                                    \
    (spvc_context, int, spvc_parsed_ir, int, spvc_compiler*))                                     \
  X(spvc_compiler_create_compiler_options, spvc_result, (spvc_compiler, spvc_compiler_options*))  \
  X(spvc_compiler_options_set_bool, spvc_result,                                                  \
    (spvc_compiler_options, spvc_compiler_option, spvc_bool))                                     \
  X(spvc_compiler_options_set_uint, spvc_result,                                                  \
    (spvc_compiler_options, spvc_compiler_option, unsigned))                                      \
  X(spvc_compiler_install_compiler_options, spvc_result, (spvc_compiler, spvc_compiler_options))  \
  X(spvc_compiler_compile, spvc_result, (spvc_compiler, const char**))                            \
  X(spvc_compiler_add_header_line, spvc_result, (spvc_compiler, const char*))                     \
  X(spvc_compiler_flatten_buffer_block, spvc_result, (spvc_compiler, SpvId))                      \
  X(spvc_compiler_get_active_interface_variables, spvc_result, (spvc_compiler, spvc_set*))        \
  X(spvc_compiler_set_enabled_interface_variables, spvc_result, (spvc_compiler, spvc_set))        \
  X(spvc_compiler_create_shader_resources_for_active_variables, spvc_result,                      \
    (spvc_compiler, spvc_resources*, spvc_set))                                                   \
  X(spvc_resources_get_resource_list_for_type, spvc_result,                                       \
    (spvc_resources, spvc_resource_type, const spvc_reflected_resource**, size_t*))               \
  X(spvc_compiler_set_decoration, void, (spvc_compiler, SpvId, SpvDecoration, unsigned))          \
  X(spvc_compiler_set_name, void, (spvc_compiler, SpvId, const char*))                            \
  X(spvc_compiler_unset_decoration, void, (spvc_compiler, SpvId, SpvDecoration))                  \
  X(spvc_compiler_get_decoration, unsigned, (spvc_compiler, SpvId, SpvDecoration))                \
  X(spvc_compiler_get_decoration_string, const char*, (spvc_compiler, SpvId, SpvDecoration))      \
  X(spvc_compiler_get_member_name, const char*, (spvc_compiler, SpvId, unsigned))                 \
  X(spvc_compiler_get_type_handle, spvc_type, (spvc_compiler, SpvId))                             \
  X(spvc_type_get_num_member_types, unsigned, (spvc_type))                                        \
  X(spvc_compiler_get_declared_struct_size, spvc_result, (spvc_compiler, spvc_type, size_t*))     \
  X(spvc_compiler_get_declared_struct_member_size, spvc_result,                                   \
    (spvc_compiler, spvc_type, unsigned, size_t*))                                                \
  X(spvc_compiler_type_struct_member_offset, spvc_result,                                         \
    (spvc_compiler, spvc_type, unsigned, unsigned*))

struct SpvcApi {
  ZORNA_SPVC_FUNCTIONS(ZORNA_OPTIONAL_SLOT)
};

// Null when SPIRV-Cross (or one of its functions) is missing. Once per process.
const SpvcApi* LoadSpvc() {
  static const SpvcApi* const loaded =
      LoadOptionalApi<SpvcApi>(kSpvcLibrary, ZORNA_OPTIONAL_BINDER(ZORNA_SPVC_FUNCTIONS));
  return loaded;
}

// Only called once SpirvToGlsl found the library.
const SpvcApi& Spvc() {
  return *LoadSpvc();
}

struct Profile {
  const char* name;
  ShaderStage stage;
  uint8_t model;
};

const Profile kProfiles[] = {
    {"vs_2_0", ShaderStage::kVertex, 2},
    {"vs_3_0", ShaderStage::kVertex, 3},
    {"ps_2_0", ShaderStage::kPixel, 2},
    {"ps_3_0", ShaderStage::kPixel, 3},
};

// Usage names in ShaderInputUsage order.
const char* const kUsageNames[] = {
    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT",
    "BINORMAL", "TESSFACTOR",  "POSITIONT",    "COLOR",  "FOG",   "DEPTH",    "SAMPLE"};

// One compiler message a line, as the compiler wrote them: line ends made "\n",
// trailing blanks and empty lines gone.
std::string MessageLines(std::string_view text) {
  std::string lines;
  size_t lineStart = 0;
  const auto endLine = [&] {
    while (lines.size() > lineStart && lines.back() == ' ') lines.pop_back();
    if (lines.size() > lineStart) lines += '\n';
    lineStart = lines.size();
  };
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      endLine();
      continue;
    }
    lines += c;
  }
  endLine();
  if (!lines.empty()) lines.pop_back();
  return lines;
}

struct Semantic {
  std::string base;  // upper case, without the index
  uint32_t index = 0;
};

bool ParseSemantic(const char* text, Semantic& out) {
  if (text == nullptr || *text == '\0') return false;
  std::string s;
  for (const char* p = text; *p; ++p)
    s += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  size_t digits = s.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
  if (digits == 0 || s.size() - digits > 2) return false;
  out.base = s.substr(0, digits);
  out.index = digits == s.size() ? 0 : static_cast<uint32_t>(std::stoul(s.substr(digits)));
  return true;
}

int UsageOf(const std::string& base) {
  for (size_t i = 0; i < std::size(kUsageNames); ++i)
    if (base == kUsageNames[i]) return static_cast<int>(i);
  return -1;
}

struct SpvcContext {
  spvc_context ctx = nullptr;
  std::string error;
  SpvcContext() {
    Spvc().spvc_context_create(&ctx);
    Spvc().spvc_context_set_error_callback(
        ctx, [](void* user, const char* e) { static_cast<SpvcContext*>(user)->error = e; }, this);
  }
  ~SpvcContext() { Spvc().spvc_context_destroy(ctx); }
  SpvcContext(const SpvcContext&) = delete;
  SpvcContext& operator=(const SpvcContext&) = delete;
};

std::atomic<bool> g_legaliseAlways{false};

// SPIR-V numbers the scan below reads.
enum SpvOp : uint32_t {
  SpvOpTypeImage = 25,
  SpvOpTypeSampler = 26,
  SpvOpTypeSampledImage = 27,
  SpvOpTypeArray = 28,
  SpvOpTypeRuntimeArray = 29,
  SpvOpTypeStruct = 30,
  SpvOpTypePointer = 32,
  SpvOpFunction = 54,
  SpvOpFunctionParameter = 55,
  SpvOpFunctionEnd = 56,
  SpvOpFunctionCall = 57,
  SpvOpVariable = 59,
  SpvOpLoad = 61,
  SpvOpStore = 62,
  SpvOpAccessChain = 65,
  SpvOpInBoundsAccessChain = 66,
  SpvOpVectorShuffle = 79,
  SpvOpCompositeConstruct = 80,
  SpvOpCompositeExtract = 81,
  SpvOpCompositeInsert = 82,
  SpvOpTranspose = 84,
  SpvOpFAdd = 129,
  SpvOpFSub = 131,
  SpvOpFMul = 133,
  SpvOpFDiv = 136,
  SpvOpVectorTimesScalar = 142,
  SpvOpMatrixTimesScalar = 143,
  SpvOpVectorTimesMatrix = 144,
  SpvOpMatrixTimesVector = 145,
  SpvOpMatrixTimesMatrix = 146,
  SpvOpDot = 148,
  SpvOpExtInst = 12,
  SpvOpName = 5,
  SpvOpEntryPoint = 15,
  SpvOpTypeFunction = 33,
  SpvOpConstant = 43,
  SpvOpDecorate = 71,
  SpvOpLabel = 248,
  SpvOpDecorateString = 5632,
  SpvOpMemberDecorateString = 5633,
  SpvOpMemberName = 6,
  SpvOpMemberDecorate = 72,
  SpvOpSource = 3,
  SpvOpExtension = 10,
  SpvOpExtInstImport = 11,
  SpvOpMemoryModel = 14,
  SpvOpExecutionMode = 16,
  SpvOpCapability = 17,
  SpvOpTypeVoid = 19,
  SpvOpTypeBool = 20,
  SpvOpTypeInt = 21,
  SpvOpTypeFloat = 22,
  SpvOpTypeVector = 23,
  SpvOpTypeMatrix = 24,
  SpvOpTypeForwardPointer = 39,
  SpvOpConstantTrue = 41,
  SpvOpConstantNull = 46,
  SpvOpConstantComposite = 44,
  SpvOpReturn = 253,
  SpvOpReturnValue = 254,
  SpvOpUndef = 1,
  SpvOpCopyMemory = 63,
  SpvOpCopyObject = 83,
  SpvOpSelect = 169,
  SpvOpPhi = 245,
};
constexpr uint32_t SpvStorageInput = 1;
constexpr uint32_t SpvStorageUniform = 2;
constexpr uint32_t SpvStorageOutput = 3;
constexpr uint32_t SpvStoragePrivate = 6;
constexpr uint32_t SpvStorageFunction = 7;
constexpr size_t kSpirvHeaderWords = 5;

// True unless every texture or sampler held outside a uniform is one that
// SPIRV-Cross turns into GLSL as it stands: a parameter (only read or passed on),
// or a local written once, from a loaded value, in the block that then only reads
// it or passes it on. That is how glslang hands a texture to an HLSL function.
// Statics, results, aggregates holding one, and locals written twice or elsewhere
// need the legalising passes (GLSL has no such values; SPIRV-Cross would write a
// local sampler or keep only the last write). Unreadable SPIR-V answers true.
bool NeedsLegalising(const std::vector<uint32_t>& spirv) {
  if (spirv.size() < kSpirvHeaderWords) return true;
  const uint32_t bound = spirv[3];
  if (bound > spirv.size()) return true;  // ids are defined by instructions
  enum Kind : uint8_t {
    kPlain,
    kOpaque,           // a texture or sampler type, or a value of one loaded
    kOpaqueAggregate,  // an array or struct holding one
    kLocalPointer,     // a function-local pointer to kOpaque
  };
  std::vector<uint8_t> kind(bound, kPlain);
  const auto is = [&](uint32_t id, Kind k) { return id < bound && kind[id] == k; };
  const auto mark = [&](uint32_t id, Kind k) {
    if (id < bound) kind[id] = k;
  };
  struct Held {
    bool parameter = false;
    uint32_t uses = 0;     // words naming it in function bodies after its definition
    uint32_t allowed = 0;  // of those: the store, loads and call arguments
    uint32_t stores = 0;
    uint32_t block = 0;  // of the store; every use must be in it, after it
    bool usedBeforeStore = false;
    bool usedElsewhere = false;
  };
  std::vector<Held> held;
  std::vector<uint32_t> heldIndex(bound, UINT32_MAX);
  const auto heldOf = [&](uint32_t id) -> Held* {
    return id < bound && heldIndex[id] != UINT32_MAX ? &held[heldIndex[id]] : nullptr;
  };
  const auto use = [&](uint32_t id, uint32_t block) {
    Held* h = heldOf(id);
    if (h == nullptr) return;
    ++h->allowed;
    if (h->parameter) return;
    if (h->stores == 0) h->usedBeforeStore = true;
    if (block != h->block) h->usedElsewhere = true;
  };
  bool inFunction = false;
  uint32_t block = 0;
  for (size_t at = kSpirvHeaderWords; at < spirv.size();) {
    const uint32_t words = spirv[at] >> 16;
    const uint32_t op = spirv[at] & 0xFFFFu;
    if (words == 0 || words > spirv.size() - at) return true;
    const uint32_t* w = &spirv[at];
    at += words;
    if (inFunction)
      for (uint32_t i = 1; i < words; ++i)
        if (Held* h = heldOf(w[i])) ++h->uses;
    switch (op) {
      case SpvOpTypeImage:
      case SpvOpTypeSampler:
      case SpvOpTypeSampledImage:
        if (words >= 2) mark(w[1], kOpaque);
        break;
      case SpvOpTypeArray:
      case SpvOpTypeRuntimeArray:
        if (words >= 3 && (is(w[2], kOpaque) || is(w[2], kOpaqueAggregate)))
          mark(w[1], kOpaqueAggregate);
        break;
      case SpvOpTypeStruct:
        for (uint32_t i = 2; i < words; ++i)
          if (is(w[i], kOpaque) || is(w[i], kOpaqueAggregate)) mark(w[1], kOpaqueAggregate);
        break;
      case SpvOpTypePointer:
        if (words < 4 || (w[2] != SpvStorageFunction && w[2] != SpvStoragePrivate)) break;
        if (is(w[3], kOpaqueAggregate)) return true;
        if (is(w[3], kOpaque)) {
          if (w[2] == SpvStoragePrivate) return true;
          mark(w[1], kLocalPointer);
        }
        break;
      case SpvOpFunction:
        if (words < 2 || is(w[1], kOpaque) || is(w[1], kLocalPointer)) return true;
        inFunction = true;
        break;
      case SpvOpFunctionEnd:
        inFunction = false;
        break;
      case SpvOpLabel:
        if (words >= 2) block = w[1];
        break;
      case SpvOpFunctionParameter:
      case SpvOpVariable:
        if (words >= 3 && is(w[1], kLocalPointer)) {
          if (w[2] >= bound || heldIndex[w[2]] != UINT32_MAX) return true;
          heldIndex[w[2]] = static_cast<uint32_t>(held.size());
          held.push_back({});
          held.back().parameter = op == SpvOpFunctionParameter;
        }
        break;
      case SpvOpLoad:
        if (words >= 4) {
          if (is(w[1], kOpaque)) mark(w[2], kOpaque);
          use(w[3], block);
        }
        break;
      case SpvOpStore:
        if (words >= 3) {
          Held* h = heldOf(w[1]);
          if (h == nullptr) break;
          if (h->parameter || h->stores > 0 || !is(w[2], kOpaque)) return true;
          ++h->stores;
          ++h->allowed;
          h->block = block;
        }
        break;
      case SpvOpFunctionCall:
        for (uint32_t i = 4; i < words; ++i) use(w[i], block);
        break;
      default:
        break;
    }
  }
  for (const Held& h : held) {
    if (h.uses != h.allowed) return true;
    if (!h.parameter && (h.stores != 1 || h.usedBeforeStore || h.usedElsewhere)) return true;
  }
  return false;
}

// Where an instruction's operands name ids; words before `first` (and literals
// after `last`) never do. Zero for an instruction the rewrite below does not know.
struct IdOperands {
  uint32_t first = 0, last = 0;  // word indices, inclusive
};

IdOperands IdOperandsOf(uint32_t op, uint32_t words) {
  switch (op) {
    case SpvOpStore:
      return {1, 2};
    case SpvOpCompositeExtract:
    case SpvOpTranspose:
      return {3, 3};
    case SpvOpVectorShuffle:
    case SpvOpFAdd:
    case SpvOpFSub:
    case SpvOpFMul:
    case SpvOpFDiv:
    case SpvOpVectorTimesScalar:
    case SpvOpMatrixTimesScalar:
    case SpvOpVectorTimesMatrix:
    case SpvOpMatrixTimesVector:
    case SpvOpMatrixTimesMatrix:
    case SpvOpDot:
      return {3, 4};
    case SpvOpCompositeConstruct:
      return {3, words - 1};
    case SpvOpExtInst:
      return {5, words - 1};
    default:
      return {};
  }
}

// A constant loaded once and read by several instructions (glslang does that for a
// matrix narrowed by a cast, one column each) makes SPIRV-Cross hold it in a
// temporary, which it only finds out while writing, and then it writes the whole
// shader again. Such a load goes into a local of its own that each reader loads,
// which SPIRV-Cross writes as it stands. (A load each instead would do for vectors,
// but SPIRV-Cross forgets a row-major matrix's transpose when it reads a column of
// one it did not hold.) Readers other than the arithmetic listed above leave the
// load as it is.
void HoldSharedConstantLoads(std::vector<uint32_t>& spirv) {
  if (spirv.size() < kSpirvHeaderWords) return;
  const uint32_t bound = spirv[3];
  if (bound > spirv.size()) return;
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint8_t> uniform(bound, 0);      // pointers into the constants
  std::vector<uint32_t> loadAt(bound, kNone);  // word offset of a load from them
  std::vector<uint32_t> readers(bound, 0);     // instructions naming a load
  std::vector<uint8_t> unknownReader(bound, 0);
  std::vector<uint32_t> localPointer(bound, kNone);  // pointee type -> Function pointer type
  const auto isLoad = [&](uint32_t id) { return id < bound && loadAt[id] != kNone; };
  size_t firstFunction = 0, function = 0;
  std::vector<size_t> loadFunction(bound, 0);
  for (size_t at = kSpirvHeaderWords; at < spirv.size();) {
    const uint32_t words = spirv[at] >> 16;
    const uint32_t op = spirv[at] & 0xFFFFu;
    if (words == 0 || words > spirv.size() - at) return;
    const uint32_t* w = &spirv[at];
    if (op == SpvOpFunction) {
      function = at;
      if (firstFunction == 0) firstFunction = at;
    }
    if (op == SpvOpTypePointer && words == 4 && w[2] == SpvStorageFunction && w[3] < bound) {
      localPointer[w[3]] = w[1];
    } else if (op == SpvOpVariable && words >= 4 && w[2] < bound && w[3] == SpvStorageUniform) {
      uniform[w[2]] = 1;
    } else if ((op == SpvOpAccessChain || op == SpvOpInBoundsAccessChain) && words >= 4 &&
               w[2] < bound && w[3] < bound && uniform[w[3]]) {
      uniform[w[2]] = 1;
    } else if (op == SpvOpLoad && words == 4 && w[1] < bound && w[2] < bound && w[3] < bound &&
               uniform[w[3]]) {
      loadAt[w[2]] = static_cast<uint32_t>(at);
      loadFunction[w[2]] = function;
    } else {
      const IdOperands ids = IdOperandsOf(op, words);
      for (uint32_t i = 1; i < words; ++i) {
        if (!isLoad(w[i])) continue;
        if (i < ids.first || i > ids.last) {
          unknownReader[w[i]] = 1;
        } else if (std::find(w + ids.first, w + i, w[i]) == w + i) {
          ++readers[w[i]];  // an instruction naming a load twice is one reader
        }
      }
    }
    at += words;
  }
  uint32_t next = bound;
  std::vector<uint32_t> local(bound, kNone);  // load -> the local holding it
  std::vector<uint32_t> types;                // Function pointer types to declare
  std::vector<uint32_t> held;                 // the loads so held
  for (uint32_t id = 0; id < bound; ++id) {
    if (!isLoad(id) || readers[id] < 2 || unknownReader[id]) continue;
    const uint32_t type = spirv[loadAt[id] + 1];
    if (localPointer[type] == kNone) {
      localPointer[type] = next++;
      types.insert(types.end(),
                   {4u << 16 | SpvOpTypePointer, localPointer[type], SpvStorageFunction, type});
    }
    local[id] = next++;
    held.push_back(id);
  }
  if (held.empty() || firstFunction == 0) return;
  std::vector<uint32_t> out(spirv.begin(), spirv.begin() + kSpirvHeaderWords);
  out.reserve(spirv.size() + 8 * (next - bound));
  std::vector<uint32_t> inst;
  size_t functionStart = 0;
  bool declared = false;  // this function's locals
  for (size_t at = kSpirvHeaderWords; at < spirv.size();) {
    const uint32_t words = spirv[at] >> 16;
    const uint32_t op = spirv[at] & 0xFFFFu;
    inst.assign(spirv.begin() + at, spirv.begin() + at + words);
    if (at == firstFunction) out.insert(out.end(), types.begin(), types.end());
    if (op == SpvOpFunction) {
      functionStart = at;
      declared = false;
    }
    at += words;
    const IdOperands ids = op == SpvOpLoad ? IdOperands{} : IdOperandsOf(op, words);
    for (uint32_t i = ids.first; i != 0 && i <= ids.last; ++i) {
      const uint32_t id = inst[i];
      if (!isLoad(id) || local[id] == kNone) continue;
      const uint32_t copy = next++;
      out.insert(out.end(), {4u << 16 | SpvOpLoad, spirv[loadAt[id] + 1], copy, local[id]});
      for (uint32_t j = i; j <= ids.last; ++j)
        if (inst[j] == id) inst[j] = copy;
    }
    out.insert(out.end(), inst.begin(), inst.end());
    if (op == SpvOpLoad && isLoad(inst[2]) && local[inst[2]] != kNone)
      out.insert(out.end(), {3u << 16 | SpvOpStore, local[inst[2]], inst[2]});
    if (op == SpvOpLabel && !declared) {  // locals open the function's first block
      declared = true;
      for (uint32_t id : held)
        if (loadFunction[id] == functionStart)
          out.insert(out.end(), {4u << 16 | SpvOpVariable, localPointer[spirv[loadAt[id] + 1]],
                                 local[id], SpvStorageFunction});
    }
  }
  out[3] = next;
  spirv = std::move(out);
}

// Words of a function body's instruction that are literals, not ids, for the
// instructions whose literals could match an id the rewrites below look for (a
// GLSL.std.450 instruction number, swizzle and member indices, memory operands).
// Any other word counts as an id: a literal that happens to match only keeps the
// SPIR-V as it is.
bool IsLiteralWord(uint32_t op, uint32_t i) {
  switch (op) {
    case SpvOpExtInst:
      return i == 4;
    case SpvOpVectorShuffle:
    case SpvOpCompositeInsert:
      return i >= 5;
    case SpvOpCompositeExtract:
    case SpvOpLoad:
      return i >= 4;
    case SpvOpStore:
      return i >= 3;
    default:
      return false;
  }
}

// Each instruction's offset; empty for SPIR-V that does not hold together.
std::vector<size_t> InstructionOffsets(const std::vector<uint32_t>& spirv) {
  std::vector<size_t> at;
  if (spirv.size() < kSpirvHeaderWords || spirv[3] > spirv.size()) return at;
  at.reserve(spirv.size() / 3);  // glslang's instructions average about four words
  for (size_t i = kSpirvHeaderWords; i < spirv.size(); i += spirv[i] >> 16) {
    if ((spirv[i] >> 16) == 0 || (spirv[i] >> 16) > spirv.size() - i) return {};
    at.push_back(i);
  }
  return at;
}

// A module's instructions by number: their opcodes, lengths and words.
struct InstructionView {
  explicit InstructionView(const std::vector<uint32_t>& words)
      : spirv(words), at(InstructionOffsets(words)) {}
  uint32_t op(size_t n) const { return spirv[at[n]] & 0xFFFFu; }
  uint32_t words(size_t n) const { return spirv[at[n]] >> 16; }
  uint32_t w(size_t n, uint32_t i) const { return spirv[at[n] + i]; }

  const std::vector<uint32_t>& spirv;
  const std::vector<size_t> at;
};

// What the in-place rewrites look up by id, from one walk over the module.
struct ModuleTables {
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit ModuleTables(const InstructionView& code)
      : bound(code.spirv[3]),
        constant(bound, kNone),
        storage(bound, kNone),
        pointee(bound, kNone),
        inputPointer(bound, kNone),
        outputPointer(bound, kNone),
        functionAt(bound, SIZE_MAX),
        compositeAt(bound, SIZE_MAX) {
    const auto valid = [&](uint32_t id) { return id < bound; };
    uint32_t entryPoints = 0;
    for (size_t n = 0; n < code.at.size(); ++n) {
      const uint32_t op = code.op(n), words = code.words(n);
      if (op == SpvOpTypePointer && words == 4 && valid(code.w(n, 1)) && valid(code.w(n, 3))) {
        pointee[code.w(n, 1)] = code.w(n, 3);
        if (code.w(n, 2) == SpvStorageInput) inputPointer[code.w(n, 3)] = code.w(n, 1);
        if (code.w(n, 2) == SpvStorageOutput) outputPointer[code.w(n, 3)] = code.w(n, 1);
      } else if (op == SpvOpEntryPoint && words >= 3) {
        entry = ++entryPoints == 1 ? code.w(n, 2) : kNone;
      } else if (op == SpvOpTypeVoid && words == 2) {
        voidType = code.w(n, 1);
      } else if (op == SpvOpTypeFunction && words == 3 && code.w(n, 2) == voidType) {
        voidFunction = code.w(n, 1);
      } else if (op == SpvOpConstant && words == 4 && valid(code.w(n, 2))) {
        constant[code.w(n, 2)] = code.w(n, 3);
      } else if (op == SpvOpConstantComposite && words >= 3 && valid(code.w(n, 2))) {
        compositeAt[code.w(n, 2)] = n;
      } else if (op == SpvOpVariable && words >= 4 && valid(code.w(n, 2))) {
        storage[code.w(n, 2)] = code.w(n, 3);
      } else if (op == SpvOpFunction && words == 5 && valid(code.w(n, 2))) {
        functionAt[code.w(n, 2)] = n;
        firstFunction = std::min(firstFunction, n);
      }
    }
  }

  uint32_t bound;
  uint32_t entry = kNone;  // none unless the module has exactly one entry point
  uint32_t voidType = kNone, voidFunction = kNone;
  std::vector<uint32_t> constant;       // id -> its value, for the constants
  std::vector<uint32_t> storage;        // variable -> its storage class
  std::vector<uint32_t> pointee;        // pointer type -> the type it points at
  std::vector<uint32_t> inputPointer;   // pointee -> Input pointer type
  std::vector<uint32_t> outputPointer;  // pointee -> Output pointer type
  std::vector<size_t> functionAt;       // function -> its instruction
  std::vector<size_t> compositeAt;      // composite constant -> its instruction
  size_t firstFunction = SIZE_MAX;
};

// A struct whose members move to interface variables of one storage class.
struct MemberMove {
  const std::vector<uint32_t>& constant;  // id -> its value, for the constants
  const std::vector<uint32_t>& pointee;   // pointer type -> the type it points at
  const std::vector<uint32_t>& target;    // member -> its variable
  uint32_t storageClass;
  std::vector<uint32_t>& pointerTo;  // pointee -> pointer type of the class (new ones too)
  std::vector<uint32_t>& types;      // the new pointer types, to declare before the functions
  uint32_t& next;                    // the next free id
};

// The variable an access chain of at least five words (`chain`, its first word)
// reaches through a member of the struct; `part` when it names only part of the
// member, whose new pointer type is then at hand in `pointerTo`. UINT32_MAX when the
// member has no variable or an id is out of range.
uint32_t MoveMemberAddress(const uint32_t* chain, const MemberMove& move, bool& part) {
  constexpr uint32_t kNone = UINT32_MAX;
  const size_t bound = move.constant.size();
  const uint32_t type = chain[1], index = chain[4];
  const uint32_t member = index < bound ? move.constant[index] : kNone;
  if (member >= move.target.size() || move.target[member] == kNone || chain[2] >= bound ||
      type >= bound || move.pointee[type] == kNone)
    return kNone;
  part = (chain[0] >> 16) > 5;
  uint32_t& pointer = move.pointerTo[move.pointee[type]];
  if (part && pointer == kNone) {
    pointer = move.next++;
    move.types.insert(move.types.end(), {4u << 16 | SpvOpTypePointer, pointer, move.storageClass,
                                         move.pointee[type]});
  }
  return move.target[member];
}

// glslang's entry point copies each input into a struct, that into a parameter, and
// calls the source's entry function with it; SPIRV-Cross writes all three. Where
// that function only reads members of it, and nothing else calls it, it reads the
// inputs themselves and loses the parameter. Anything else leaves the SPIR-V as it is.
// The entry point still loads every input (SPIRV-Cross writes nothing for a load
// nobody reads), so the tables list the same inputs as before.
void ReadInputsInPlace(std::vector<uint32_t>& spirv) {
  const InstructionView code(spirv);
  if (code.at.empty()) return;
  const std::vector<size_t>& at = code.at;
  ModuleTables tables(code);
  const uint32_t bound = tables.bound;
  constexpr uint32_t kNone = ModuleTables::kNone;
  const auto valid = [&](uint32_t id) { return id < bound; };
  const uint32_t entry = tables.entry;
  const std::vector<uint32_t>& constant = tables.constant;
  const std::vector<uint32_t>& storage = tables.storage;
  const std::vector<uint32_t>& pointee = tables.pointee;
  std::vector<uint32_t>& inputPointer = tables.inputPointer;
  const std::vector<size_t>& functionAt = tables.functionAt;
  const size_t firstFunction = tables.firstFunction;
  if (!valid(entry) || functionAt[entry] == SIZE_MAX) return;
  // The entry point: member copies, the struct into the parameter, one call.
  std::vector<uint8_t> drop(at.size(), 0);
  std::vector<uint32_t> input;  // member -> input variable
  uint32_t copy = kNone, param = kNone, callee = kNone;
  size_t call = SIZE_MAX;
  for (size_t n = functionAt[entry]; n + 2 < at.size() && code.op(n) != SpvOpFunctionEnd; ++n) {
    if (code.op(n) == SpvOpLoad && code.words(n) == 4 && valid(code.w(n, 3)) &&
        storage[code.w(n, 3)] == SpvStorageInput && code.op(n + 1) == SpvOpAccessChain &&
        code.words(n + 1) == 5 && valid(code.w(n + 1, 4)) && constant[code.w(n + 1, 4)] < 64 &&
        code.op(n + 2) == SpvOpStore && code.words(n + 2) == 3 &&
        code.w(n + 2, 1) == code.w(n + 1, 2) && code.w(n + 2, 2) == code.w(n, 2)) {
      if (copy != kNone && copy != code.w(n + 1, 3)) return;
      copy = code.w(n + 1, 3);
      const uint32_t member = constant[code.w(n + 1, 4)];
      if (input.size() <= member) input.resize(member + 1, kNone);
      input[member] = code.w(n, 3);
      drop[n + 1] = drop[n + 2] = 1;  // the load stays: the input stays in the tables
      n += 2;
    } else if (copy != kNone && code.op(n) == SpvOpLoad && code.words(n) == 4 &&
               code.w(n, 3) == copy && code.op(n + 1) == SpvOpStore && code.words(n + 1) == 3 &&
               code.w(n + 1, 2) == code.w(n, 2) && code.op(n + 2) == SpvOpFunctionCall &&
               code.words(n + 2) == 5 && code.w(n + 2, 4) == code.w(n + 1, 1)) {
      if (call != SIZE_MAX) return;
      param = code.w(n + 1, 1);
      callee = code.w(n + 2, 3);
      call = n + 2;
      drop[n] = drop[n + 1] = 1;
      n += 2;
    }
  }
  if (call == SIZE_MAX || !valid(callee) || functionAt[callee] == SIZE_MAX) return;
  // The function: one parameter, only ever the base of a member's address (or of
  // a part of one) that is only loaded from.
  const size_t function = functionAt[callee];
  if (function + 2 >= at.size() || code.op(function + 1) != SpvOpFunctionParameter ||
      code.op(function + 2) == SpvOpFunctionParameter || code.words(function + 1) != 3)
    return;
  const uint32_t parameter = code.w(function + 1, 2);
  std::vector<uint32_t> readsInput(bound, kNone);  // member address -> input variable
  std::vector<uint8_t> loadedOnly(bound, 0);       // addresses of parts of members
  std::vector<uint32_t> partOf(at.size(), kNone);  // such an address -> input variable
  std::vector<uint32_t> types;                     // to declare before the functions
  uint32_t next = bound;
  const MemberMove inputs{constant, pointee, input, SpvStorageInput, inputPointer, types, next};
  drop[function + 1] = 1;
  for (size_t n = function + 2; n < at.size() && code.op(n) != SpvOpFunctionEnd; ++n) {
    if ((code.op(n) != SpvOpAccessChain && code.op(n) != SpvOpInBoundsAccessChain) ||
        code.words(n) < 5 || code.w(n, 3) != parameter)
      continue;
    bool part = false;
    const uint32_t variable = MoveMemberAddress(&spirv[at[n]], inputs, part);
    if (variable == kNone) return;
    if (!part) {
      readsInput[code.w(n, 2)] = variable;
      drop[n] = 1;
      continue;
    }
    partOf[n] = variable;
    loadedOnly[code.w(n, 2)] = 1;
  }
  // Ids that go must be named nowhere else: before the functions only a target can
  // name them (word 1); in a function any word that is not a literal.
  std::vector<uint8_t> gone(bound, 0);
  for (uint32_t id : {copy, param, parameter})
    if (valid(id)) gone[id] = 1;
  for (size_t n = 0; n < at.size(); ++n) {
    if (drop[n] && code.op(n) != SpvOpFunctionParameter && code.words(n) >= 3 &&
        valid(code.w(n, 2)) && code.op(n) != SpvOpStore)
      gone[code.w(n, 2)] = 1;
  }
  for (size_t n = 0; n < at.size(); ++n) {
    if (code.op(n) == SpvOpVariable && code.words(n) >= 4 && valid(code.w(n, 2)) &&
        gone[code.w(n, 2)])
      drop[n] = 1;
    const bool names =
        code.op(n) == SpvOpName || code.op(n) == SpvOpDecorate || code.op(n) == SpvOpDecorateString;
    if (names && code.words(n) >= 2 && valid(code.w(n, 1)) && gone[code.w(n, 1)]) drop[n] = 1;
  }
  for (size_t n = 0; n < at.size(); ++n) {
    if (drop[n] || n == call) continue;
    for (uint32_t i = 1; i < (n < firstFunction ? std::min(code.words(n), 2u) : code.words(n));
         ++i) {
      const uint32_t id = code.w(n, i);
      if (!valid(id) || !gone[id] || IsLiteralWord(code.op(n), i)) continue;
      if (code.op(n) == SpvOpLoad && i == 3 && readsInput[id] != kNone) continue;
      if (partOf[n] != kNone && i == 3) continue;  // rebased below
      return;
    }
    if (n > firstFunction)
      for (uint32_t i = 1; i < code.words(n); ++i)
        if (valid(code.w(n, i)) && loadedOnly[code.w(n, i)] &&
            !(code.op(n) == SpvOpLoad && i == 3) && partOf[n] == kNone &&
            !IsLiteralWord(code.op(n), i))
          return;
  }
  for (size_t n = 0; n < at.size(); ++n)
    if (code.op(n) == SpvOpFunctionCall && code.words(n) >= 4 && code.w(n, 3) == callee &&
        n != call)
      return;
  // A function type without the parameter.
  const uint32_t result = code.w(function, 1);
  uint32_t type = kNone;
  for (size_t n = 0; n < firstFunction; ++n)
    if (code.op(n) == SpvOpTypeFunction && code.words(n) == 3 && code.w(n, 2) == result)
      type = code.w(n, 1);
  if (type == kNone) {
    type = next++;
    types.insert(types.end(), {3u << 16 | SpvOpTypeFunction, type, result});
  }
  std::vector<uint32_t> out(spirv.begin(), spirv.begin() + kSpirvHeaderWords);
  out.reserve(spirv.size() + types.size());
  for (size_t n = 0; n < at.size(); ++n) {
    if (n == firstFunction) out.insert(out.end(), types.begin(), types.end());
    if (drop[n]) continue;
    if (partOf[n] != kNone) {  // the same part of the input
      out.insert(out.end(), {(code.words(n) - 1) << 16 | code.op(n),
                             inputPointer[pointee[code.w(n, 1)]], code.w(n, 2), partOf[n]});
      out.insert(out.end(), spirv.begin() + at[n] + 5, spirv.begin() + at[n] + code.words(n));
      continue;
    }
    const size_t start = out.size();
    out.insert(out.end(), spirv.begin() + at[n], spirv.begin() + at[n] + code.words(n));
    if (n == function) out[start + 4] = type;
    if (n == call) {
      out.pop_back();  // the argument
      out[start] = 4u << 16 | SpvOpFunctionCall;
    }
    if (code.op(n) == SpvOpLoad && code.words(n) >= 4 && valid(code.w(n, 3)) &&
        readsInput[code.w(n, 3)] != kNone)
      out[start + 3] = readsInput[code.w(n, 3)];
  }
  out[3] = next;
  spirv = std::move(out);
}

// glslang's entry point stores what the source's entry function returns into a
// struct and copies each member into its output; SPIRV-Cross writes the temporary
// and every copy. Where the function builds its result in one local that it only
// reaches members of (or sets whole from a constant) and returns that once, it
// writes the outputs themselves and returns nothing. Anything else leaves the
// SPIR-V as it is.
void WriteOutputsInPlace(std::vector<uint32_t>& spirv) {
  const InstructionView code(spirv);
  if (code.at.empty()) return;
  const std::vector<size_t>& at = code.at;
  ModuleTables tables(code);
  const uint32_t bound = tables.bound;
  constexpr uint32_t kNone = ModuleTables::kNone;
  const auto valid = [&](uint32_t id) { return id < bound; };
  const auto isAccessChain = [&](size_t n) {
    return code.op(n) == SpvOpAccessChain || code.op(n) == SpvOpInBoundsAccessChain;
  };
  const uint32_t entry = tables.entry, voidType = tables.voidType;
  const uint32_t voidFunction = tables.voidFunction;
  const std::vector<uint32_t>& constant = tables.constant;
  const std::vector<uint32_t>& storage = tables.storage;
  const std::vector<uint32_t>& pointee = tables.pointee;
  std::vector<uint32_t>& outputPointer = tables.outputPointer;
  const std::vector<size_t>& functionAt = tables.functionAt;
  const std::vector<size_t>& compositeAt = tables.compositeAt;
  const size_t firstFunction = tables.firstFunction;
  if (!valid(entry) || functionAt[entry] == SIZE_MAX || voidFunction == kNone) return;
  std::vector<uint8_t> drop(at.size(), 0), gone(bound, 0);
  std::vector<uint32_t> output;  // member -> output variable
  size_t call = SIZE_MAX;
  uint32_t result = kNone, callee = kNone, copy = kNone;
  for (size_t n = functionAt[entry]; n + 2 < at.size() && code.op(n) != SpvOpFunctionEnd; ++n) {
    if (call == SIZE_MAX && code.op(n) == SpvOpFunctionCall && code.words(n) >= 4 &&
        code.op(n + 1) == SpvOpStore && code.words(n + 1) == 3 &&
        code.w(n + 1, 2) == code.w(n, 2) && valid(code.w(n + 1, 1)) &&
        storage[code.w(n + 1, 1)] == SpvStorageFunction) {
      call = n;
      result = code.w(n, 2);
      callee = code.w(n, 3);
      copy = code.w(n + 1, 1);
      drop[n + 1] = 1;
      ++n;
    } else if (copy != kNone && isAccessChain(n) && code.words(n) == 5 && code.w(n, 3) == copy &&
               valid(code.w(n, 4)) && constant[code.w(n, 4)] < 64 && code.op(n + 1) == SpvOpLoad &&
               code.words(n + 1) == 4 && code.w(n + 1, 3) == code.w(n, 2) &&
               code.op(n + 2) == SpvOpStore && code.words(n + 2) == 3 &&
               code.w(n + 2, 2) == code.w(n + 1, 2) && valid(code.w(n + 2, 1)) &&
               storage[code.w(n + 2, 1)] == SpvStorageOutput) {
      const uint32_t member = constant[code.w(n, 4)];
      if (output.size() <= member) output.resize(member + 1, kNone);
      if (output[member] != kNone) return;
      output[member] = code.w(n + 2, 1);
      drop[n] = drop[n + 1] = drop[n + 2] = 1;
      if (valid(code.w(n, 2))) gone[code.w(n, 2)] = 1;
      if (valid(code.w(n + 1, 2))) gone[code.w(n + 1, 2)] = 1;
      n += 2;
    }
  }
  if (call == SIZE_MAX || output.empty() || !valid(callee) || functionAt[callee] == SIZE_MAX ||
      !valid(result) || !valid(copy))
    return;
  const size_t function = functionAt[callee];
  // The same parameters, returning nothing.
  std::vector<uint32_t> signature = {voidType};
  for (size_t n = 0; n < firstFunction; ++n)
    if (code.op(n) == SpvOpTypeFunction && code.words(n) >= 3 &&
        code.w(n, 1) == code.w(function, 4))
      signature.insert(signature.end(), spirv.begin() + at[n] + 3,
                       spirv.begin() + at[n] + code.words(n));
  uint32_t next = bound, type = signature.size() == 1 ? voidFunction : kNone;
  for (size_t n = 0; n < firstFunction && type == kNone; ++n)
    if (code.op(n) == SpvOpTypeFunction &&
        std::equal(signature.begin(), signature.end(), spirv.begin() + at[n] + 2,
                   spirv.begin() + at[n] + code.words(n)))
      type = code.w(n, 1);
  std::vector<uint32_t> types;
  if (type == kNone) {
    type = next++;
    types.insert(types.end(),
                 {static_cast<uint32_t>(signature.size() + 2) << 16 | SpvOpTypeFunction, type});
    types.insert(types.end(), signature.begin(), signature.end());
  }
  // The one value returned: a load of the local that is the result.
  uint32_t local = kNone;
  size_t end = function + 1, returned = SIZE_MAX;
  for (; end < at.size() && code.op(end) != SpvOpFunctionEnd; ++end) {
    if (code.op(end) != SpvOpReturnValue) continue;
    if (local != kNone || code.words(end) != 2 || code.op(end - 1) != SpvOpLoad ||
        code.words(end - 1) != 4 || code.w(end - 1, 2) != code.w(end, 1) ||
        !valid(code.w(end - 1, 3)))
      return;
    local = code.w(end - 1, 3);
    returned = end;
    drop[end - 1] = 1;
    gone[code.w(end, 1)] = 1;
  }
  if (local == kNone || storage[local] != SpvStorageFunction) return;
  const MemberMove outputs{constant, pointee, output, SpvStorageOutput, outputPointer, types, next};
  // Its members' addresses become the outputs' (or a part of one); a whole store
  // of a constant becomes a store into each output.
  std::vector<uint32_t> alias(bound, kNone);  // member address -> output variable
  std::vector<uint32_t> partOf(at.size(), kNone);
  std::vector<uint8_t> setsWhole(at.size(), 0);  // a store of a whole constant
  size_t wholeStores = 0;
  for (size_t n = function + 1; n < end; ++n) {
    if (code.op(n) == SpvOpVariable && code.words(n) >= 4 && code.w(n, 2) == local) {
      drop[n] = 1;
    } else if (code.op(n) == SpvOpStore && code.words(n) == 3 && code.w(n, 1) == local) {
      const uint32_t value = code.w(n, 2);
      if (!valid(value) || compositeAt[value] == SIZE_MAX ||
          code.words(compositeAt[value]) - 3 < output.size())
        return;
      setsWhole[n] = 1;
      ++wholeStores;
    } else if (isAccessChain(n) && code.words(n) >= 5 && code.w(n, 3) == local) {
      bool part = false;
      const uint32_t variable = MoveMemberAddress(&spirv[at[n]], outputs, part);
      if (variable == kNone) return;
      if (!part) {
        alias[code.w(n, 2)] = variable;
        drop[n] = 1;
        continue;
      }
      partOf[n] = variable;
    }
  }
  for (size_t n = functionAt[entry]; n < call; ++n)
    if (code.op(n) == SpvOpVariable && code.words(n) >= 4 && code.w(n, 2) == copy) drop[n] = 1;
  for (uint32_t id : {copy, local}) gone[id] = 1;
  for (size_t n = 0; n < firstFunction; ++n) {
    const bool names =
        code.op(n) == SpvOpName || code.op(n) == SpvOpDecorate || code.op(n) == SpvOpDecorateString;
    if (names && code.words(n) >= 2 && valid(code.w(n, 1)) && gone[code.w(n, 1)]) drop[n] = 1;
  }
  // Ids that go, and the result, must be named nowhere else; member addresses only
  // where a load reads or a store writes through them.
  gone[result] = 1;
  for (size_t n = 0; n < at.size(); ++n) {
    if (drop[n] || n == call || n == returned || setsWhole[n]) continue;
    for (uint32_t i = 1; i < (n < firstFunction ? std::min(code.words(n), 2u) : code.words(n));
         ++i) {
      const uint32_t id = code.w(n, i);
      if (!valid(id) || IsLiteralWord(code.op(n), i)) continue;
      if (gone[id] && !(partOf[n] != kNone && i == 3)) return;
      if (alias[id] != kNone && !(code.op(n) == SpvOpLoad && i == 3) &&
          !(code.op(n) == SpvOpStore && i == 1))
        return;
    }
  }
  for (size_t n = 0; n < at.size(); ++n)
    if (code.op(n) == SpvOpFunctionCall && code.words(n) >= 4 && code.w(n, 3) == callee &&
        n != call)
      return;
  std::vector<uint32_t> out(spirv.begin(), spirv.begin() + kSpirvHeaderWords);
  out.reserve(spirv.size() + types.size() + 3 * output.size() * wholeStores);
  for (size_t n = 0; n < at.size(); ++n) {
    if (n == firstFunction) out.insert(out.end(), types.begin(), types.end());
    if (drop[n]) continue;
    if (partOf[n] != kNone) {
      out.insert(out.end(), {(code.words(n) - 1) << 16 | code.op(n),
                             outputPointer[pointee[code.w(n, 1)]], code.w(n, 2), partOf[n]});
      out.insert(out.end(), spirv.begin() + at[n] + 5, spirv.begin() + at[n] + code.words(n));
      continue;
    }
    if (setsWhole[n]) {
      const size_t composite = compositeAt[code.w(n, 2)];
      for (uint32_t member = 0; member < output.size(); ++member)
        if (output[member] != kNone)
          out.insert(out.end(),
                     {3u << 16 | SpvOpStore, output[member], code.w(composite, 3 + member)});
      continue;
    }
    if (n == returned) {
      out.push_back(1u << 16 | SpvOpReturn);
      continue;
    }
    const size_t start = out.size();
    out.insert(out.end(), spirv.begin() + at[n], spirv.begin() + at[n] + code.words(n));
    if (n == function) {
      out[start + 1] = voidType;
      out[start + 4] = type;
    }
    if (n == call) out[start + 1] = voidType;
    if (code.op(n) == SpvOpLoad && code.words(n) == 4 && alias[code.w(n, 3)] != kNone)
      out[start + 3] = alias[code.w(n, 3)];
    if (code.op(n) == SpvOpStore && code.words(n) == 3 && alias[code.w(n, 1)] != kNone)
      out[start + 1] = alias[code.w(n, 1)];
  }
  out[3] = next;
  spirv = std::move(out);
}

// Whether word i of an instruction outside the annotations can name an id other
// than its own result: the literals of the module's header, scalar types,
// constants and the entry point's name are no ids.
bool MayNameId(const std::vector<uint32_t>& spirv, size_t at, uint32_t i) {
  const uint32_t op = spirv[at] & 0xFFFFu;
  switch (op) {
    case SpvOpCapability:
    case SpvOpExtension:
    case SpvOpExtInstImport:
    case SpvOpMemoryModel:
    case SpvOpSource:
    case SpvOpTypeVoid:
    case SpvOpTypeBool:
    case SpvOpTypeInt:
    case SpvOpTypeFloat:
      return false;
    case SpvOpTypeVector:
    case SpvOpTypeMatrix:
      return i == 2;
    case SpvOpConstant:
    case SpvOpExecutionMode:
      return i == 1;
    case SpvOpEntryPoint: {
      if (i <= 2) return i == 2;
      uint32_t name = 3;  // the name's words end with the one holding its zero byte
      while (name < i && (spirv[at + name] >> 24) != 0) ++name;
      return i > name;
    }
    default:
      return !IsLiteralWord(op, i);
  }
}

// Structs, pointers, function types and composite constants that nothing reads any
// more (the entry function's input and result structs once it reads and writes in
// place) go with their names and decorations: SPIRV-Cross would declare every
// struct.
void DropUnusedTypes(std::vector<uint32_t>& spirv) {
  const InstructionView code(spirv);
  if (code.at.empty()) return;
  const std::vector<size_t>& at = code.at;
  const uint32_t bound = spirv[3];
  const auto annotation = [](uint32_t o) {
    return o == SpvOpName || o == SpvOpMemberName || o == SpvOpDecorate ||
           o == SpvOpMemberDecorate || o == SpvOpDecorateString || o == SpvOpMemberDecorateString;
  };
  // The result word of a droppable instruction, else 0.
  const auto resultWord = [&](size_t n) -> uint32_t {
    switch (code.op(n)) {
      case SpvOpTypeStruct:
      case SpvOpTypePointer:
      case SpvOpTypeFunction:
        return code.words(n) >= 2 ? 1 : 0;
      case SpvOpConstantComposite:
        return code.words(n) >= 3 ? 2 : 0;
      default:
        return 0;
    }
  };
  std::vector<size_t> definedAt(bound, SIZE_MAX);
  std::vector<uint32_t> uses(bound, 0);
  for (size_t n = 0; n < at.size(); ++n) {
    if (annotation(code.op(n))) continue;
    const uint32_t result = resultWord(n);
    if (result != 0 && code.w(n, result) < bound) definedAt[code.w(n, result)] = n;
    for (uint32_t i = 1; i < code.words(n); ++i)
      if (i != result && code.w(n, i) < bound && MayNameId(spirv, at[n], i)) ++uses[code.w(n, i)];
  }
  std::vector<uint32_t> unused;
  for (uint32_t id = 0; id < bound; ++id)
    if (definedAt[id] != SIZE_MAX && uses[id] == 0) unused.push_back(id);
  if (unused.empty()) return;
  std::vector<uint8_t> dropped(bound, 0);
  while (!unused.empty()) {
    const uint32_t id = unused.back();
    unused.pop_back();
    dropped[id] = 1;
    const size_t n = definedAt[id];
    for (uint32_t i = 1; i < code.words(n); ++i) {
      const uint32_t other = code.w(n, i);
      if (i == resultWord(n) || other >= bound || !MayNameId(spirv, at[n], i)) continue;
      if (--uses[other] == 0 && definedAt[other] != SIZE_MAX) unused.push_back(other);
    }
  }
  std::vector<uint32_t> out(spirv.begin(), spirv.begin() + kSpirvHeaderWords);
  out.reserve(spirv.size());
  for (size_t n = 0; n < at.size(); ++n) {
    const uint32_t result = annotation(code.op(n)) ? (code.words(n) >= 2 ? 1 : 0) : resultWord(n);
    if (result != 0 && code.w(n, result) < bound && dropped[code.w(n, result)]) continue;
    out.insert(out.end(), spirv.begin() + at[n], spirv.begin() + at[n] + code.words(n));
  }
  spirv = std::move(out);
}

// HLSL can keep textures and samplers in statics and locals, which no GLSL can:
// inlining and promoting locals to values leave them as direct uses. Legalising
// costs several times the front end, so SPIR-V that SPIRV-Cross takes as it stands
// skips it.
bool Legalise(std::vector<uint32_t>& spirv, std::string& error) {
  if (!g_legaliseAlways && !NeedsLegalising(spirv)) return true;
  spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
  optimizer.SetMessageConsumer(
      [&error](spv_message_level_t level, const char*, const spv_position_t&, const char* text) {
        if (level <= SPV_MSG_ERROR) error += text;
      });
  optimizer.RegisterPass(spvtools::CreateInlineExhaustivePass())
      .RegisterPass(spvtools::CreateEliminateDeadFunctionsPass())
      .RegisterPass(spvtools::CreateScalarReplacementPass())
      .RegisterPass(spvtools::CreateLocalMultiStoreElimPass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass());
  spvtools::OptimizerOptions options;
  options.set_run_validator(false);
  std::vector<uint32_t> legal;
  if (!optimizer.Run(spirv.data(), spirv.size(), &legal, options)) {
    if (error.empty()) error = "the SPIR-V could not be legalised";
    return false;
  }
  spirv = std::move(legal);
  return true;
}

// glslang's front end and SPIR-V output. Its shader and program (pool pages, the
// tree) go when this returns, before the passes and SPIRV-Cross allocate.
bool GlslangToSpirv(std::string_view source, const std::string& entry, const Profile& profile,
                    std::vector<uint32_t>& spirv, std::string& error) {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
  const EShLanguage language =
      profile.stage == ShaderStage::kVertex ? EShLangVertex : EShLangFragment;
  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                 EShMsgReadHlsl | EShMsgHlslDX9Compatible);
  glslang::TShader shader(language);
  const char* text = source.data();
  const int length = static_cast<int>(source.size());
  shader.setStringsWithLengths(&text, &length, 1);
  shader.setEntryPoint(entry.c_str());
  shader.setSourceEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Keeps the semantics in the SPIR-V: inputs and varyings are matched by them.
  shader.setEnvTargetHlslFunctionality1();
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    error = shader.getInfoLog();
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages) || !program.mapIO()) {
    error = program.getInfoLog();
    return false;
  }
  FoldStartupBranches(*program.getIntermediate(language));
  glslang::SpvOptions options;
  options.disableOptimizer = true;  // Legalise below, with fewer passes than glslang's list.
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
  if (spirv.empty()) {
    error = "no SPIR-V: " + logger.getAllMessages();
    return false;
  }
  return true;
}

// SPIRV-Cross walks a function's body again at each call of it, recursing into the
// calls it makes, and the legalising passes inline every call: calls that fan out
// double the work at each level. The entry point's calls are weighed as if all were
// inlined, and their chain's length is what the walk recurses on.
constexpr uint64_t kMaxInlinedInstructions = uint64_t{1} << 18;
constexpr uint32_t kMaxCallDepth = kMaxShaderNesting;

bool CallsWithinLimits(const std::vector<uint32_t>& spirv, std::string& error) {
  const InstructionView code(spirv);
  if (code.at.empty()) return true;  // nothing to walk; SPIRV-Cross refuses it
  const uint32_t bound = spirv[3];
  struct Function {
    bool defined = false;
    uint64_t own = 0;  // instructions of its body
    std::vector<uint32_t> callees;
    uint8_t state = 0;  // 1 while its callees are weighed, 2 once weighed
    uint64_t inlined = 0;
    uint32_t depth = 0;  // calls in its longest chain
  };
  std::vector<Function> functions(bound);
  uint32_t entry = UINT32_MAX;
  Function* current = nullptr;
  for (size_t n = 0; n < code.at.size(); ++n) {
    const uint32_t op = code.op(n), words = code.words(n);
    if (op == SpvOpEntryPoint && words >= 3) {
      entry = code.w(n, 2);
    } else if (op == SpvOpFunction && words >= 3 && code.w(n, 2) < bound) {
      current = &functions[code.w(n, 2)];
      current->defined = true;
    } else if (op == SpvOpFunctionEnd) {
      current = nullptr;
    } else if (current != nullptr) {
      ++current->own;
      if (op == SpvOpFunctionCall && words >= 4 && code.w(n, 3) < bound)
        current->callees.push_back(code.w(n, 3));
    }
  }
  if (entry >= bound || !functions[entry].defined) return true;
  // Depth first without recursion: the chain may be as long as the source allows.
  std::vector<std::pair<uint32_t, size_t>> stack = {{entry, 0}};
  functions[entry].state = 1;
  while (!stack.empty()) {
    auto& [id, next] = stack.back();
    Function& f = functions[id];
    if (next < f.callees.size()) {
      const uint32_t callee = f.callees[next++];
      Function& g = functions[callee];
      if (g.state == 1) {
        error = "a function calls itself";
        return false;
      }
      if (g.state == 0 && g.defined) {
        g.state = 1;
        stack.emplace_back(callee, 0);
      }
      continue;
    }
    f.inlined = f.own;
    for (uint32_t callee : f.callees) {
      f.inlined = std::min(f.inlined + functions[callee].inlined, kMaxInlinedInstructions + 1);
      f.depth = std::max(f.depth, functions[callee].depth + 1);
    }
    f.state = 2;
    stack.pop_back();
  }
  if (functions[entry].depth > kMaxCallDepth) {
    error = "calls nest more than " + std::to_string(kMaxCallDepth) + " deep";
    return false;
  }
  if (functions[entry].inlined > kMaxInlinedInstructions) {
    error = "the calls make more than " + std::to_string(kMaxInlinedInstructions) +
            " instructions when inlined";
    return false;
  }
  return true;
}

// Arrays among a shader's locals and statics stay arrays in the GLSL, which the
// driver may keep for every pixel it shades at once (llvmpipe took 1 GiB for one of
// 4096 vectors). Direct3D 9 gives a shader 32 temporary registers: more than 256
// registers of such arrays is no game's shader.
constexpr uint64_t kMaxArrayRegisters = 256;

bool ArraysWithinLimits(const std::vector<uint32_t>& spirv, std::string& error) {
  const InstructionView code(spirv);
  if (code.at.empty()) return true;
  const uint32_t bound = spirv[3];
  const auto valid = [&](uint32_t id) { return id < bound; };
  constexpr uint64_t kTooMany = kMaxArrayRegisters + 1;
  std::vector<uint64_t> registers(bound, 1);  // of a type; 1 for a scalar or vector
  std::vector<uint8_t> holdsArray(bound, 0);
  std::vector<uint64_t> constant(bound, kTooMany);
  uint64_t total = 0;
  for (size_t n = 0; n < code.at.size(); ++n) {
    const uint32_t op = code.op(n), words = code.words(n);
    const uint32_t id = words >= 2 ? code.w(n, 1) : bound;
    if (op == SpvOpConstant && words == 4 && valid(code.w(n, 2))) {
      constant[code.w(n, 2)] = code.w(n, 3);
    } else if (op == SpvOpTypeMatrix && words == 4 && valid(id)) {
      registers[id] = code.w(n, 3);
    } else if ((op == SpvOpTypeArray || op == SpvOpTypeRuntimeArray) && words >= 3 && valid(id) &&
               valid(code.w(n, 2))) {
      const uint64_t length = op == SpvOpTypeArray && words == 4 && valid(code.w(n, 3))
                                  ? constant[code.w(n, 3)]
                                  : kTooMany;
      registers[id] = std::min(length * registers[code.w(n, 2)], kTooMany);
      holdsArray[id] = 1;
    } else if (op == SpvOpTypeStruct && valid(id)) {
      registers[id] = 0;
      for (uint32_t i = 2; i < words; ++i) {
        if (!valid(code.w(n, i))) continue;
        registers[id] = std::min(registers[id] + registers[code.w(n, i)], kTooMany);
        holdsArray[id] |= holdsArray[code.w(n, i)];
      }
    } else if (op == SpvOpTypePointer && words == 4 && valid(id) && valid(code.w(n, 3))) {
      registers[id] = registers[code.w(n, 3)];
      holdsArray[id] = holdsArray[code.w(n, 3)];
    } else if (op == SpvOpVariable && words >= 4 && valid(id) && holdsArray[id] &&
               (code.w(n, 3) == SpvStorageFunction || code.w(n, 3) == SpvStoragePrivate)) {
      total = std::min(total + registers[id], kTooMany);
    }
  }
  if (total > kMaxArrayRegisters) {
    error = "arrays of locals and statics take more than " + std::to_string(kMaxArrayRegisters) +
            " registers";
    return false;
  }
  return true;
}

// Whether the source gives an output a value on some path, read from glslang's SPIR-V
// before any pass: the entry point copies into each output what the source's entry
// function left in the struct it returned or in the out parameter bound to it, so a
// store to the output says nothing. The value is followed back, through loads,
// locals, calls, parameters and returns, to a store the source made, or a value of
// its own (anything but glslang's undefined value). A store on any path counts, as
// does one to a whole struct holding the output's part or to a part of the output;
// anything not followed (a pointer handed to anything but a call, an unknown value)
// counts as written, and so does a static, which starts at zero. Parts are paths of
// constant member, element and component indices: a vector's component is followed
// through swizzles and the vectors built of scalars and vectors.
class OutputWrites {
 public:
  explicit OutputWrites(const std::vector<uint32_t>& spirv) : code_(spirv) {
    if (code_.at.empty()) return;
    bound_ = spirv[3];
    def_.assign(bound_, kNone);
    root_.assign(bound_, kNone);
    path_.assign(bound_, {});
    deep_.assign(bound_, 0);
    aggregate_.assign(bound_, 0);
    constant_.assign(bound_, kNone);
    parameters_.assign(bound_, {});
    returns_.assign(bound_, {});
    calls_.assign(bound_, {});
    parameterOf_.assign(bound_, kNone);
    uses_.assign(bound_, {});
    typeOf_.assign(bound_, kNone);
    components_.assign(bound_, 0);
    pointee_.assign(bound_, kNone);
    isType_.assign(bound_, 0);
    uint32_t function = kNone;
    for (size_t n = 0; n < code_.at.size(); ++n) {
      const uint32_t op = code_.op(n), words = code_.words(n);
      const auto w = [&](uint32_t i) { return i < words ? code_.w(n, i) : kNone; };
      if ((op == SpvOpTypeStruct || op == SpvOpTypeArray) && Valid(w(1))) aggregate_[w(1)] = 1;
      if (op >= SpvOpTypeVoid && op <= SpvOpTypeForwardPointer && Valid(w(1))) {
        isType_[w(1)] = 1;
        if (op == SpvOpTypeVector) components_[w(1)] = w(3);
        if (op == SpvOpTypeBool || op == SpvOpTypeInt || op == SpvOpTypeFloat)
          components_[w(1)] = 1;
        if (op == SpvOpTypePointer) pointee_[w(1)] = w(3);
      } else if (Valid(w(1)) && isType_[w(1)] && Valid(w(2)) &&
                 (function != kNone || op == SpvOpVariable || op == SpvOpUndef ||
                  (op >= SpvOpConstantTrue && op <= SpvOpConstantNull))) {
        // Inside a function, an instruction whose first word is a type has a result.
        typeOf_[w(2)] = w(1);
      }
      if (op == SpvOpConstant && words == 4 && Valid(w(2))) constant_[w(2)] = w(3);
      if (op == SpvOpFunction) function = w(2);
      if (op == SpvOpFunctionEnd) function = kNone;
      if (op == SpvOpVariable && Valid(w(2))) {
        def_[w(2)] = n;
        root_[w(2)] = w(2);
      }
      if (function == kNone) continue;
      switch (op) {
        case SpvOpFunctionParameter:
          if (!Valid(w(2)) || !Valid(function)) break;
          def_[w(2)] = n;
          root_[w(2)] = w(2);
          parameterOf_[w(2)] = function;
          parameters_[function].push_back(w(2));
          break;
        case SpvOpAccessChain:
        case SpvOpInBoundsAccessChain:
          if (!Valid(w(2)) || !Valid(w(3))) break;
          def_[w(2)] = n;
          if (root_[w(3)] == kNone) break;
          root_[w(2)] = root_[w(3)];
          path_[w(2)] = path_[w(3)];
          // Past its bound a path stops: the pointer is somewhere in that part.
          deep_[w(2)] = deep_[w(3)] || path_[w(3)].size() + words - 4 > kMaxPath;
          for (uint32_t i = 4; i < words && path_[w(2)].size() < kMaxPath; ++i)
            path_[w(2)].push_back(Valid(w(i)) && constant_[w(i)] != kNone ? constant_[w(i)] : kAny);
          break;
        case SpvOpReturnValue:
          if (Valid(function)) returns_[function].push_back(w(1));
          break;
        case SpvOpFunctionCall:
          if (Valid(w(3))) calls_[w(3)].push_back(n);
          [[fallthrough]];
        case SpvOpLoad:
        case SpvOpUndef:
        case SpvOpVectorShuffle:
        case SpvOpCompositeConstruct:
        case SpvOpCompositeExtract:
        case SpvOpCompositeInsert:
        case SpvOpCopyObject:
        case SpvOpSelect:
        case SpvOpPhi:
          if (Valid(w(2))) def_[w(2)] = n;
          break;
        default:
          break;
      }
      if (op == SpvOpFunctionParameter || op == SpvOpVariable || op == SpvOpAccessChain ||
          op == SpvOpInBoundsAccessChain || op == SpvOpFunction)
        continue;
      // Every other instruction naming a pointer: a load reads it, a store or a call
      // may write it, anything else (a copy of the pointer too) is not followed.
      for (uint32_t i = 1; i < words; ++i)
        if (!IsLiteralWord(op, i) && Valid(code_.w(n, i)) && root_[code_.w(n, i)] != kNone)
          Use(code_.w(n, i), n);
    }
  }

  // The components of what a variable holds: 1 for a scalar, 0 for anything but a
  // vector or a scalar.
  uint32_t Components(uint32_t variable) const {
    if (!Valid(variable) || !Valid(typeOf_[variable])) return 0;
    const uint32_t type = pointee_[typeOf_[variable]];
    return Valid(type) ? components_[type] : 0;
  }

  // Whether anything may give `output` (an output variable), or its component
  // `component` when it is a vector, a value.
  bool Written(uint32_t output, uint32_t component = kNone) {
    if (!Valid(output) || def_[output] == kNone) return true;
    visited_.clear();
    work_.clear();
    Push(kPointer, output, component == kNone ? Path{} : Path{component});
    while (!work_.empty()) {
      if (visited_.size() > kMaxSteps) return true;
      const Node node = std::move(work_.back());
      work_.pop_back();
      if (node.pointer ? MayWrite(node.id, node.path) : Defines(node.id, node.path)) return true;
    }
    return false;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kAny = UINT32_MAX - 1;  // an index that is no constant
  static constexpr size_t kMaxPath = 16;
  static constexpr size_t kMaxSteps = size_t{1} << 16;
  static constexpr bool kPointer = true;
  static constexpr bool kValue = false;
  using Path = std::vector<uint32_t>;

  struct Node {
    bool pointer;
    uint32_t id;
    Path path;
  };

  bool Valid(uint32_t id) const { return id < bound_; }

  // Once for each instruction and pointer (instructions come in order).
  void Use(uint32_t pointer, size_t n) {
    auto& uses = uses_[root_[pointer]];
    for (auto u = uses.rbegin(); u != uses.rend() && u->first == n; ++u)
      if (u->second == pointer) return;
    uses.emplace_back(n, pointer);
  }

  void Push(bool pointer, uint32_t id, Path path) {
    if (visited_.emplace(pointer, id, path).second) work_.push_back({pointer, id, std::move(path)});
  }

  // Whether the indices of two parts meet: one is the other or holds it.
  static bool Meet(const Path& a, const Path& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (a[i] != b[i] && a[i] != kAny && b[i] != kAny) return false;
    return true;
  }
  static Path After(const Path& path, size_t from) {
    return from < path.size() ? Path(path.begin() + static_cast<std::ptrdiff_t>(from), path.end())
                              : Path();
  }

  // The value `id`, part `path`: true when it is the source's own, else what it comes
  // from is pushed.
  bool Defines(uint32_t id, const Path& path) {
    if (!Valid(id) || def_[id] == kNone) return true;
    const size_t n = def_[id];
    const uint32_t op = code_.op(n), words = code_.words(n);
    const auto w = [&](uint32_t i) { return code_.w(n, i); };
    switch (op) {
      case SpvOpUndef:
        return false;
      case SpvOpLoad: {
        if (words < 4 || !Valid(w(3)) || root_[w(3)] == kNone || deep_[w(3)]) return true;
        Path part = path_[w(3)];
        part.insert(part.end(), path.begin(), path.end());
        if (part.size() > kMaxPath) return true;
        Push(kPointer, root_[w(3)], std::move(part));
        return false;
      }
      case SpvOpFunctionCall:
        // A result is always returned; its parts are what the returns hold.
        if (path.empty() || words < 4 || !Valid(w(3)) || returns_[w(3)].empty()) return true;
        for (const uint32_t value : returns_[w(3)]) Push(kValue, value, path);
        return false;
      case SpvOpVectorShuffle: {
        // Each component is one of either vector's, or none (0xFFFFFFFF).
        if (path.empty() || path[0] == kAny || words < 5 || path[0] >= words - 5) return true;
        const uint32_t from = w(5 + path[0]);
        if (from == 0xFFFFFFFFu) return false;
        const uint32_t first = Valid(w(3)) && Valid(typeOf_[w(3)]) ? components_[typeOf_[w(3)]] : 0;
        if (first == 0) return true;
        Path part = After(path, 1);
        part.insert(part.begin(), from < first ? from : from - first);
        Push(kValue, from < first ? w(3) : w(4), std::move(part));
        return false;
      }
      case SpvOpCompositeConstruct:
        if (!path.empty() && words >= 3 && Valid(w(1)) && components_[w(1)] > 1)
          return VectorParts(n, path);
        if (path.empty() || words < 3 || !Valid(w(1)) || !aggregate_[w(1)]) return true;
        for (uint32_t i = 3; i < words; ++i)
          if (path[0] == kAny || path[0] == i - 3) Push(kValue, w(i), After(path, 1));
        return path[0] != kAny && path[0] >= words - 3;
      case SpvOpCompositeExtract: {
        if (words < 4) return true;
        Path part(&code_.spirv[code_.at[n] + 4], &code_.spirv[code_.at[n] + words]);
        part.insert(part.end(), path.begin(), path.end());
        if (part.size() > kMaxPath) return true;
        Push(kValue, w(3), std::move(part));
        return false;
      }
      case SpvOpCompositeInsert: {
        if (words < 5) return true;
        const Path at(&code_.spirv[code_.at[n] + 5], &code_.spirv[code_.at[n] + words]);
        if (Meet(at, path)) Push(kValue, w(3), After(path, at.size()));
        if (path.size() <= at.size() || !Meet(at, path)) Push(kValue, w(4), path);
        return false;
      }
      case SpvOpCopyObject:
        if (words < 4) return true;
        Push(kValue, w(3), path);
        return false;
      case SpvOpSelect:
        if (words < 6) return true;
        Push(kValue, w(4), path);
        Push(kValue, w(5), path);
        return false;
      case SpvOpPhi:
        for (uint32_t i = 3; i < words; i += 2) Push(kValue, w(i), path);
        return false;
      default:
        return true;
    }
  }

  // A vector built of scalars and vectors (instruction `n`), component `path[0]`: the
  // argument that gives it is followed, or true when its place is not known.
  bool VectorParts(size_t n, const Path& path) {
    if (path[0] == kAny) return true;
    uint64_t first = 0;  // the component the argument's first one becomes
    for (uint32_t i = 3; i < code_.words(n); ++i) {
      const uint32_t argument = code_.w(n, i);
      const uint32_t type = Valid(argument) ? typeOf_[argument] : kNone;
      const uint32_t count = Valid(type) ? components_[type] : 0;
      if (count == 0) return true;
      if (path[0] < first + count) {
        Path part = After(path, 1);
        if (count > 1) part.insert(part.begin(), static_cast<uint32_t>(path[0] - first));
        Push(kValue, argument, std::move(part));
        return false;
      }
      first += count;
    }
    return true;
  }

  // The variable or pointer parameter `root`, part `path`: true when something not
  // followed may write it, else what may write it is pushed: stores, calls it is handed
  // to, and for a parameter what its callers handed over.
  bool MayWrite(uint32_t root, const Path& path) {
    const size_t d = def_[root];
    if (code_.op(d) == SpvOpVariable) {
      const uint32_t storage = code_.words(d) >= 4 ? code_.w(d, 3) : kNone;
      // Given from outside, or a static, which HLSL starts at zero.
      if (storage != SpvStorageFunction && storage != SpvStorageOutput) return true;
      if (code_.words(d) >= 5) Push(kValue, code_.w(d, 4), path);
    } else if (const uint32_t function = parameterOf_[root]; Valid(function)) {
      const std::vector<uint32_t>& parameters = parameters_[function];
      const size_t index = static_cast<size_t>(
          std::find(parameters.begin(), parameters.end(), root) - parameters.begin());
      for (const size_t n : calls_[function]) {
        if (code_.words(n) <= 4 + index) return true;
        const uint32_t argument = code_.w(n, static_cast<uint32_t>(4 + index));
        if (!Valid(argument) || root_[argument] == kNone) return true;
        Path part = path_[argument];
        part.insert(part.end(), path.begin(), path.end());
        if (part.size() > kMaxPath) return true;
        Push(kPointer, root_[argument], std::move(part));
      }
    }
    for (const auto& [n, pointer] : uses_[root]) {
      const Path& part = path_[pointer];
      if (!Meet(part, path)) continue;
      const uint32_t op = code_.op(n), words = code_.words(n);
      if (op == SpvOpLoad && words >= 4 && code_.w(n, 3) == pointer) continue;
      if (deep_[pointer]) return true;
      if (op == SpvOpStore && words >= 3 && code_.w(n, 1) == pointer) {
        Push(kValue, code_.w(n, 2), After(path, part.size()));
        continue;
      }
      if (op == SpvOpFunctionCall && words >= 4 && Valid(code_.w(n, 3))) {
        const std::vector<uint32_t>& parameters = parameters_[code_.w(n, 3)];
        bool followed = true;
        for (uint32_t i = 4; i < words; ++i) {
          if (code_.w(n, i) != pointer) continue;
          if (i - 4 >= parameters.size()) {
            followed = false;
            break;
          }
          Push(kPointer, parameters[i - 4], After(path, part.size()));
        }
        if (followed) continue;
      }
      return true;
    }
    return false;
  }

  const InstructionView code_;
  uint32_t bound_ = 0;
  std::vector<size_t> def_;         // id -> the instruction that makes it
  std::vector<uint32_t> root_;      // pointer -> the variable or parameter it points into
  std::vector<Path> path_;          // pointer -> the part of its root it points at
  std::vector<uint8_t> deep_;       // pointer -> its path stopped at its bound
  std::vector<uint8_t> aggregate_;  // struct and array types
  std::vector<uint32_t> constant_;
  std::vector<std::vector<uint32_t>> parameters_;  // function -> its parameters
  std::vector<std::vector<uint32_t>> returns_;     // function -> the values it returns
  std::vector<std::vector<size_t>> calls_;         // function -> the calls of it
  std::vector<uint32_t> parameterOf_;              // parameter -> its function
  std::vector<uint32_t> typeOf_;                   // result -> its type
  std::vector<uint32_t> components_;               // vector or scalar type -> components
  std::vector<uint32_t> pointee_;                  // pointer type -> what it points at
  std::vector<uint8_t> isType_;
  // root -> the instructions naming a pointer into it, and that pointer
  std::vector<std::vector<std::pair<size_t, uint32_t>>> uses_;
  std::set<std::tuple<bool, uint32_t, Path>> visited_;
  std::vector<Node> work_;
};

// The output variables an entry point must write: those of the position (the built-in
// SV_Position gives, or the semantic POSITION0 in any case) for a vertex shader, of
// COLOR0 (or SV_Target0) for a pixel shader, each with its name.
std::vector<std::pair<uint32_t, std::string>> RequiredOutputs(const std::vector<uint32_t>& spirv,
                                                              ShaderStage stage) {
  std::vector<std::pair<uint32_t, std::string>> outputs;
  const InstructionView code(spirv);
  if (code.at.empty()) return outputs;
  const uint32_t bound = spirv[3];
  std::vector<uint8_t> required(bound, 0);
  std::vector<std::string> names(bound);
  const auto text = [&](size_t n, uint32_t from) {
    const auto* chars = reinterpret_cast<const char*>(&spirv[code.at[n] + from]);
    return std::string(chars, strnlen(chars, (code.words(n) - from) * sizeof(uint32_t)));
  };
  for (size_t n = 0; n < code.at.size(); ++n) {
    const uint32_t op = code.op(n), words = code.words(n);
    const uint32_t id = words >= 2 ? code.w(n, 1) : bound;
    if (op == SpvOpName && words >= 3 && id < bound) {
      names[id] = text(n, 2);
    } else if (op == SpvOpDecorate && words >= 4 && code.w(n, 2) == SpvDecorationBuiltIn &&
               id < bound) {
      required[id] |= stage == ShaderStage::kVertex && code.w(n, 3) == SpvBuiltInPosition;
    } else if (op == SpvOpDecorateString && words >= 4 &&
               code.w(n, 2) == SpvDecorationUserSemantic && id < bound) {
      Semantic sem;
      const bool vertex = stage == ShaderStage::kVertex;
      required[id] |= ParseSemantic(text(n, 3).c_str(), sem) && sem.index == 0 &&
                      (vertex ? sem.base == "POSITION" || sem.base == "SV_POSITION"
                              : sem.base == "COLOR" || sem.base == "SV_TARGET");
    } else if (op == SpvOpVariable && words >= 4 && code.w(n, 3) == SpvStorageOutput &&
               code.w(n, 2) < bound && required[code.w(n, 2)]) {
      // A returned struct's members are named "@entryPointOutput.member".
      std::string name = names[code.w(n, 2)];
      if (name.rfind("@entryPointOutput.", 0) == 0) name.erase(0, 18);
      outputs.emplace_back(code.w(n, 2), std::move(name));
    }
  }
  return outputs;
}

// A shader that writes no position or no colour compiles in glslang, and draws
// nothing or draws what it did not mean; the compilers of these profiles refuse it,
// at the entry point's line. So do they a position not written in all four
// components, and a colour not written in all of its own: the rest would be
// undefined (Direct3D 9 takes no write mask on a ps_2_0 colour, and leaves the
// components a ps_3_0 one does not write undefined). A component counts as written
// when it is given a value on any path.
bool WritesItsOutput(const std::vector<uint32_t>& spirv, ShaderStage stage, std::string_view text,
                     std::string_view entry, std::string& error) {
  const std::vector<std::pair<uint32_t, std::string>> outputs = RequiredOutputs(spirv, stage);
  OutputWrites writes(spirv);
  const bool vertex = stage == ShaderStage::kVertex;
  // The output that comes nearest, with its components and those written.
  const std::pair<uint32_t, std::string>* nearest = nullptr;
  uint32_t components = 0;
  std::string written;
  for (const auto& output : outputs) {
    const uint32_t count = writes.Components(output.first);
    std::string mask;
    if (count <= 1) {
      // A scalar, or a shape not followed by component.
      if (writes.Written(output.first)) mask = "x";
    } else {
      for (uint32_t c = 0; c < std::min<uint32_t>(count, 4); ++c)
        if (writes.Written(output.first, c)) mask += "xyzw"[c];
    }
    const bool complete = count == 0 ? !mask.empty()
                          : vertex   ? count >= 4 && mask.size() == 4
                                     : mask.size() == std::min<uint32_t>(count, 4);
    if (complete) return true;
    if (nearest == nullptr || mask.size() > written.size()) {
      nearest = &output;
      components = count;
      written = std::move(mask);
    }
  }
  const char* semantic = vertex ? "POSITION" : "COLOR";
  const uint32_t line = EntryPointLine(text, entry);
  error = "ERROR: ";
  if (line > 0) error += "0:" + std::to_string(line) + ": ";
  error +=
      std::string("the ") + (vertex ? "vertex" : "pixel") + " shader '" + std::string(entry) + "' ";
  // The entry point's result is named by glslang, not by the author.
  const std::string name = nearest == nullptr ? std::string() : nearest->second;
  const std::string output = std::string(semantic) + (name == "@entryPointOutput" ? " result"
                                                      : name.empty()              ? " output"
                                                                     : " output '" + name + "'");
  if (outputs.empty()) {
    error += std::string("writes no ") + semantic +
             ": its result or an out parameter needs the semantic " + semantic +
             (vertex ? " (or SV_Position)" : " (or SV_Target)");
  } else if (written.empty()) {
    error += "never gives its " + output + " a value";
  } else if (vertex && components < 4) {
    error += "gives its " + output + " only " + std::to_string(components) +
             (components == 1 ? " component" : " components") +
             ": a position needs all four (a float4)";
  } else {
    static const char* const kCount[] = {"", "one", "two", "three", "four"};
    error += "writes only ." + written + " of its " + output + ": all " +
             kCount[std::min<uint32_t>(components, 4)] + " components need a value";
  }
  return false;
}

bool HlslToSpirv(std::string_view source, const std::string& entry, const Profile& profile,
                 std::vector<uint32_t>& spirv, std::string& error) {
  if (!GlslangToSpirv(source, entry, profile, spirv, error) || !CallsWithinLimits(spirv, error) ||
      !ArraysWithinLimits(spirv, error) ||
      !WritesItsOutput(spirv, profile.stage, source, entry, error) || !Legalise(spirv, error))
    return false;
  HoldSharedConstantLoads(spirv);
  ReadInputsInPlace(spirv);
  WriteOutputsInPlace(spirv);
  DropUnusedTypes(spirv);
  return true;
}

std::vector<spvc_reflected_resource> Resources(spvc_resources resources, spvc_resource_type type) {
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;
  Spvc().spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
  return std::vector<spvc_reflected_resource>(list, list + count);
}

// Float constants become one vec4 array per stage: the Direct3D 9 register file.
bool MapConstants(spvc_compiler compiler, spvc_resources resources, CompiledShader& out,
                  std::string& error) {
  const auto blocks = Resources(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER);
  if (blocks.size() > 1 || !Resources(resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER).empty()) {
    error = "constant buffers are not Direct3D 9 constants";
    return false;
  }
  if (blocks.empty()) return true;
  const spvc_type type = Spvc().spvc_compiler_get_type_handle(compiler, blocks[0].base_type_id);
  size_t size = 0;
  Spvc().spvc_compiler_get_declared_struct_size(compiler, type, &size);
  out.constantRegisters = static_cast<uint32_t>((size + 15) / 16);
  if (out.constantRegisters > kMaxConstantRegisters) {
    error = "constants need " + std::to_string(out.constantRegisters) + " registers, more than " +
            std::to_string(kMaxConstantRegisters);
    return false;
  }
  const unsigned members = Spvc().spvc_type_get_num_member_types(type);
  for (unsigned i = 0; i < members; ++i) {
    unsigned offset = 0;
    size_t bytes = 0;
    Spvc().spvc_compiler_type_struct_member_offset(compiler, type, i, &offset);
    Spvc().spvc_compiler_get_declared_struct_member_size(compiler, type, i, &bytes);
    const char* name = Spvc().spvc_compiler_get_member_name(compiler, blocks[0].base_type_id, i);
    ShaderConstant c;
    c.name = name != nullptr ? name : "";
    if (c.name.empty() || c.name.size() > kMaxShaderNameBytes) {
      error = "constant name '" + c.name + "' is longer than " +
              std::to_string(kMaxShaderNameBytes) + " bytes";
      return false;
    }
    c.firstRegister = offset / 16;
    c.registerCount = static_cast<uint32_t>((offset % 16 + bytes + 15) / 16);
    out.constants.push_back(std::move(c));
  }
  const char* array =
      out.stage == ShaderStage::kVertex ? kVertexConstantArray : kPixelConstantArray;
  Spvc().spvc_compiler_set_name(compiler, blocks[0].base_type_id, array);
  if (Spvc().spvc_compiler_flatten_buffer_block(compiler, blocks[0].id) != SPVC_SUCCESS) {
    error = "constants cannot form float registers";
    return false;
  }
  return true;
}

bool MapSamplers(spvc_compiler compiler, spvc_resources resources, CompiledShader& out,
                 std::string& error) {
  if (!Resources(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE).empty() ||
      !Resources(resources, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS).empty()) {
    error = "separate textures and sampler states are not Direct3D 9 samplers";
    return false;
  }
  const char* prefix = out.stage == ShaderStage::kVertex ? "zvs_s" : "zps_s";
  for (const auto& r : Resources(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE)) {
    const unsigned reg = Spvc().spvc_compiler_get_decoration(compiler, r.id, SpvDecorationBinding);
    if (reg > kMaxSamplerRegister) {
      error = "sampler register s" + std::to_string(reg) + " is out of range";
      return false;
    }
    for (const auto& s : out.samplers)
      if (s.samplerRegister == reg) {
        error = "two samplers share register s" + std::to_string(reg);
        return false;
      }
    ShaderSampler s;
    s.glslName = prefix + std::to_string(reg);
    s.samplerRegister = reg;
    Spvc().spvc_compiler_set_name(compiler, r.id, s.glslName.c_str());
    out.samplers.push_back(std::move(s));
  }
  return true;
}

bool MapVertexInputs(spvc_compiler compiler, spvc_resources resources, CompiledShader& out,
                     std::string& error) {
  for (const auto& r : Resources(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT)) {
    const char* text =
        Spvc().spvc_compiler_get_decoration_string(compiler, r.id, SpvDecorationUserSemantic);
    Semantic sem;
    const int usage = ParseSemantic(text, sem) ? UsageOf(sem.base) : -1;
    if (usage < 0 || sem.index > 15) {
      error = std::string("vertex input semantic '") + (text ? text : "") +
              "' is not a vertex declaration usage";
      return false;
    }
    const unsigned location =
        Spvc().spvc_compiler_get_decoration(compiler, r.id, SpvDecorationLocation);
    if (location >= kMaxShaderInputs || out.inputs.size() >= kMaxShaderInputs) {
      error = "too many vertex inputs";
      return false;
    }
    ShaderInput in;
    in.glslName = "zin_" + sem.base + std::to_string(sem.index);
    in.usage = static_cast<uint8_t>(usage);
    in.usageIndex = static_cast<uint8_t>(sem.index);
    in.location = static_cast<uint8_t>(location);
    Spvc().spvc_compiler_set_name(compiler, r.id, in.glslName.c_str());
    out.inputs.push_back(std::move(in));
  }
  return true;
}

// Varyings get their semantic as name; POSITION and PSIZE out of a vertex shader are
// the built-ins that Direct3D 9 gave them without an SV_ prefix.
bool MapVaryings(spvc_compiler compiler, spvc_resources resources, ShaderStage stage,
                 std::string& error) {
  const auto type = stage == ShaderStage::kVertex ? SPVC_RESOURCE_TYPE_STAGE_OUTPUT
                                                  : SPVC_RESOURCE_TYPE_STAGE_INPUT;
  for (const auto& r : Resources(resources, type)) {
    const char* text =
        Spvc().spvc_compiler_get_decoration_string(compiler, r.id, SpvDecorationUserSemantic);
    Semantic sem;
    if (!ParseSemantic(text, sem)) {
      error = std::string("varying without a usable semantic: '") + (text ? text : "") + "'";
      return false;
    }
    if (stage == ShaderStage::kVertex && sem.index == 0 &&
        (sem.base == "POSITION" || sem.base == "PSIZE")) {
      Spvc().spvc_compiler_unset_decoration(compiler, r.id, SpvDecorationLocation);
      Spvc().spvc_compiler_set_decoration(
          compiler, r.id, SpvDecorationBuiltIn,
          sem.base == "PSIZE" ? SpvBuiltInPointSize : SpvBuiltInPosition);
      continue;
    }
    Spvc().spvc_compiler_set_name(compiler, r.id,
                                  ("zv_" + sem.base + std::to_string(sem.index)).c_str());
  }
  return true;
}

// Declares the constant array only as long as the highest register the GLSL reads,
// when every read has a constant index: drivers may upload the whole declared array
// every draw. A computed index (a bone palette) keeps the declared length.
void TrimConstantArray(CompiledShader& out) {
  const std::string array =
      out.stage == ShaderStage::kVertex ? kVertexConstantArray : kPixelConstantArray;
  const std::string declaration =
      "uniform vec4 " + array + "[" + std::to_string(out.constantRegisters) + "];";
  const size_t declared = out.glsl.find(declaration);
  if (declared == std::string::npos) return;
  const std::string element = array + "[";
  uint32_t used = 0;
  for (size_t at = out.glsl.find(element); at != std::string::npos;
       at = out.glsl.find(element, at + 1)) {
    if (at == declared + declaration.find(element)) continue;
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(out.glsl[at - 1])) != 0 ||
                   out.glsl[at - 1] == '_'))
      continue;
    size_t end = at + element.size();
    uint32_t index = 0;
    while (end < out.glsl.size() && std::isdigit(static_cast<unsigned char>(out.glsl[end])) != 0 &&
           index < kMaxConstantRegisters)
      index = index * 10 + static_cast<uint32_t>(out.glsl[end++] - '0');
    if (end == at + element.size() || end >= out.glsl.size() || out.glsl[end] != ']') return;
    used = std::max(used, index + 1);
  }
  if (used == 0 || used >= out.constantRegisters) return;
  out.glsl.replace(declared, declaration.size(),
                   "uniform vec4 " + array + "[" + std::to_string(used) + "];");
  out.constantRegisters = used;
  std::erase_if(out.constants, [used](const ShaderConstant& c) { return c.firstRegister >= used; });
  for (auto& c : out.constants) c.registerCount = std::min(c.registerCount, used - c.firstRegister);
}

bool SpirvToGlsl(const std::vector<uint32_t>& spirv, CompiledShader& out, std::string& error) {
  if (LoadSpvc() == nullptr) {
    error = std::string("SPIRV-Cross is not installed (") + kSpvcLibrary + ")";
    return false;
  }
  SpvcContext c;
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_resources resources = nullptr;
  spvc_compiler_options options = nullptr;
  // Only what the entry point reaches: the legalising passes drop the rest, and
  // branches on start-up values can leave declarations nothing reads.
  spvc_set active = nullptr;
  if (Spvc().spvc_context_parse_spirv(c.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      Spvc().spvc_context_create_compiler(c.ctx, SPVC_BACKEND_GLSL, ir,
                                          SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                          &compiler) != SPVC_SUCCESS ||
      Spvc().spvc_compiler_get_active_interface_variables(compiler, &active) != SPVC_SUCCESS ||
      Spvc().spvc_compiler_set_enabled_interface_variables(compiler, active) != SPVC_SUCCESS ||
      Spvc().spvc_compiler_create_shader_resources_for_active_variables(compiler, &resources,
                                                                        active) != SPVC_SUCCESS) {
    error = c.error;
    return false;
  }
  const bool vertex = out.stage == ShaderStage::kVertex;
  if (!MapConstants(compiler, resources, out, error) ||
      !MapSamplers(compiler, resources, out, error) ||
      (vertex && !MapVertexInputs(compiler, resources, out, error)) ||
      !MapVaryings(compiler, resources, out.stage, error))
    return false;
  Spvc().spvc_compiler_create_compiler_options(compiler, &options);
  Spvc().spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
  Spvc().spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  // Samplers are bound by uniform value, not layout(binding), which 330 lacks.
  Spvc().spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION,
                                        SPVC_FALSE);
  if (vertex) {
    Spvc().spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION,
                                          SPVC_TRUE);
    Spvc().spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_TRUE);
    Spvc().spvc_compiler_add_header_line(
        compiler, (std::string("uniform vec2 ") + kVertexHalfPixelUniform + ";").c_str());
  }
  Spvc().spvc_compiler_install_compiler_options(compiler, options);
  const char* glsl = nullptr;
  if (Spvc().spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || glsl == nullptr) {
    error = c.error.empty() ? "SPIR-V to GLSL failed" : c.error;
    return false;
  }
  out.glsl = glsl;
  TrimConstantArray(out);
  if (vertex) {
    // main comes last and ends with the clip-space fix-ups; the offset follows them.
    const size_t end = out.glsl.rfind('}');
    if (end == std::string::npos || out.glsl.find("gl_Position") == std::string::npos) {
      error = "vertex shader writes no POSITION";
      return false;
    }
    out.glsl.insert(end, std::string("    gl_Position.xy += ") + kVertexHalfPixelUniform +
                             " * gl_Position.w;\n");
  }
  if (out.glsl.size() > kMaxShaderGlslBytes) {
    error = "GLSL too large";
    return false;
  }
  if (!GlslNestingWithinLimit(out.glsl)) {
    error = "GLSL brackets nest more than " + std::to_string(kMaxShaderGlslNesting) + " deep";
    return false;
  }
  return true;
}

// The parser and the passes after it recurse once per level of nesting; the limits of
// the preprocessor keep that below what this stack holds (with the sanitizers' larger
// frames too), whichever thread asked for the compile. Only what is used is mapped.
constexpr size_t kCompileStackBytes = size_t{64} << 20;

bool OnCompileStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, kCompileStackBytes) == 0 &&
                       pthread_create(
                           &thread, &attributes,
                           [](void* job) -> void* {
                             (*static_cast<const std::function<void()>*>(job))();
                             return nullptr;
                           },
                           const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  return started && pthread_join(thread, nullptr) == 0;
}

std::atomic<bool> g_outOfMemory{false};

std::string RegisterRange(const ShaderConstant& c) {
  const std::string first = "c" + std::to_string(c.firstRegister);
  if (c.registerCount <= 1) return first;
  return first + " to c" + std::to_string(c.firstRegister + c.registerCount - 1);
}

// Two constants given registers that overlap: the tables cannot hold them, and the
// source is what to mend. Empty when none do.
std::string SharedRegisters(const CompiledShader& shader) {
  const std::vector<ShaderConstant>& all = shader.constants;
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = i + 1; j < all.size(); ++j) {
      const ShaderConstant &a = all[i], &b = all[j];
      if (a.firstRegister >= b.firstRegister + b.registerCount ||
          b.firstRegister >= a.firstRegister + a.registerCount) {
        continue;
      }
      return "constants '" + a.name + "' (" + RegisterRange(a) + ") and '" + b.name + "' (" +
             RegisterRange(b) + ") share registers";
    }
  }
  return {};
}

}  // namespace

bool ShaderCompileRanOutOfMemory() {
  return g_outOfMemory;
}

bool CompileShader(std::string_view source, std::span<const uint32_t> fileStarts,
                   std::string_view entryPoint, std::string_view profile, CompiledShader& out,
                   std::string* error) {
  out = CompiledShader{};
  std::string message;
  const Profile* chosen = nullptr;
  for (const auto& p : kProfiles)
    if (profile == p.name) chosen = &p;
  if (chosen == nullptr) {
    message = "unknown shader profile '" + std::string(profile) + "'";
  } else if (entryPoint.empty() || source.empty()) {
    message = "no source or no entry point";
  } else {
    out.stage = chosen->stage;
    out.shaderModel = chosen->model;
    bool compiled = false;
    const auto compile = [&] {
      try {
        std::string text;
        std::vector<uint32_t> spirv;
        compiled = PreprocessHlsl(source, fileStarts, text, message) &&
                   AvoidsParserFaults(text, entryPoint, message) &&
                   BindsSamplersToSamplerRegisters(text, message) &&
                   HlslToSpirv(text, std::string(entryPoint), *chosen, spirv, message) &&
                   SpirvToGlsl(spirv, out, message);
      } catch (const std::bad_alloc&) {
        // The address-space limit of the compiler's process: what glslang holds may be
        // half made, so the process ends after this answer.
        g_outOfMemory = true;
        compiled = false;
        message = "the shader compiler ran out of memory";
      }
    };
    if (!OnCompileStack(compile)) message = "the compiler's thread cannot start";
    // What the device cannot read back is no compiled shader.
    CompiledShader back;
    const std::vector<uint8_t> bytes =
        compiled ? WriteShaderContainer(out) : std::vector<uint8_t>{};
    if (compiled && ReadShaderContainer(bytes.data(), bytes.size(), back)) return true;
    if (compiled) {
      message = SharedRegisters(out);
      if (message.empty()) message = "the compiled tables do not fit the shader container";
    }
  }
  message = MessageLines(message);
  if (message.empty()) message = "unknown error";
  DebugOutput("shader compile failed (" + std::string(profile) + " " + std::string(entryPoint) +
              "): " + message);
  if (error != nullptr) *error = message;
  out = CompiledShader{};
  return false;
}

#ifdef ZORNA_TEST_HOOKS
void SetShaderLegalisingAlwaysForTesting(bool always) {
  g_legaliseAlways = always;
}
#endif

}  // namespace platform
