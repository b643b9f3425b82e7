#include "engine3d/draw_instance.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using harroengine::CDrawContext;
using harroengine::CDrawInstance;
using harroengine::DrawInstanceList;

struct Call {
  int id;
  int32_t pass;
  CDrawContext* context;
  IGraphEngine* engine;
  bool operator==(const Call&) const = default;
};

class FakeInstance final : public CDrawInstance {
 public:
  FakeInstance(int id, bool result, std::vector<Call>& calls)
      : id_(id), result_(result), calls_(calls) {}
  bool Draw(int32_t pass, CDrawContext* context, IGraphEngine* engine) override {
    calls_.push_back({id_, pass, context, engine});
    return result_;
  }
  float GetDepth() override { return static_cast<float>(id_); }

 private:
  int id_;
  bool result_;
  std::vector<Call>& calls_;
};

TEST(DrawInstanceList, DrawsFromTheLastAndStopsAtTheFirstFailure) {
  auto* context = reinterpret_cast<CDrawContext*>(0x10);
  auto* engine = reinterpret_cast<IGraphEngine*>(0x20);
  std::vector<Call> calls;
  FakeInstance first(1, true, calls), second(2, true, calls), third(3, true, calls);
  FakeInstance failing(2, false, calls);

  std::vector<CDrawInstance*> list{&first, &second, &third};
  EXPECT_TRUE(DrawInstanceList(list, 6, context, engine));
  EXPECT_EQ(calls, (std::vector<Call>{
                       {3, 6, context, engine}, {2, 6, context, engine}, {1, 6, context, engine}}));

  calls.clear();
  list = {&first, &failing, &third};
  EXPECT_FALSE(DrawInstanceList(list, 0, context, engine));
  EXPECT_EQ(calls, (std::vector<Call>{{3, 0, context, engine}, {2, 0, context, engine}}));

  calls.clear();
  EXPECT_TRUE(DrawInstanceList({}, 0, context, engine));
  EXPECT_TRUE(calls.empty());
}

}  // namespace
