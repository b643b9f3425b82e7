#include "parts/parts_engine.h"

#include <new>

#include "common/service_calls.h"

namespace partsengine {
namespace {

CPartsEngine* g_partsEngine = nullptr;

}  // namespace

bool CPartsEngine::Init() {
  return common::RecordServiceCall("partsengine::CPartsEngine::Init");
}

bool CreatePartsEngine() {
  DestroyPartsEngine();
  g_partsEngine = new (std::nothrow) CPartsEngine();
  return g_partsEngine != nullptr;
}

void DestroyPartsEngine() {
  delete g_partsEngine;
  g_partsEngine = nullptr;
}

CPartsEngine* GetPartsEngine() {
  return g_partsEngine;
}

}  // namespace partsengine
