// Scene-instance tests: an in-memory data source whose loads can be held at a
// latch, models and motions written by our own writers, and the error transcript.
#pragma once

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine3d/model/poly_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/instance.h"
#include "tests/engine3d/engine_error_fixture.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/pol_writer.h"

namespace scenetest {

// Files by name. While the latch is closed every load waits at it; `entered`
// counts the loads that reached it.
class FakeResources final : public harroengine::IInstanceResources {
 public:
  harroengine::CPolyData* LoadPolyData(std::string_view modelName) override {
    const std::vector<uint8_t>* pol = Wait(harroengine::MakePolFileName(modelName));
    if (pol == nullptr) return nullptr;
    auto* data = new harroengine::CPolyData(modelName, nullptr, nullptr);
    const std::string polName = harroengine::MakePolFileName(modelName);
    if (!data->Load({*pol, {}, polName, nullptr, nullptr})) {
      data->Release();
      return nullptr;
    }
    return data;
  }
  harroengine::CMotionData* LoadMotionData(std::string_view folder,
                                           std::string_view motionName) override {
    const std::vector<uint8_t>* mot = Wait(harroengine::MakeMotionFileName(folder, motionName));
    if (mot == nullptr) return nullptr;
    auto* motion = new harroengine::CMotionData();
    if (!motion->LoadFromMemory(*mot, {})) {
      motion->Release();
      return nullptr;
    }
    return motion;
  }
  harroengine::CLightParamList* LoadLightParamList(std::string_view name) override {
    const std::vector<uint8_t>* bytes = Wait(std::string(name));
    if (bytes == nullptr) return nullptr;
    auto* list = new harroengine::CLightParamList();
    if (!list->Load(static_cast<int32_t>(bytes->size()), bytes->data())) {
      list->Release();
      return nullptr;
    }
    return list;
  }
  bool ReadData(std::string_view name, std::vector<uint8_t>& out) override {
    const std::vector<uint8_t>* bytes = Wait(std::string(name));
    if (bytes == nullptr) return false;
    out = *bytes;
    return true;
  }
  std::string DataFolder() override { return folder; }
  bool Exists(std::string_view name) override { return files.count(std::string(name)) != 0; }
  harroengine::CResourceManager* Manager() override { return nullptr; }

  void Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Blocks until `count` loads have reached the latch.
  void AwaitEntered(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  int Entered() {
    std::lock_guard<std::mutex> guard(mutex_);
    return entered_;
  }

  // Written before any load starts, read by the workers.
  std::map<std::string, std::vector<uint8_t>> files;
  std::string folder;

 private:
  const std::vector<uint8_t>* Wait(const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    const auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int entered_ = 0;
};

// A three-bone chain along +X, each bone 1 unit from its parent (POL lengths are
// inches: 1 / 0.0254).
inline tools::PolWriterModel ChainModel() {
  tools::PolWriterModel model;
  const float step = 1.0f / 0.0254f;
  model.bones = {{"root", 1, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f},
                 {"mid", 2, 1, step, 0.0f, 0.0f},
                 {"tip", 3, 2, step, 0.0f, 0.0f}};
  return model;
}

// Three tracks for the chain; frame f turns the middle bone by kChainDegrees·f
// degrees about Z (keys far enough apart to be blended spherically).
inline constexpr float kChainDegrees = 40.0f;
inline tools::MotWriterImage ChainMotion(int frames, int tracks = 3) {
  tools::MotWriterImage image;
  const float step = 1.0f / 0.0254f;
  const char* names[] = {"root", "mid", "tip"};
  for (int b = 0; b < tracks; ++b) {
    tools::MotWriterBone bone{names[b], b + 1, b == 0 ? -1 : b, {}};
    for (int f = 0; f < frames; ++f) {
      tools::MotWriterKey key;
      key.tx = b == 0 ? 0.0f : step;
      if (b == 1) {
        const float half = 0.5f * kChainDegrees * static_cast<float>(f) * 3.1415927f / 180.0f;
        key.qz = std::sin(half);
        key.qw = std::cos(half);
      }
      bone.keys.push_back(key);
    }
    image.bones.push_back(bone);
  }
  return image;
}

struct Placement {
  float heading = 0, pitch = 0, bank = 0;
  glm::dvec3 scale{1, 1, 1};
  glm::dvec3 position{0, 0, 0};
};

// Where point p of a chain bone lands at a frame, worked out apart from the engine
// with glm's column-vector matrices: keys slerped, locals chained from the root,
// then scale, heading, pitch, bank and position.
inline glm::dvec3 ChainReference(int bone, double frame, glm::dvec3 p, const Placement& at) {
  const auto key = [](int f) {
    return glm::angleAxis(glm::radians(kChainDegrees * f), glm::vec3(0, 0, 1));
  };
  const int whole = static_cast<int>(frame);
  const glm::quat mid = glm::slerp(key(whole), key(whole + 1), static_cast<float>(frame - whole));
  const glm::dmat4 locals[3] = {
      glm::dmat4(1.0),
      glm::translate(glm::dmat4(1.0), {1, 0, 0}) * glm::dmat4(glm::mat4_cast(mid)),
      glm::translate(glm::dmat4(1.0), {1, 0, 0}),
  };
  glm::dmat4 chain(1.0);
  for (int b = 0; b <= bone; ++b) chain = chain * locals[b];
  glm::dmat4 world = glm::translate(glm::dmat4(1.0), at.position);
  world = glm::rotate(world, glm::radians(double{at.bank}), {0, 0, 1});
  world = glm::rotate(world, glm::radians(double{at.pitch}), {1, 0, 0});
  world = glm::rotate(world, glm::radians(double{at.heading}), {0, 1, 0});
  world = glm::scale(world, at.scale);
  return glm::dvec3(world * chain * glm::dvec4(p, 1.0));
}

class InstanceTest : public testsupport::EngineErrorTest {
 protected:
  void TearDown() override {
    harroengine::ReleaseEveryInstance(list);
    testsupport::EngineErrorTest::TearDown();
  }
  harroengine::CInstance& Make(int32_t type, bool threaded = false) {
    const int32_t n = harroengine::AddNewInstance(list, &resources, threaded);
    harroengine::CInstance& instance = *list[n];
    instance.SetType(type);
    return instance;
  }
  void PutModel(const std::string& name, const tools::PolWriterModel& model) {
    resources.files[harroengine::MakePolFileName(name)] = tools::WritePOL(model);
  }
  void PutMotion(const std::string& folder, const std::string& motion,
                 const tools::MotWriterImage& image) {
    resources.files[harroengine::MakeMotionFileName(folder, motion)] = tools::WriteMot(image);
  }

  FakeResources resources;
  std::vector<harroengine::CInstance*> list;
};

}  // namespace scenetest
