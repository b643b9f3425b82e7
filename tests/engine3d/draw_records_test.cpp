#include "engine3d/draw_records.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "tests/engine3d/device_fixture.h"

namespace {

using harroengine::CDrawContext;
using harroengine::CDrawParam;
using harroengine::CRenderTarget;

bool IsIdentity(const common::Matrix4& m) {
  for (int i = 0; i < 16; ++i)
    if (m.m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
  return true;
}

// A draw trusts a pose's generation instead of reading its matrices, so every write
// must give a generation no pose ever had, even when the bytes stay the same.
TEST(DrawRecordsTest, EveryWriteOfAPoseGivesAGenerationNoPoseHadBefore) {
  harroengine::CBonePose a, b;
  std::vector<uint64_t> seen = {a.Generation(), b.Generation()};
  const auto fresh = [&seen](uint64_t g) {
    const bool isNew = g != 0 && std::find(seen.begin(), seen.end(), g) == seen.end();
    seen.push_back(g);
    return isNew;
  };
  EXPECT_NE(a.Generation(), b.Generation());
  EXPECT_NE(a.Generation(), 0u);
  a.Write([](std::vector<common::Matrix4>& m) { m.assign(3, common::MatrixIdentity()); });
  EXPECT_TRUE(fresh(a.Generation()));
  a.Write([](std::vector<common::Matrix4>&) {});  // same bytes
  EXPECT_TRUE(fresh(a.Generation()));
  a.Write([](std::vector<common::Matrix4>& m) { m[1].m[12] = 2.0f; });
  EXPECT_TRUE(fresh(a.Generation()));
  EXPECT_EQ(a.Matrices()[1].m[12], 2.0f);
  // A copy holds the same matrices, so it may share the generation until written.
  b = a;
  EXPECT_EQ(b.Generation(), a.Generation());
  harroengine::CBonePose c = std::move(b);  // copies: a move would empty b unseen
  EXPECT_EQ(b.Matrices().size(), 3u);
  EXPECT_EQ(c.Generation(), a.Generation());
  c.Write([](std::vector<common::Matrix4>& m) { m.clear(); });
  EXPECT_TRUE(fresh(c.Generation()));
  EXPECT_EQ(a.Matrices().size(), 3u);
}

// Producers fill only what differs from these, so each default is a contract.
TEST(DrawRecordsTest, FreshRecordsHoldTheDefaultsProducersRelyOn) {
  const CDrawParam p;
  EXPECT_TRUE(IsIdentity(p.world));
  EXPECT_TRUE(p.receiveShadow);
  EXPECT_FALSE(p.skinned || p.zPass || p.noLighting || p.bump || p.fixedUV || p.screenProjection ||
               p.skyDome);
  EXPECT_EQ(p.boneMatrices, nullptr);
  EXPECT_EQ(p.boneIndices, nullptr);
  EXPECT_EQ(p.bonePose, nullptr);
  for (ITexture* t :
       {p.texture, p.stage1Texture, p.stage2Texture, p.stage3Texture, p.stage4Texture})
    EXPECT_EQ(t, nullptr);
  EXPECT_EQ(std::vector<float>(p.mulColor, p.mulColor + 4), std::vector<float>(4, 1.0f));
  EXPECT_EQ(std::vector<float>(p.addColor, p.addColor + 4), std::vector<float>(4, 0.0f));
  EXPECT_EQ(p.alpha, 1.0f);
  EXPECT_EQ(p.parallaxScale, 0.1f);
  EXPECT_EQ(p.reliefScale, 0.1f);
  EXPECT_EQ(std::vector<float>(p.textureParams, p.textureParams + 4), std::vector<float>(4, 1.0f));
  EXPECT_EQ(std::vector<float>(p.specularColor, p.specularColor + 4),
            (std::vector<float>{1, 1, 1, 0}));
  EXPECT_EQ(p.specularPower, 0.0f);

  const CDrawContext c;
  EXPECT_EQ(c.shadowSplits.size(), 3u);
  EXPECT_EQ(c.splitCount, 0);
  EXPECT_EQ(c.targetWidth, 1);
  EXPECT_EQ(c.targetHeight, 1);
  EXPECT_EQ(c.drawOption1, 1);
  EXPECT_EQ(c.textureFilterMode, 1);
  EXPECT_TRUE(IsIdentity(c.view) && IsIdentity(c.projection));
  EXPECT_EQ(c.renderConfig.shaderSet, nullptr);
  EXPECT_EQ(c.renderConfig.maxAnisotropy, 1);
}

using RenderTargetTest = testsupport::EngineDeviceTest;

TEST_F(RenderTargetTest, ATargetBindsAndReleasesAndAFailedOneReportsTheVideoCard) {
  CRenderTarget target;
  ASSERT_TRUE(target.Create(64, 32, graphengine::kFormatKindA8R8G8B8, true, 0, engine_));
  EXPECT_TRUE(target.created);
  EXPECT_EQ(target.width, 64);
  EXPECT_EQ(target.height, 32);
  EXPECT_TRUE(target.withDepth);
  EXPECT_TRUE(target.Begin());
  EXPECT_FALSE(target.Begin());  // already bound
  EXPECT_TRUE(target.End());
  EXPECT_TRUE(TakeMessages().empty());

  Log().failing = {"CreateTexture", "CreateRenderTarget"};
  EXPECT_FALSE(target.Create(64, 32, graphengine::kFormatKindR32F, false, 0, engine_));
  // Its size on a line of its own, before the reason.
  EXPECT_EQ(
      TakeMessages(),
      std::vector<std::string>{common::FormatString(messages::engine3d::kRenderTargetSize, 64, 32) +
                               "\n" + messages::engine3d::kRenderTargetCreateFailed});
  EXPECT_EQ(target.renderTexture, nullptr);
  EXPECT_FALSE(target.created);
  EXPECT_EQ(target.width, 0);
  EXPECT_FALSE(target.Begin());
  EXPECT_FALSE(target.End());
}

}  // namespace
