#include "app/components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/compression.h"
#include "common/memory_buffer.h"
#include "common/messages.h"
#include "common/surface.h"
#include "debugger/log_store.h"
#include "debugger/plugins.h"
#include "debugger/script_log.h"
#include "engine3d/core/app.h"
#include "formats/archive/qrd.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "formats/definition/main_ex_file.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "gui/gui_engine.h"
#include "libs/dunlo_model_engine.h"
#include "parts/parts_engine.h"
#include "sound/sound_engine.h"
#include "sprite/sprite_engine.h"

namespace {

using common::GUID;
using common::MakeGuid;

class FakeMainSystem : public IMainSystem {
 public:
  void* QueryInterface(const GUID*) override { return nullptr; }
};

// Written out again here so that a change to the build order shows up as a failure.
const std::vector<std::string> kExpectedOrder = {
    "CreateMainEXFile",         "CreateSurfaceFactories",   "CreateGraph",
    "CreateQRDLoader",          "CreateUZOFactory",         "CreateDecodeCG",
    "CreateMathLibrary",        "CreateSystemService",      "CreateMsgSkip",
    "CreateDunloModelEngine",   "CreateDrawGraph",          "CreateDrawPluginManager",
    "CreateInputString",        "CreatePassRegister",       "CreateVSFile",
    "CreateUmboInputEngine",    "CreateCGManager",          "CreateSpriteEngine",
    "CreatePirraSoundEngine",   "CreatePartsEngine",        "CreateGUIEngine",
    "CreateKobarADVEngine",     "CreateCommonSystemData",   "wendle::CreateLogViewer",
    "harroengine::CreateApp",   "CreateHTTPDownloader",     "CreateClipboardLibrary",
    "dpanalysis::CreatePlugin", "dpvariable::CreatePlugin", "dplogviewer::CreatePlugin",
    "dpparts::CreatePlugin",    "dpsound::CreatePlugin",
};

// Whether each step's component exists, for the steps that have one yet.
std::vector<bool> BuiltEngines() {
  return {
      mainex::GetMainEXFile() != nullptr,
      drawgraph::GetDrawGraph() != nullptr,
      drawpluginmanager::GetDrawPluginManager() != nullptr,
      fenno::GetSpriteEngine() != nullptr,
      pirra::GetPirraSoundEngine() != nullptr,
      partsengine::GetPartsEngine() != nullptr,
      guiengine::GetGUIEngine() != nullptr,
      wendle::GetLogViewer() != nullptr,
      harroengine::GetApp() != nullptr,
      dpanalysis::GetPlugin() != nullptr,
      dpvariable::GetPlugin() != nullptr,
      dplogviewer::GetPlugin() != nullptr,
      dpparts::GetPlugin() != nullptr,
      dpsound::GetPlugin() != nullptr,
  };
}

std::vector<std::string> Names(const std::vector<trov0::ComponentCall>& calls, bool create) {
  std::vector<std::string> names;
  for (const auto& call : calls) {
    if (call.create == create) names.push_back(call.creator);
  }
  return names;
}

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trov0::DestroyAllComponents();
    trov0::FailComponentStepForTesting(nullptr);
    trov0::ClearRecordedComponentCalls();
  }
  void TearDown() override {
    trov0::FailComponentStepForTesting(nullptr);
    trov0::DestroyAllComponents();
    trov0::ClearRecordedComponentCalls();
  }

  bool Build(IComponentSupplier* supplier) {
    return trov0::CreateAllComponents(&module_, &mainSystem_, supplier);
  }

  int module_ = 0;
  FakeMainSystem mainSystem_;
};

