// The recording device in front of another device: it logs, then forwards.
#include "platform/gpu/recording_device.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::gpu {
namespace {

// One recorder in front of another shows what reached the inner device.
TEST(RecordingDeviceTest, ForwardsEveryCallButTheOnesMadeToFail) {
  const auto outer = std::make_shared<RecordingLog>();
  const auto inner = std::make_shared<RecordingLog>();
  const auto device = CreateRecordingDevice(outer, CreateRecordingDevice(inner));
  outer->failing.insert("SetRenderState");

  const VertexBufferHandle buffer = device->CreateVertexBuffer(16, 0, 0, pool::kDefault);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(outer->calls.back().result, buffer.id);
  EXPECT_FALSE(device->SetRenderState(rs::kLighting, 0));
  EXPECT_TRUE(device->SetStreamSource(0, buffer, 0, 16));
  device->Release(buffer);
  EXPECT_FALSE(device->SetStreamSource(0, buffer, 0, 16));  // the inner device refuses

  const std::vector<std::string> reached = {
      "CreateVertexBuffer(16, 0, 0, 0)",
      "SetStreamSource(0, " + std::to_string(buffer.id) + ", 0, 16)",
      "ReleaseVertexBuffer(" + std::to_string(buffer.id) + ")",
      "SetStreamSource(0, " + std::to_string(buffer.id) + ", 0, 16)"};
  EXPECT_EQ(inner->Lines(), reached);
  EXPECT_EQ(outer->Lines().size(), reached.size() + 1);
  EXPECT_EQ(outer->Lines("SetRenderState"), std::vector<std::string>{"SetRenderState(137, 0)"});
}

TEST(RecordingDeviceTest, APresentMadeToFailStillReportsALoss) {
  const auto log = std::make_shared<RecordingLog>();
  const auto device = CreateRecordingDevice(log);
  log->failing.insert("Present");
  EXPECT_EQ(device->Present(), kErrInvalidCall);
  device->ForceDeviceLoss();
  EXPECT_EQ(device->Present(), kErrDeviceLost);
}

}  // namespace
}  // namespace platform::gpu
