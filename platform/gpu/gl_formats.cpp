/*
 * Turns Direct3D 9 numbers into GL enums, counts and layouts by plain lookup: it makes no GL call
 * and shares no state, so the functions can run in any order and without a context. Unknown input
 * is met in two ways. Formats, primitive types and vertex element types answer false, because
 * nothing sensible could be stored or drawn; blend, compare and address values fall back to a
 * default, so a draw still goes ahead. A vertex format code becomes an element list first, and an
 * element list is then boiled down to the few facts the generated programs depend on.
 */
#include "platform/gpu/gl_formats.h"

#include <algorithm>
#include <iterator>

namespace platform::gpu::gl {

// 0x80FF0000 gives {1, 0, 0, 0.502}: alpha sits in the top byte but comes out last. It needs no
// mask, since the shift by 24 leaves just its eight bits.
std::array<float, 4> UnpackColor(uint32_t argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
          static_cast<float>(argb >> 24) / 255.0f};
}

// Each case replaces the whole struct, so passing f.swizzle back in keeps the identity swizzle of
// a fresh FormatInfo. Out is written only on success; on false the caller's value is as it was.
bool LookupFormat(uint32_t d3d, FormatInfo& out) {
  FormatInfo f;
  switch (d3d) {
    case fmt::kA8R8G8B8:
      f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true, false, f.swizzle};
      break;
    // A texel still takes four bytes in memory, but the internal format has no alpha, so the
    // fourth byte is dropped and sampling reads alpha as 1.
    case fmt::kX8R8G8B8:
      f = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true, false, f.swizzle};
      break;
    case fmt::kR5G6B5:
      f = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true, false, f.swizzle};
      break;
    // The one byte is stored in the red channel, then swizzled so that a shader samples (0, 0, 0,
    // alpha).
    case fmt::kA8:
      f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
      break;
    // Channels the format lacks must read as one, as in Direct3D 9; without the swizzle GL would
    // return zero for green and blue.
    case fmt::kR16F:
      f = {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, true, false, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
      break;
    case fmt::kR32F:
      f = {GL_R32F, GL_RED, GL_FLOAT, 4, true, false, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
      break;
    case fmt::kA16B16G16R16F:
      f = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, true, false, f.swizzle};
      break;
    case fmt::kA32B32G32R32F:
      f = {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, true, false, f.swizzle};
      break;
    case fmt::kD16:
      f = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, f.swizzle};
      break;
    case fmt::kD24X8:
      f = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, f.swizzle};
      break;
    case fmt::kD24S8:
      f = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, f.swizzle};
      break;
    case fmt::kD32:
      f = {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, f.swizzle};
      break;
    default:
      return false;
  }
  out = f;
  return true;
}

// Indexed by the Direct3D value; 0 and the both-alpha values (12, 13, which
// BlendPair handles) fall back to ONE.
GLenum BlendFactor(uint32_t d3d) {
  // The table's order is the Direct3D numbering, so entries cannot be moved: 5 gives GL_SRC_ALPHA
  // and 6 GL_ONE_MINUS_SRC_ALPHA.
  static constexpr GLenum kTable[] = {GL_ONE,
                                      GL_ZERO,
                                      GL_ONE,
                                      GL_SRC_COLOR,
                                      GL_ONE_MINUS_SRC_COLOR,
                                      GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA,
                                      GL_ONE_MINUS_DST_ALPHA,
                                      GL_DST_COLOR,
                                      GL_ONE_MINUS_DST_COLOR,
                                      GL_SRC_ALPHA_SATURATE,
                                      GL_ONE,
                                      GL_ONE,
                                      GL_CONSTANT_COLOR,
                                      GL_ONE_MINUS_CONSTANT_COLOR};
  return d3d < std::size(kTable) ? kTable[d3d] : GL_ONE;
}

// BOTHSRCALPHA / BOTHINVSRCALPHA set both factors from the source one.
void BlendPair(uint32_t src, uint32_t dst, GLenum& glSrc, GLenum& glDst) {
  constexpr uint32_t kBothSrcAlpha = 12, kBothInvSrcAlpha = 13;
  // The destination factor passed in is ignored for the two both-alpha values: source 12 with any
  // destination gives GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA.
  if (src == kBothSrcAlpha) {
    glSrc = GL_SRC_ALPHA;
    glDst = GL_ONE_MINUS_SRC_ALPHA;
  } else if (src == kBothInvSrcAlpha) {
    glSrc = GL_ONE_MINUS_SRC_ALPHA;
    glDst = GL_SRC_ALPHA;
  } else {
    glSrc = BlendFactor(src);
    glDst = BlendFactor(dst);
  }
}

