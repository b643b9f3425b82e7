// The worker threads of CPU skinning: each skins one contiguous range of a
// table's keys per frame into its own part of the locked vertex buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "common/threads.h"
#include "common/vecmath.h"
#include "engine3d/model/poly_mesh.h"

namespace harroengine {

class CVertexTable;

// Where skinning reads its vertices: the poly data's position pool (positions and
// bone links) and its vertex keys (the normals).
struct SkinSource {
  std::span<const CPolyPosition> positions;
  std::span<const CPolyVertexKey> normals;
};

struct SkinJob {
  uint8_t* output = nullptr;  // first output vertex of the job
  int first = 0;
  int count = 0;
  SkinSource source;
  std::span<const common::Matrix4> matrices;
  bool secondUV = false;
  const CVertexTable* table = nullptr;
};

class SkinWorker {
 public:
  SkinWorker() = default;
  ~SkinWorker() { Destroy(); }
  SkinWorker(const SkinWorker&) = delete;
  SkinWorker& operator=(const SkinWorker&) = delete;

  // Stops a running thread first; false when an event or the thread cannot be made.
  bool Start();
  // Waits for a job still out, ends the thread and closes the events; the thread
  // slot stays filled until the next Start or Destroy.
  void Stop();
  // False unless the thread is still running and the job could be handed over.
  bool Dispatch(const SkinJob& job);
  void Destroy();
  static uint32_t Run(void* worker);

  common::EventSlot quit;
  common::EventSlot jobEvent;
  common::EventSlot done;
  common::ThreadSlot thread;
  bool busy = false;  // a job was handed out and not yet waited for
  SkinJob job;        // a wake-up with no table asks the thread to quit
  std::atomic<bool> running{false};
};

}  // namespace harroengine