TEST(GuidLessTest, ComparesFieldsUnsignedInOrder) {
  const trov0::GuidLess less;
  const GUID small = MakeGuid("{00000001-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
  const GUID big = MakeGuid("{80000000-0000-0000-0000-000000000000}");
  EXPECT_TRUE(less(small, big));  // Data1 unsigned: 0x80000000 is large
  EXPECT_FALSE(less(big, small));
  EXPECT_TRUE(less(MakeGuid("{00000000-0001-FFFF-0000-000000000000}"),
                   MakeGuid("{00000000-0002-0000-0000-000000000000}")));
  EXPECT_TRUE(less(MakeGuid("{00000000-0000-7FFF-FFFF-000000000000}"),
                   MakeGuid("{00000000-0000-8000-0000-000000000000}")));
  // Data4 bytes one by one, unsigned.
  EXPECT_TRUE(less(MakeGuid("{00000000-0000-0000-7F00-000000000000}"),
                   MakeGuid("{00000000-0000-0000-8000-000000000000}")));
  EXPECT_TRUE(less(MakeGuid("{00000000-0000-0000-0000-0000000000FE}"),
                   MakeGuid("{00000000-0000-0000-0000-0000000000FF}")));
  EXPECT_FALSE(less(big, big));
}

TEST_F(ComponentsTest, RegistryHoldsTheMainSystemWhileBuilt) {
  EXPECT_EQ(trov0::g_componentRegistry, nullptr);
  EXPECT_EQ(trov0::FindComponent(common::kMainSystemGuid), nullptr);
  ASSERT_TRUE(Build(nullptr));
  ASSERT_NE(trov0::g_componentRegistry, nullptr);
  EXPECT_EQ(trov0::g_componentRegistry->size(), 1u);
  EXPECT_EQ(trov0::FindComponent(common::kMainSystemGuid), static_cast<IMainSystem*>(&mainSystem_));
  EXPECT_EQ(trov0::FindComponent(graph::kGraphGuid), nullptr);
  trov0::DestroyAllComponents();
  EXPECT_EQ(trov0::g_componentRegistry, nullptr);
  EXPECT_EQ(trov0::FindComponent(common::kMainSystemGuid), nullptr);
}

TEST_F(ComponentsTest, CreateRegistryEmptiesTheMap) {
  ASSERT_TRUE(trov0::CreateComponentRegistry());
  EXPECT_TRUE(trov0::RegisterComponent(common::kMainSystemGuid, &mainSystem_));
  ASSERT_TRUE(trov0::CreateComponentRegistry());
  EXPECT_EQ(trov0::FindComponent(common::kMainSystemGuid), nullptr);
}

TEST_F(ComponentsTest, BuildsInOrderAndTearsDownInExactReverse) {
  auto* supplier = new trov0::CComponentSupplier();
  ASSERT_TRUE(Build(supplier));
  const auto& built = trov0::RecordedComponentCalls();
  ASSERT_EQ(built.size(), 32u);
  EXPECT_EQ(Names(built, true), kExpectedOrder);
  const auto order = trov0::ComponentCreationOrder();
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.end()), kExpectedOrder);
  for (const auto& call : built) {
    const bool takesModule = call.creator == "wendle::CreateLogViewer" ||
                             call.creator.find("::CreatePlugin") != std::string::npos;
    if (takesModule) {
      EXPECT_EQ(call.argument, &module_) << call.creator;
    } else if (call.creator == "harroengine::CreateApp") {
      EXPECT_EQ(call.argument, static_cast<IComponentSupplier*>(supplier));
    } else {
      EXPECT_EQ(call.argument, nullptr) << call.creator;
    }
  }
  // The 3D engine's copy carries no reference.
  EXPECT_EQ(supplier->AddRef(), 2);
  EXPECT_EQ(supplier->Release(), 1);

  // The real engines exist.
  EXPECT_NE(graph::GetGraph(), nullptr);
  EXPECT_NE(surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), nullptr);
  EXPECT_NE(uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid), nullptr);
  EXPECT_NE(cgmanager::GetCGManager(), nullptr);
  EXPECT_EQ(BuiltEngines(), std::vector<bool>(14, true));
  EXPECT_EQ(wendle::GetLogViewer()->GetModuleInstance(), &module_);
  EXPECT_EQ(dplogviewer::GetOutputLog()->GetModuleInstance(), &module_);
  EXPECT_EQ(harroengine::GetApp()->GetSupplier(), supplier);

  trov0::ClearRecordedComponentCalls();
  trov0::DestroyAllComponents();
  const auto& released = trov0::RecordedComponentCalls();
  ASSERT_EQ(released.size(), 32u);
  EXPECT_TRUE(Names(released, true).empty());
  const std::vector<std::string> reversed(kExpectedOrder.rbegin(), kExpectedOrder.rend());
  EXPECT_EQ(Names(released, false), reversed);
  EXPECT_EQ(graph::GetGraph(), nullptr);
  EXPECT_EQ(surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), nullptr);
  EXPECT_EQ(surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid), nullptr);
  EXPECT_EQ(uzofactory::QueryUZOFactory(uzofactory::kUZOFactoryGuid), nullptr);
  EXPECT_EQ(qrdloader::QueryQRDLoader(qrdloader::kQRDLoaderGuid1), nullptr);
  EXPECT_EQ(decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), nullptr);
  EXPECT_EQ(cgmanager::GetCGManager(), nullptr);
  EXPECT_EQ(BuiltEngines(), std::vector<bool>(14, false));

  // Nothing left: a second tear-down does nothing.
  trov0::ClearRecordedComponentCalls();
  trov0::DestroyAllComponents();
  EXPECT_TRUE(trov0::RecordedComponentCalls().empty());
  EXPECT_EQ(supplier->Release(), 0);
}

