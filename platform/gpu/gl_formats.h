// Direct3D 9 numbers in OpenGL terms: texture formats, blend, compare and address
// modes, primitive counts, vertex layouts. Internal to the OpenGL backend: its
// headers alone carry GL types, and only platform/ can include epoxy.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/ffp_program.h"

namespace platform::gpu::gl {

struct FormatInfo {
  GLenum internal = 0;
  GLenum format = 0;
  GLenum type = 0;
  uint32_t bytes = 0;
  bool renderable = false;
  bool depth = false;
  std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// A D3DCOLOR (ARGB) as red, green, blue and alpha in 0..1.
std::array<float, 4> UnpackColor(uint32_t argb);

// False for a format the backend cannot store.
bool LookupFormat(uint32_t d3d, FormatInfo& out);

GLenum BlendFactor(uint32_t d3d);
// Both factors of a source/destination pair (the both-alpha values set the two).
void BlendPair(uint32_t src, uint32_t dst, GLenum& glSrc, GLenum& glDst);
GLenum BlendEquation(uint32_t d3d);
GLenum CompareFunc(uint32_t d3d);
GLint AddressMode(uint32_t d3d);

// The GL mode and vertex count of `primitives` Direct3D primitives; false for an
// unknown type or none.
bool PrimitiveMode(uint32_t type, uint32_t primitives, GLenum& mode, GLsizei& count);

// The elements a fixed-function vertex format code describes, in its fixed order.
std::vector<VertexElement> ElementsFromFvf(uint32_t code);

struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
  bool operator==(const AttribFormat&) const = default;
};

bool AttribFormatOf(uint8_t type, AttribFormat& out);

FfpVertexFormat VertexFormatOf(const std::vector<VertexElement>& elements);

}  // namespace platform::gpu::gl
