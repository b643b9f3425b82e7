// The script of the resume-save tests and of the resume-save fuzz target.
#pragma once

#include <string>
#include <string_view>

namespace resumetest {

// deep(3) recurses to n = 0, puts 42 on the operand stack and saves. When the
// save call answers 1 it changes a global, a local int and a local string, then
// (with LOAD) loads at once; when it answers 0 (after a load) it records what it
// sees. main loads first when the save already exists (a second run).
constexpr char kTemplate[] = R"(
.main main
.global int phase
.global int loadFailed
.global int seenLocal
.global int seenText
.global int stacked
.global int locks
.global int ok

.func deep void crc=CRC_DEEP
.arg int n
.local int x
.local string s
    PUSH_LOCALPAGE
    PUSH local:x
    PUSH_LOCALPAGE
    PUSH local:n
    REF
    PUSH 10
    MUL
    PUSH 7
    PLUS
    ASSIGN
    POP
    PUSH_LOCALPAGE
    PUSH local:n
    REF
    IFZ bottom
    PUSH_LOCALPAGE
    PUSH local:n
    REF
    PUSH 1
    MINUS
    CALLFUNC deep
    RETURN
bottom:
    PUSH_LOCALPAGE
    PUSH local:s
    REF
    S_PUSH "before"
    S_ASSIGN
    S_POP
    PUSH 42
    S_PUSH "key"
    S_PUSH "NAME"
    PUSH_GLOBALPAGE
    PUSH global:ok
    CALLSYS system.ResumeSave
    IFZ resumed
    CALLSYS system.LockPeek
    POP
    PUSH_GLOBALPAGE
    PUSH global:phase
    INC
    POP
    PUSH_LOCALPAGE
    PUSH local:x
    PUSH 999
    ASSIGN
    POP
    PUSH_LOCALPAGE
    PUSH local:s
    REF
    S_PUSH "after"
    S_ASSIGN
    S_POP
LOAD
    PUSH 0
    CALLSYS system.Exit
    RETURN
resumed:
    PUSH_GLOBALPAGE
    SWAP
    PUSH global:stacked
    SWAP
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:seenLocal
    PUSH_LOCALPAGE
    PUSH local:x
    REF
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:seenText
    PUSH_LOCALPAGE
    PUSH local:s
    S_REF
    S_PUSH "before"
    S_EQ
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:locks
    CALLSYS system.LockPeek
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN

.func other void crc=CRC_OTHER
    RETURN

.func main void crc=7
    S_PUSH "NAME"
    CALLSYS system.ExistSaveFile
    IFZ fresh
    S_PUSH "key"
    S_PUSH "NAME"
    CALLSYS system.ResumeLoad
    PUSH_GLOBALPAGE
    PUSH global:loadFailed
    PUSH 1
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
fresh:
    PUSH 3
    CALLFUNC deep
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

constexpr char kLoadNow[] = R"(    S_PUSH "key"
    S_PUSH "NAME"
    CALLSYS system.ResumeLoad
    PUSH_GLOBALPAGE
    PUSH global:loadFailed
    PUSH 1
    ASSIGN
    POP)";

inline void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

inline std::string Program(std::string_view name, bool loadNow, int deepCrc = 1, int otherCrc = 1) {
  std::string text = kTemplate;
  ReplaceAll(text, "LOAD\n", loadNow ? std::string(kLoadNow) + "\n" : std::string());
  ReplaceAll(text, "NAME", name);
  ReplaceAll(text, "CRC_DEEP", std::to_string(deepCrc));
  ReplaceAll(text, "CRC_OTHER", std::to_string(otherCrc));
  return text;
}

}  // namespace resumetest
