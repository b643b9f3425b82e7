// The Direct3D sprite path: the sprites that hold a surface are kept as Direct3D
// records in a batch, written into one dynamic vertex buffer per batch, and drawn
// when the main surface is presented, runs of equal states with one call. Sprites
// that carry a Direct3D plug-in are drawn by it in their place. A second batch
// holds the previous view while a screen transition runs. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/surface.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/device/pow2_texture.h"
#include "graphics/transition/transition.h"
#include "sprite/sprite_record.h"

namespace fenno {

// What the batch keeps of one sprite between frames.
struct CD3DSpriteRecord {
  CD3DSpriteRecord() = default;
  ~CD3DSpriteRecord();
  CD3DSpriteRecord(const CD3DSpriteRecord&) = delete;
  CD3DSpriteRecord& operator=(const CD3DSpriteRecord&) = delete;

  CSpriteRecord* sprite = nullptr;  // counted
  ISurface* surface = nullptr;      // counted
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t blendRate = 0;
  int32_t drawMethod = 0;
  int32_t multiplyColor[4] = {255, 255, 255, 255};
  int32_t addColor[4] = {0, 0, 0, 0};
  SpriteRect surfaceArea;
  bool show = false;
  bool custom = false;
  int32_t transformMode = 0;
  SpriteCorner corners[4];
  SpriteTexCoord texCoords[4];
  int32_t textureFilter = 1;
  int32_t firstVertex = 0;
  graphengine::SurfaceTextureRecord* texture = nullptr;  // counted; null: not drawn
  IDrawD3DPlugin* plugin = nullptr;                      // counted
};

// One vertex as the buffer holds it: kinds 0, 4 and 6, 28 bytes.
struct D3DSpriteVertex {
  float x, y, z, rhw;
  uint32_t color;  // alpha in bits 24-31, then red, green, blue
  float u, v;
};
static_assert(sizeof(D3DSpriteVertex) == 28);

struct CD3DSpriteBatch {
  CD3DSpriteBatch() = default;
  ~CD3DSpriteBatch() { Clear(); }
  CD3DSpriteBatch(const CD3DSpriteBatch&) = delete;
  CD3DSpriteBatch& operator=(const CD3DSpriteBatch&) = delete;

  // The records, the draw list, the vertex buffer and the white texture go.
  void Clear();

  std::map<int32_t, std::unique_ptr<CD3DSpriteRecord>> records;
  std::vector<CD3DSpriteRecord*> drawList;
  IVertexBuffer* vertexBuffer = nullptr;  // counted
  ISurface* whiteSurface = nullptr;       // counted
  ITexture* whiteTexture = nullptr;       // counted
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  // Set by the view: a run of failing builds shows its boxes only once.
  bool quietBoxes = false;
  // Draw calls of the last draw, after merging.
  int32_t drawCalls = 0;
};

struct CD3DSpriteView {
  CD3DSpriteView() = default;
  ~CD3DSpriteView() { ReleaseResources(); }
  CD3DSpriteView(const CD3DSpriteView&) = delete;
  CD3DSpriteView& operator=(const CD3DSpriteView&) = delete;

  // Both batches and the transition go; the view builds and draws nothing after.
  void ReleaseResources();

  bool built = false;
  int32_t width = 0;
  int32_t height = 0;
  CD3DSpriteBatch current;
  CD3DSpriteBatch previous;
  IViewTransitionD3D9* transition = nullptr;  // counted
  // The last build failed: its boxes were shown, the next failures only log.
  bool failing = false;
};

// A new view of the size with a Direct3D view transition; null without one.
std::unique_ptr<CD3DSpriteView> CreateD3DSpriteView(int32_t width, int32_t height);

bool BuildD3DSpriteView(CD3DSpriteView& view, IGraphEngine* engine, int32_t offsetX,
                        int32_t offsetY, const CSpriteTable& current, const CSpriteTable& previous,
                        ISurfaceFactory* factory);
bool DrawD3DSpriteView(CD3DSpriteView& view, IGraphEngine* engine);
bool BuildD3DSpriteBatch(CD3DSpriteBatch& batch, const CSpriteTable& table, IGraphEngine* engine,
                         ISurfaceFactory* factory);
bool DrawD3DSpriteBatch(CD3DSpriteBatch& batch, IGraphEngine* engine);
bool SetD3DSpriteStates(IGraphEngine* engine, const CD3DSpriteRecord& record,
                        ITexture* whiteTexture);
// Writes nothing (counter unchanged) for a record that draws no quad.
void WriteD3DSpriteVertices(CD3DSpriteRecord& record, D3DSpriteVertex*& write,
                            int32_t& vertexCounter, int32_t offsetX, int32_t offsetY);
bool UpdateD3DSpriteRecord(CD3DSpriteRecord& record, CSpriteRecord& sprite, IGraphEngine* engine);
void ClearD3DSpriteRecord(CD3DSpriteRecord& record);
bool RemovePluginFromBatch(CD3DSpriteBatch& batch, IDrawD3DPlugin* plugin);

// A record draws a quad of its own: shown, rate above 0, a texture and a surface,
// and one of the four draw methods.
bool DrawsD3DQuad(const CD3DSpriteRecord& record);

// Shows a build failure in the program's message box unless the batch is quiet;
// always logged.
void ReportD3DFailure(bool quiet, const char* text);

}  // namespace fenno