// Direct3D counts from 1, so slot 0 is filler; it and values of 6 or more add.
GLenum BlendEquation(uint32_t d3d) {
  static constexpr GLenum kTable[] = {
      GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
  return d3d < std::size(kTable) ? kTable[d3d] : GL_FUNC_ADD;
}

// Slot 0 and values past 8 compare as GL_ALWAYS, so an unset or unknown function rejects nothing;
// 4 gives GL_LEQUAL.
GLenum CompareFunc(uint32_t d3d) {
  static constexpr GLenum kTable[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                      GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return d3d < std::size(kTable) ? kTable[d3d] : GL_ALWAYS;
}

// MIRRORONCE has no core-3.3 counterpart; mirroring is the nearest.
GLint AddressMode(uint32_t d3d) {
  // Slot 0 and values past 5 repeat; 3 clamps to the edge texel and 4 to the border colour.
  static constexpr GLint kTable[] = {GL_REPEAT,        GL_REPEAT,          GL_MIRRORED_REPEAT,
                                     GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};
  return d3d < std::size(kTable) ? kTable[d3d] : GL_REPEAT;
}

// Lists use fresh vertices for each primitive, strips and fans share them: two triangles take 6
// vertices as a list but 4 as a strip or fan.
bool PrimitiveMode(uint32_t type, uint32_t primitives, GLenum& mode, GLsizei& count) {
  switch (type) {
    case prim::kPointList:
      mode = GL_POINTS;
      count = primitives;
      break;
    case prim::kLineList:
      mode = GL_LINES;
      count = primitives * 2;
      break;
    case prim::kLineStrip:
      mode = GL_LINE_STRIP;
      count = primitives + 1;
      break;
    case prim::kTriangleList:
      mode = GL_TRIANGLES;
      count = primitives * 3;
      break;
    case prim::kTriangleStrip:
      mode = GL_TRIANGLE_STRIP;
      count = primitives + 2;
      break;
    case prim::kTriangleFan:
      mode = GL_TRIANGLE_FAN;
      count = primitives + 2;
      break;
    default:
      return false;
  }
  // Zero primitives must be refused here, because a strip's count would still come out as 2. Mode
  // and count have been written by then, so a caller has to go by the result.
  return primitives > 0;
}

// Elements are packed without padding, each starting where the one before ended. A pre-transformed
// position, a diffuse colour and one two-float coordinate set land at offsets 0, 16 and 20, 28
// bytes in all. The order of the calls to add is therefore the memory layout.
std::vector<VertexElement> ElementsFromFvf(uint32_t code) {
  std::vector<VertexElement> out;
  uint16_t offset = 0;
  auto add = [&](uint8_t type, uint8_t use, uint8_t index, uint16_t size) {
    out.push_back({0, offset, type, declmethod::kDefault, use, index});
    offset = static_cast<uint16_t>(offset + size);
  };
  switch (code & fvf::kPositionMask) {
    case fvf::kXyz:
      add(dtype::kFloat3, declusage::kPosition, 0, 12);
      break;
    case fvf::kXyzRhw:
      add(dtype::kFloat4, declusage::kPositionT, 0, 16);
      break;
    default:
      break;
  }
  if (code & fvf::kNormal) add(dtype::kFloat3, declusage::kNormal, 0, 12);
  if (code & fvf::kPSize) add(dtype::kFloat1, declusage::kPSize, 0, 4);
  if (code & fvf::kDiffuse) add(dtype::kD3dColor, declusage::kColor, 0, 4);
  if (code & fvf::kSpecular) add(dtype::kD3dColor, declusage::kColor, 1, 4);
  const uint32_t sets = (code & fvf::kTexCountMask) >> fvf::kTexCountShift;
  for (uint32_t i = 0; i < sets && i < 8; ++i) {
    // D3DFVF_TEXCOORDSIZEn: 0 two floats, 1 three, 2 four, 3 one.
    static constexpr uint8_t kTypes[4] = {dtype::kFloat2, dtype::kFloat3, dtype::kFloat4,
                                          dtype::kFloat1};
    static constexpr uint16_t kSizes[4] = {8, 12, 16, 4};
    // Each set has two size bits, starting at bit 16. With 0x40000 set in the code, set 1 reads
    // (code >> 18) & 3 = 1, three floats, while set 0 reads 0, two floats.
    const uint32_t sizeCode = (code >> (16 + 2 * i)) & 3;
    add(kTypes[sizeCode], declusage::kTexCoord, static_cast<uint8_t>(i), kSizes[sizeCode]);
  }
  return out;
}

bool AttribFormatOf(uint8_t type, AttribFormat& out) {
  switch (type) {
    case dtype::kFloat1:
      out = {1, GL_FLOAT, GL_FALSE};
      return true;
    case dtype::kFloat2:
      out = {2, GL_FLOAT, GL_FALSE};
      return true;
    case dtype::kFloat3:
      out = {3, GL_FLOAT, GL_FALSE};
      return true;
    case dtype::kFloat4:
      out = {4, GL_FLOAT, GL_FALSE};
      return true;
    // D3DCOLOR's bytes are blue, green, red, alpha: GL_BGRA swaps them into rgba.
    case dtype::kD3dColor:
      // GL accepts GL_BGRA in place of a component count only with normalized set to true.
      out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
      return true;
    // Not normalized: a byte of 255 stays 255, where kUByte4N turns it into 1.0.
    case dtype::kUByte4:
      out = {4, GL_UNSIGNED_BYTE, GL_FALSE};
      return true;
    case dtype::kShort2:
      out = {2, GL_SHORT, GL_FALSE};
      return true;
    case dtype::kShort4:
      out = {4, GL_SHORT, GL_FALSE};
      return true;
    case dtype::kUByte4N:
      out = {4, GL_UNSIGNED_BYTE, GL_TRUE};
      return true;
    default:
      return false;
  }
}

// The set count is the highest index plus one, not the number of elements: a lone coordinate
// element with index 2 gives 3. An empty list leaves the defaults of FfpVertexFormat.
FfpVertexFormat VertexFormatOf(const std::vector<VertexElement>& elements) {
  FfpVertexFormat format;
  for (const VertexElement& e : elements) {
    if (e.usage == declusage::kPositionT) format.pretransformed = true;
    if (e.usage == declusage::kColor && e.usageIndex == 0) format.diffuse = true;
    if (e.usage == declusage::kTexCoord) {
      format.texCoordSets = std::max<int>(format.texCoordSets, e.usageIndex + 1);
    }
  }
  // Usage indices come from the caller's declaration and may exceed the stages the generated
  // programs have.
  format.texCoordSets = std::min(format.texCoordSets, kFfpStageCount);
  return format;
}

}  // namespace platform::gpu::gl
