// The main system as the log windows see it: only the save folder, in engine form.
#pragma once

#include <string>

#include "common/main_system.h"

namespace logtest {

class FakePaths : public IZududPath {
 public:
  const char* GetGameFolder() override { return ""; }
  const char* GetGameFolder2() override { return ""; }
  const char* GetSaveFolder() override { return saveFolder.c_str(); }
  std::string saveFolder;
};

class FakeMainSystem : public IMainSystem {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    return *guid == common::kZududPathGuid ? static_cast<IZududPath*>(&paths) : nullptr;
  }
  FakePaths paths;
};

}  // namespace logtest
