#include "libs/msg_skip.h"

#include "common/service_calls.h"

namespace libs {
namespace {

std::string& FileName() {
  static std::string name;
  return name;
}

}  // namespace

bool InitMsgSkip(std::string_view fileName) {
  FileName().assign(fileName);
  return common::RecordServiceCall("InitMsgSkip");
}

const std::string& GetMsgSkipFileName() {
  return FileName();
}

}  // namespace libs