TEST_F(ComponentsTest, SecondBuildDestroysTheFirst) {
  ASSERT_TRUE(Build(nullptr));
  trov0::CComponentSupplier supplierForQuery;
  // A reference held across the rebuild keeps the old decoder alive, so the
  // new one cannot share its address.
  auto* oldDecoder =
      static_cast<IDecodeCG*>(supplierForQuery.QueryInterface(&decodecg::kDecodeCGGuid));
  ASSERT_NE(oldDecoder, nullptr);

  trov0::ClearRecordedComponentCalls();
  FakeMainSystem secondMain;
  ASSERT_TRUE(trov0::CreateAllComponents(&module_, &secondMain, nullptr));
  const auto& calls = trov0::RecordedComponentCalls();
  ASSERT_EQ(calls.size(), 64u);
  const std::vector<std::string> reversed(kExpectedOrder.rbegin(), kExpectedOrder.rend());
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_FALSE(calls[i].create);
    EXPECT_EQ(calls[i].creator, reversed[i]);
    EXPECT_TRUE(calls[32 + i].create);
    EXPECT_EQ(calls[32 + i].creator, kExpectedOrder[i]);
  }
  EXPECT_EQ(supplierForQuery.GetMainSystem(), static_cast<IMainSystem*>(&secondMain));
  auto* newDecoder =
      static_cast<IDecodeCG*>(supplierForQuery.QueryInterface(&decodecg::kDecodeCGGuid));
  ASSERT_NE(newDecoder, nullptr);
  EXPECT_NE(newDecoder, oldDecoder);
  EXPECT_EQ(oldDecoder->Release(), 0);
  EXPECT_EQ(newDecoder->Release(), 1);
}

TEST_F(ComponentsTest, FailingCreatorEndsTheBuildAndKeepsWhatWasBuilt) {
  trov0::FailComponentStepForTesting("CreateCGManager");
  EXPECT_FALSE(Build(nullptr));
  const auto& calls = trov0::RecordedComponentCalls();
  ASSERT_EQ(calls.size(), 17u);
  EXPECT_EQ(calls.back().creator, "CreateCGManager");
  EXPECT_NE(graph::GetGraph(), nullptr);
  EXPECT_EQ(cgmanager::GetCGManager(), nullptr);
  EXPECT_EQ(trov0::FindComponent(common::kMainSystemGuid), static_cast<IMainSystem*>(&mainSystem_));

  trov0::ClearRecordedComponentCalls();
  trov0::DestroyAllComponents();
  const std::vector<std::string> reversed(kExpectedOrder.rend() - 16, kExpectedOrder.rend());
  EXPECT_EQ(Names(trov0::RecordedComponentCalls(), false), reversed);
  EXPECT_EQ(graph::GetGraph(), nullptr);
}

TEST_F(ComponentsTest, ManagerTearsDownAtItsEnd) {
  {
    trov0::CComponentManager manager;
    ASSERT_TRUE(Build(nullptr));
  }
  EXPECT_EQ(trov0::g_componentRegistry, nullptr);
  EXPECT_EQ(graph::GetGraph(), nullptr);
}

