// What poly and motion objects share about their device buffers and passes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/scene/mesh.h"

namespace harroengine {

void ReleaseDeviceBuffers(IIndexBuffer*& indexBuffer, IVertexBuffer*& vertexBuffer);
// Releases the old buffer and makes a new one; false when none can be made.
bool CreateObjectVertexBuffer(IGraphEngine* engine, IVertexBuffer*& buffer, int32_t count,
                              const std::vector<int32_t>& elements, bool dynamic);
bool CreateObjectIndexBuffer(IGraphEngine* engine, IIndexBuffer*& buffer, int32_t count,
                             bool use32Bit);
// The meshes' indices in the buffer's width.
bool FillObjectIndexBuffer(IIndexBuffer* buffer, const MeshList& meshes);
// Passes 0 and 5 draw objects that receive shadows, 1 and 2 those that do not.
bool ShadowPassTaken(int32_t pass, bool drawShadow);
// Depth on, colour off, no blending: the states of a shadow caster.
void SetShadowCasterStates(IGraphEngine* engine);

}  // namespace harroengine
