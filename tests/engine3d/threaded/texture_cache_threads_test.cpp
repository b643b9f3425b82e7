// Texture getters on several loader threads against the main thread's purges. Run
// under ThreadSanitizer too: entry counts change under each entry's lock, and a
// purge must never drop an entry that a getter is handing out.
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "formats/cg/decode_cg.h"
#include "formats/cg/encode_qnt.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/resource/resource_fixtures.h"

namespace {

using harroengine::CTextureCacheEntry;

class TextureCacheThreadsTest : public resourcetest::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ISurfaceFactory* locked = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid), locked));
    // QNT pictures of our own encoder, one per name.
    IEncodeCG* encoder = encodecg::CreateEncodeCG(encodecg::kEncodeCGGuid);
    ASSERT_NE(encoder, nullptr);
    for (int i = 0; i < kNames; ++i) {
      ISurface* picture = locked->CreatePixelOnly(16, 8 + i, 32);
      IMemory* file = encoder->Encode(picture, 0);
      ASSERT_NE(file, nullptr);
      game_.Write(Name(i), std::string(reinterpret_cast<const char*>(file->GetData()),
                                       static_cast<size_t>(file->GetSize())));
      file->Release();
      picture->Release();
    }
    encoder->Release();
    manager_ = std::make_unique<harroengine::CResourceManager>(
        nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), locked, &debugOn_);
    ASSERT_TRUE(manager_->Init(GameFolder()));
    cache_.SetResourceManager(manager_.get());
  }
  void TearDown() override {
    manager_.reset();
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
    ResourceTest::TearDown();
  }

  static std::string Name(int i) { return "t" + std::to_string(i) + ".qnt"; }

  static constexpr int kNames = 5;
  static constexpr int kThreads = 4;
  static constexpr int kRounds = 40;
  std::unique_ptr<harroengine::CResourceManager> manager_;
  harroengine::CTextureCache cache_;
};

TEST_F(TextureCacheThreadsTest, ThreadsShareOneEntryPerNameWhilePurgesRun) {
  // Each thread keeps the entry of its first round and drops every later one.
  std::vector<std::vector<CTextureCacheEntry*>> kept(kThreads,
                                                     std::vector<CTextureCacheEntry*>(kNames));
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        for (int n = 0; n < kNames; ++n) {
          const int i = (n + t) % kNames;
          CTextureCacheEntry* entry = cache_.GetTexture(Name(i), false);
          if (entry == nullptr) continue;
          if (round == 0) {
            kept[static_cast<size_t>(t)][static_cast<size_t>(i)] = entry;
          } else {
            entry->Release();
          }
        }
      }
    });
  }
  start.arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) cache_.Purge();
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kNames; ++i) {
    CTextureCacheEntry* first = kept[0][static_cast<size_t>(i)];
    ASSERT_NE(first, nullptr);
    for (int t = 1; t < kThreads; ++t)
      EXPECT_EQ(kept[static_cast<size_t>(t)][static_cast<size_t>(i)], first);
    EXPECT_EQ(first->Count(), kThreads + 1);
    EXPECT_EQ(first->GetSurface()->GetHeight(), 8 + i);
  }
  for (auto& perThread : kept) {
    for (CTextureCacheEntry* entry : perThread) entry->Release();
  }
  EXPECT_EQ(cache_.EntryCount(), static_cast<size_t>(kNames));
  cache_.Purge();
  EXPECT_EQ(cache_.EntryCount(), 0u);
}

}  // namespace