TEST_F(ComponentsTest, SupplierCountsItsReferences) {
  auto* supplier = new trov0::CComponentSupplier();
  EXPECT_EQ(supplier->AddRef(), 2);
  EXPECT_EQ(supplier->AddRef(), 3);
  EXPECT_EQ(supplier->Release(), 2);
  EXPECT_EQ(supplier->Release(), 1);
  EXPECT_EQ(supplier->Release(), 0);  // deleted; the sanitiser checks it is gone once
}

TEST_F(ComponentsTest, SupplierMainSystemFollowsTheRegistry) {
  trov0::CComponentSupplier supplier;
  EXPECT_EQ(supplier.GetMainSystem(), nullptr);  // before the first build
  ASSERT_TRUE(Build(&supplier));
  EXPECT_EQ(supplier.GetMainSystem(), static_cast<IMainSystem*>(&mainSystem_));
  trov0::g_componentRegistry->erase(common::kMainSystemGuid);
  EXPECT_EQ(supplier.GetMainSystem(), nullptr);
  trov0::DestroyAllComponents();
  EXPECT_EQ(supplier.GetMainSystem(), nullptr);
}

TEST_F(ComponentsTest, SupplierHandsOutTheDecoderWithAReference) {
  trov0::CComponentSupplier supplier;
  EXPECT_EQ(supplier.QueryInterface(&decodecg::kDecodeCGGuid), nullptr);  // none yet
  ASSERT_TRUE(Build(&supplier));
  for (const GUID& id : {decodecg::kDecodeCGGuid, decodecg::kDecodeCG2Guid}) {
    auto* decoder = static_cast<IDecodeCG*>(supplier.QueryInterface(&id));
    ASSERT_NE(decoder, nullptr);
    // The component's own reference plus the one the answer added.
    EXPECT_EQ(decoder->AddRef(), 3);
    EXPECT_EQ(decoder->Release(), 2);
    EXPECT_EQ(decoder->Release(), 1);
  }
}

