// The "MsgSkip" library's entry point that the shell's start-up calls. The library
// itself (read-message flags, their file and its script functions) arrives later;
// until then InitMsgSkip only keeps the file name it is given.
#pragma once

#include <string>
#include <string_view>

namespace libs {

// Called once per start and reset, after the code image is loaded; false fails
// the start-up.
bool InitMsgSkip(std::string_view fileName);
// The name the last InitMsgSkip was given (empty before the first).
const std::string& GetMsgSkipFileName();

}  // namespace libs
