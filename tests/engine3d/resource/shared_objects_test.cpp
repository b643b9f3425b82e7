// The renderer's shared device textures on a real graphics engine (over the
// recording device), and the loader-thread slot helpers.
#include "engine3d/resource/shared_objects.h"

#include <atomic>

#include <gtest/gtest.h>

#include "graphics/device/graph_interfaces.h"
#include "graphics/surface/surface_factory.h"
#include "tests/graphics/device/engine_support.h"

namespace {

using harroengine::CSharedObject;
using harroengine::CSharedObjectRegistry;
using harroengine::SharedObjectVector;

int32_t CountOf(IInterface* object) {
  object->AddRef();
  return object->Release();
}

class SharedObjectsTest : public graphtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(engine_->CreateDevice());
    for (ISurface*& surface : surfaces_) {
      surface = factory_.CreateWithAlpha(4, 2, 32);
      ASSERT_NE(surface, nullptr);
    }
  }

  void TearDown() override {
    registry_.reset();  // before the engine its textures came from
    // The engine's textures keep their surfaces until the engine goes.
    EngineTest::TearDown();
    for (ISurface* surface : surfaces_) EXPECT_EQ(surface->Release(), 0);
  }

  // One slot per material, as a mesh keeps them.
  SharedObjectVector BuildMesh(std::initializer_list<ISurface*> materials) {
    SharedObjectVector mesh;
    harroengine::ResizeSharedObjectVector(mesh, materials.size());
    size_t slot = 0;
    for (ISurface* surface : materials) mesh[slot++] = registry_->Acquire(surface);
    return mesh;
  }

  surfacefactory::CSurfaceFactory factory_{true};
  ISurface* surfaces_[2] = {};
  std::unique_ptr<CSharedObjectRegistry> registry_ = std::make_unique<CSharedObjectRegistry>();
};

TEST_F(SharedObjectsTest, MeshesOfOneSurfaceShareOneRecordAndTexture) {
  SharedObjectVector a = BuildMesh({surfaces_[0], surfaces_[1], nullptr});
  SharedObjectVector b = BuildMesh({surfaces_[0]});
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a[0], a[1]);
  EXPECT_EQ(a[2], nullptr);
  // No texture until the frame's update makes it.
  EXPECT_EQ(a[0]->GetTexture(), nullptr);
  EXPECT_EQ(CountOf(surfaces_[0]), 2);

  ASSERT_TRUE(registry_->UpdateTextures(engine_));
  ITexture* texture = a[0]->GetTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->IsCreated());
  EXPECT_EQ(texture->GetWidth(), 4);
  EXPECT_EQ(texture->GetHeight(), 2);
  EXPECT_EQ(CountOf(texture), 2);  // the engine's list and the record
  EXPECT_NE(a[1]->GetTexture(), texture);
  // A second update keeps what is made.
  ASSERT_TRUE(registry_->UpdateTextures(engine_));
  EXPECT_EQ(b[0]->GetTexture(), texture);

  // Released by both meshes, the record lives until the next purge.
  harroengine::ReleaseSharedObjectVector(b);
  EXPECT_TRUE(b.empty());
  harroengine::FreeSharedObjectVector(a);
  EXPECT_EQ(CountOf(texture), 2);
  registry_->Purge();
  // Only the engine's list holds the texture now, until its own purge.
  EXPECT_EQ(CountOf(texture), 1);
  // A surface acquired again gets a new record without a texture.
  SharedObjectVector c = BuildMesh({surfaces_[0]});
  EXPECT_EQ(c[0]->GetTexture(), nullptr);
  harroengine::ReleaseSharedObjectVector(c);
}

TEST_F(SharedObjectsTest, APurgeKeepsRecordsInUseAndClearDropsAll) {
  SharedObjectVector used = BuildMesh({surfaces_[0]});
  SharedObjectVector dropped = BuildMesh({surfaces_[1]});
  harroengine::ReleaseSharedObjectVector(dropped);
  registry_->Purge();
  EXPECT_EQ(CountOf(surfaces_[0]), 2);
  EXPECT_EQ(CountOf(surfaces_[1]), 1);
  // Clear lets go of every surface; a record a mesh holds outlives it.
  registry_->Clear();
  EXPECT_EQ(CountOf(surfaces_[0]), 1);
  EXPECT_EQ(used[0]->Release(), 0);
}

TEST_F(SharedObjectsTest, TheFrameAfterADeviceLossRemakesTheTextures) {
  SharedObjectVector mesh = BuildMesh({surfaces_[0], surfaces_[1]});
  ASSERT_TRUE(registry_->UpdateTextures(engine_));
  Device().ForceDeviceLoss();
  ASSERT_TRUE(engine_->WaitForDeviceReset());
  ASSERT_TRUE(engine_->ReleaseDeviceResources());
  EXPECT_FALSE(mesh[0]->GetTexture()->IsCreated());
  // A frame while the device is away fails; the one after its return remakes
  // every texture the device lost.
  EXPECT_FALSE(registry_->UpdateTextures(engine_));
  ASSERT_TRUE(engine_->RestoreDeviceResources());
  ASSERT_TRUE(registry_->UpdateTextures(engine_));
  for (CSharedObject* record : mesh) {
    ASSERT_NE(record->GetTexture(), nullptr);
    EXPECT_TRUE(record->GetTexture()->IsCreated());
    EXPECT_EQ(record->GetTexture()->GetWidth(), 4);
  }
  harroengine::ReleaseSharedObjectVector(mesh);
}

TEST_F(SharedObjectsTest, ATextureThatCannotBeMadeFailsTheUpdate) {
  SharedObjectVector mesh = BuildMesh({surfaces_[0]});
  engine_->ReleaseDirect3D();
  EXPECT_FALSE(registry_->UpdateTextures(engine_));
  EXPECT_FALSE(mesh[0]->GetTexture() != nullptr && mesh[0]->GetTexture()->IsCreated());
  harroengine::ReleaseSharedObjectVector(mesh);
}

TEST(SharedObjectVectorTest, ResizingAddsEmptySlotsAndDropsSurplusOnes) {
  SharedObjectVector vector;
  harroengine::ResizeSharedObjectVector(vector, 3);
  EXPECT_EQ(vector, SharedObjectVector(3, nullptr));
  harroengine::ResizeSharedObjectVector(vector, 1);
  EXPECT_EQ(vector.size(), 1u);
  harroengine::FreeSharedObjectVector(vector);
  EXPECT_EQ(vector.capacity(), 0u);
}

}  // namespace