TEST_F(ComponentsTest, SupplierHandsOutGraphAndLockedFactoryWithoutReference) {
  trov0::CComponentSupplier supplier;
  EXPECT_EQ(supplier.QueryInterface(&graph::kGraphGuid), nullptr);
  EXPECT_EQ(supplier.QueryInterface(&common::kLockedSurfaceFactoryGuid), nullptr);
  ASSERT_TRUE(Build(&supplier));
  EXPECT_EQ(supplier.QueryInterface(&graph::kGraphGuid), static_cast<void*>(graph::GetGraph()));
  EXPECT_EQ(
      supplier.QueryInterface(&common::kLockedSurfaceFactoryGuid),
      static_cast<void*>(surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
  // Only the first locked identifier; the plain factory is not handed out.
  EXPECT_EQ(supplier.QueryInterface(&common::kLockedSurfaceFactoryGuid2), nullptr);
  EXPECT_EQ(supplier.QueryInterface(&common::kPlainSurfaceFactoryGuid), nullptr);
}

int ZlibLevelBits(ICompressor* compressor) {
  const std::string text(4096, 'a');
  IMemory* out = compressor->Compress(text.data(), static_cast<int32_t>(text.size()));
  if (out == nullptr || out->GetSize() < 2) return -1;
  const int bits = out->GetData()[1] >> 6;  // FLEVEL of the zlib header
  out->Release();
  return bits;
}

TEST_F(ComponentsTest, SupplierMakesANewCoderOnEveryCall) {
  trov0::CComponentSupplier supplier;  // coders need no build
  const struct {
    GUID id;
    int levelBits;
  } compressors[] = {
      {selk::kCompressorDefaultGuid, 2},   // level 6
      {selk::kCompressorFastestGuid, 0},   // level 1
      {selk::kCompressorSmallestGuid, 3},  // level 9
      {selk::kCompressorStoredGuid, 0},    // level 0
  };
  for (const auto& c : compressors) {
    auto* first = static_cast<ICompressor*>(supplier.QueryInterface(&c.id));
    auto* second = static_cast<ICompressor*>(supplier.QueryInterface(&c.id));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(ZlibLevelBits(first), c.levelBits);
    EXPECT_EQ(first->AddRef(), 2);  // count 1 at birth, the caller's
    EXPECT_EQ(first->Release(), 1);
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(second->Release(), 0);
  }

  auto* compressor =
      static_cast<ICompressor*>(supplier.QueryInterface(&selk::kCompressorStoredGuid));
  auto* decompressor =
      static_cast<IDecompressor*>(supplier.QueryInterface(&selk::kDecompressorGuid));
  ASSERT_NE(decompressor, nullptr);
  const std::string text = "stored then inflated";
  IMemory* packed = compressor->Compress(text.data(), static_cast<int32_t>(text.size()));
  ASSERT_NE(packed, nullptr);
  EXPECT_GT(packed->GetSize(), static_cast<int32_t>(text.size()));  // stored blocks
  std::string back(text.size(), '\0');
  EXPECT_TRUE(decompressor->Decompress(back.data(), static_cast<int32_t>(back.size()),
                                       packed->GetData(), packed->GetSize()));
  EXPECT_EQ(back, text);
  packed->Release();
  EXPECT_EQ(compressor->Release(), 0);
  EXPECT_EQ(decompressor->Release(), 0);
}

TEST_F(ComponentsTest, SupplierAnswersNullForEverythingElse) {
  trov0::CComponentSupplier supplier;
  ASSERT_TRUE(Build(&supplier));
  EXPECT_EQ(supplier.QueryInterface(nullptr), nullptr);
  // The model engine list is handed out through its own GUID.
  EXPECT_EQ(supplier.QueryInterface(&trov0::kDunloModelEngineGuid),
            dunlo::GetInterface(&dunlo::kDunloModelEngineGuid));
  EXPECT_NE(supplier.QueryInterface(&trov0::kDunloModelEngineGuid), nullptr);
  // Components that exist but are not handed out through the supplier.
  for (const GUID& id :
       {uzofactory::kUZOFactoryGuid, qrdloader::kQRDLoaderGuid1, qrdloader::kQRDLoaderGuid2,
        qrdloader::kQRDLoaderGuid3, common::kMainSystemGuid,
        MakeGuid("{00000000-0000-0000-0000-000000000000}")}) {
    EXPECT_EQ(supplier.QueryInterface(&id), nullptr);
  }
}

TEST_F(ComponentsTest, SupplierHandsOutTheSpritePluginManagerWithAReference) {
  trov0::CComponentSupplier supplier;
  EXPECT_EQ(supplier.QueryInterface(&trov0::kDrawD3DPluginManagerGuid), nullptr);
  ASSERT_TRUE(Build(&supplier));
  auto* manager =
      static_cast<IInterface*>(supplier.QueryInterface(&trov0::kDrawD3DPluginManagerGuid));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager, fenno::GetSpriteEngine()->GetDrawD3DPluginManager());
  EXPECT_EQ(manager->AddRef(), 3);  // the engine's, the answer's and this one
  EXPECT_EQ(manager->Release(), 2);
  // Held across the tear-down, it outlives the engine.
  trov0::DestroyAllComponents();
  EXPECT_EQ(supplier.QueryInterface(&trov0::kDrawD3DPluginManagerGuid), nullptr);
  EXPECT_EQ(manager->Release(), 0);
}

TEST_F(ComponentsTest, LogPrintReachesTheBuiltLogStoreOnly) {
  ASSERT_TRUE(Build(nullptr));
  dplogviewer::COutputLog* log = dplogviewer::GetOutputLog();
  ASSERT_NE(log, nullptr);
  common::PrintLog("built\n");
  EXPECT_EQ(log->GetLog(0)->GetLines(), (std::vector<std::string>{"built", ""}));
  // An attached plug-in outlives the tear-down; the log print no longer reaches it.
  ITolvaDebugPlugin* attached = dplogviewer::GetPlugin();
  attached->AddRef();
  trov0::DestroyAllComponents();
  EXPECT_EQ(dplogviewer::GetOutputLog(), nullptr);
  common::PrintLog("gone\n");
  EXPECT_EQ(log->GetLog(0)->GetLines(), (std::vector<std::string>{"built", ""}));
  EXPECT_EQ(attached->Release(), 0);
}

}  // namespace
