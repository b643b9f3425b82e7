// The Direct3D sprite path: the sprites that hold a surface are kept as Direct3D
// records in a batch, written into one dynamic vertex buffer per batch, and drawn
// when the main surface is presented, runs of equal states with one call. Sprites
// that carry a Direct3D plug-in are drawn by it in their place. A second batch
// holds the previous view while a screen transition runs. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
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

// The build and draw failures of the Direct3D view the player was told of. One
// cause is told once until it goes away: a plug-in's failing build or draw until that
// plug-in builds or draws again, a failing step of the view until that step passes
// again.
class CD3DFailureNotices {
 public:
  enum class Step { kRecords, kBuffers, kDraw };

  // True when the failure is news, to be shown and logged; false when it was told.
  bool Tell(const IDrawD3DPlugin* plugin) { return Note(plugins_.insert(plugin).second); }
  bool TellDraw(const IDrawD3DPlugin* plugin) { return drawPlugins_.insert(plugin).second; }
  bool Tell(Step step) { return Note(steps_.insert(step).second); }
  void Forget(const IDrawD3DPlugin* plugin) { plugins_.erase(plugin); }
  void ForgetDraw(const IDrawD3DPlugin* plugin) { drawPlugins_.erase(plugin); }
  // A plug-in that goes: one made later at its address is another cause.
  void ForgetPlugin(const IDrawD3DPlugin* plugin) {
    plugins_.erase(plugin);
    drawPlugins_.erase(plugin);
  }
  void Forget(Step step) { steps_.erase(step); }
  // Whether the last failure told of was news: the messages that follow from it
  // (the view build's own) share its fate.
  bool LastWasNews() const { return lastWasNews_; }
  // Of failures told of together (every plug-in of a batch): whether any was.
  void NoteNews(bool news) { lastWasNews_ = news; }

 private:
  bool Note(bool news) {
    lastWasNews_ = news;
    return news;
  }

  std::set<const IDrawD3DPlugin*> plugins_;
  std::set<const IDrawD3DPlugin*> drawPlugins_;
  std::set<Step> steps_;
  bool lastWasNews_ = false;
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
  // Set by the view (borrowed); null: every failure is news.
  CD3DFailureNotices* notices = nullptr;
  // The last build made every record and wrote the vertices: the batch draws, whatever
  // its plug-ins' builds answered.
  bool complete = false;
  // The last build's plug-ins all draw their views: each built, or went without an
  // effect alone.
  bool pluginsDrawn = false;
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
  // Built, and every plug-in of the built batches draws its view.
  bool pluginsDrawn = false;
  int32_t width = 0;
  int32_t height = 0;
  CD3DSpriteBatch current;
  CD3DSpriteBatch previous;
  IViewTransitionD3D9* transition = nullptr;  // counted
  // Shared with the sprite manager, so a view made again for the same game keeps
  // what was told.
  std::shared_ptr<CD3DFailureNotices> notices = std::make_shared<CD3DFailureNotices>();
};

// A new view of the size with a Direct3D view transition; null without one.
std::unique_ptr<CD3DSpriteView> CreateD3DSpriteView(int32_t width, int32_t height);

// False when any step fails. A plug-in whose build fails costs only its own view: the
// batches are built and drawn all the same.
bool BuildD3DSpriteView(CD3DSpriteView& view, IGraphEngine* engine, int32_t offsetX,
                        int32_t offsetY, const CSpriteTable& current, const CSpriteTable& previous,
                        ISurfaceFactory* factory);
bool DrawD3DSpriteView(CD3DSpriteView& view, IGraphEngine* engine);
// A plug-in's failing build or draw is its own to tell (the 3D engine's box names the
// cause): the batch goes on past it, and logs it once.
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

// A failure in the program's message box and the log; none once the game is ending.
void ShowD3DFailure(const char* text);
// A failure in the log alone (one whose cause another told); none once the game is
// ending.
void LogD3DFailure(const char* text);
// Shows the failure when it is news to `notices` (always without them); true when
// it was shown.
template <class Cause>
bool ReportD3DFailure(CD3DFailureNotices* notices, Cause cause, const char* text) {
  if (notices != nullptr && !notices->Tell(cause)) return false;
  ShowD3DFailure(text);
  return true;
}

}  // namespace fenno
