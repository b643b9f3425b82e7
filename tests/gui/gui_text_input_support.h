// The text-input object of a main system that has nothing else, for the text box
// tests: what the IME was asked, and the text and composition the test gives it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/main_system.h"
#include "common/messages.h"
#include "common/window_interfaces.h"

namespace guitextinput {

class FakeInput final : public IInputString {
 public:
  void SetFont(int32_t size, const char* face, int32_t weight) override {
    fontSize = size;
    fonts.push_back(common::FormatString("%d %s %d", size, face, weight));
  }
  void SetPosition(int32_t x, int32_t y) override { position = {x, y}; }
  void Begin() override {
    calls.emplace_back("Begin");
    result.clear();
  }
  void End() override { calls.emplace_back("End"); }
  void OpenIME() override { calls.emplace_back("Open"); }
  void CloseIME() override { calls.emplace_back("Close"); }
  const char* GetResult() override { return result.c_str(); }
  void ClearResult() override { result.clear(); }
  bool IsComposing() const override { return composing; }
  bool GetCandidateList() override { return false; }

  std::vector<std::string> calls;
  std::vector<std::string> fonts;
  int32_t fontSize = 0;
  std::pair<int32_t, int32_t> position{-1, -1};
  std::string result;
  bool composing = false;
};

// A main system whose only interface is `input`.
template <class Input>
class TextInputHost final : public IMainSystem {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    return *guid == common::kInputStringGuid ? &input : nullptr;
  }
  Input input;
};

// The main system the input-string library finds; the test sets it.
inline IMainSystem* g_host = nullptr;
inline IMainSystem* FindHost() {
  return g_host;
}

}  // namespace guitextinput
