// The seeds of the execution fuzz target: bodies of main after the run prelude
// (tests/vm/run_program.h) that reach the formatter, strings, arrays, structs,
// delegates and calls. Each must run to its exit; with ZORNA_VM_RUN_SEEDS=FOLDER
// the test also writes each body's code bytes there as a corpus file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/run_program.h"
#include "tests/vm/vm_host.h"

namespace vmtest {
namespace {

// The name is the trace label and the corpus file name, so it must be unique and valid as a file
// name. The test also compares it with "format".
struct Seed {
  const char* name;
  const char* body;
};

// A body declares nothing: names such as s, a, grid, o, d, compare and twice have to come from the
// prelude. It also has no exit of its own and must fall through its end, where the test appends
// one; the `finished:` label that closes "delegates" lands on that exit.
constexpr Seed kSeeds[] = {
    {"format", R"(
    S_PUSH "%d %s %5.2f %-4d|%x %c %b %%"
    PUSH 42
    PUSH 2
    S_MOD
    S_PUSH "abc"
    PUSH 4
    S_MOD
    F_PUSH 3.25
    PUSH 3
    S_MOD
    PUSH -7
    PUSH 2
    S_MOD
    PUSH 255
    PUSH 2
    S_MOD
    PUSH 65
    PUSH 2
    S_MOD
    PUSH 1
    PUSH 48
    S_MOD
    CALLSYS system.MsgBox
    S_POP
)"},
    {"strings", R"(
    SH_LOCALREF s
    S_PUSH "ねこ"
    S_ASSIGN
    S_POP
    SH_LOCALREF s
    SH_LOCALREF_S_REF s
    S_PLUSA
    S_POP
    SH_LOCALREF_S_REF s
    S_PUSH "abc"
    S_ADD
    S_PUSH "abc"
    S_FIND
    POP
    SH_LOCALREF_S_REF s
    PUSH 1
    PUSH 2
    S_GETPART
    S_POP
    PUSH 12345
    I_STRING
    S_POP
    F_PUSH 2.5
    PUSH 3
    FTOS
    S_POP
    PUSH_LOCALPAGE
    PUSH local:s
    S_LENGTH
    POP
    PUSH_LOCALPAGE
    PUSH local:s
    PUSH 0x82A0
    S_PUSHBACK
    PUSH_LOCALPAGE
    PUSH local:s
    S_POPBACK
    SH_LOCALREF_S_REF s
    PUSH 1
    C_REF
    POP
)"},
    {"arrays", R"(
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH 4
    PUSH 1
    A_ALLOC
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH 9
    A_PUSHBACK
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH 0
    PUSH -3
    A_INSERT
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH fn:compare
    A_SORT
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH 0
    PUSH 9
    PUSH 9
    PUSH 0
    A_FIND
    POP
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH 1
    A_ERASE
    POP
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH 12
    PUSH 1
    A_REALLOC
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH 2
    PUSH 5
    PUSH 7
    A_FILL
    POP
    PUSH_LOCALPAGE
    PUSH local:grid
    PUSH 3
    PUSH 2
    PUSH 2
    A_ALLOC
    PUSH_LOCALPAGE
    PUSH local:oa
    PUSH 2
    PUSH 1
    A_ALLOC
    PUSH_LOCALPAGE
    PUSH local:a
    PUSH 1
    A_NUMOF
    POP
)"},
    {"structs", R"(
    SH_LOCALCREATE o, Obj
    SH_LOCALREF o
    PUSH 5
    CALLMETHOD Obj@Touch
    PUSH struct:Obj
    NEW
    DeletePage
    SH_LOCALDELETE o
)"},
    {"delegates", R"(
    SH_LOCALCREATE o, Obj
    SH_LOCALREF d
    SH_LOCALREF o
    PUSH fn:Obj@Touch
    DG_ADD
    SH_LOCALREF d
    PUSH 42
    DG_CALLBEGIN Handler
again:
    DG_CALL Handler, finished
    JUMP again
finished:
)"},
    {"calls", R"(
    PUSH 21
    CALLFUNC twice
    PUSH 3
    CALLFUNC compare
    POP
    PUSH 1
    PUSH 2
    PUSH fn:compare
    PUSH functype:Compare
    CALLFUNC2
    POP
)"},
};

class VMRunSeedsTest : public VMHostTest {};

TEST_F(VMRunSeedsTest, SeedsRunToTheirExit) {
  // Null when the variable is unset; the seeds are then only checked, not written.
  const char* folder = std::getenv("ZORNA_VM_RUN_SEEDS");
  for (const Seed& seed : kSeeds) {
    SCOPED_TRACE(seed.name);
    // The exit becomes part of the code bytes, so a saved corpus file contains it too.
    const std::vector<uint8_t> code =
        runprogram::MainCode(std::string(seed.body) + "    PUSH 0\n    CALLSYS system.Exit\n");
    ASSERT_FALSE(code.empty());
    std::vector<uint8_t> file;
    // Two forms of one seed: `code` is main's bytes alone, which go to the corpus, and `file` is
    // the full image that the VM loads.
    ASSERT_TRUE(runprogram::BuildImage(code, file));
    // Each round overwrites the same code file, so StartVM picks up the current seed. The size is
    // passed explicitly because the image is binary and may contain zero bytes.
    game_.Write(host_.codeName,
                std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    // host_ is shared by all rounds; a flag left true by the previous seed would hide one that
    // never exits.
    host_.shutdownRequested = false;
    ASSERT_TRUE(StartVM());
    // Stops a seed that loops forever. It would then not have reached system.Exit, and the
    // shutdown check below fails instead of the test hanging.
    vm().SetInstructionBudget(100000);
    vm().Run();
    std::vector<std::string> messages = Messages();
    // This seed ends in system.MsgBox, so one message is its correct result. The text is not
    // compared, only the count; clearing the copy lets the check for no messages serve every seed.
    if (std::string(seed.name) == "format") {
      ASSERT_EQ(messages.size(), 1u);
      messages.clear();
    }
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_TRUE(host_.shutdownRequested);
    // The ASSERTs above end the test before this point, but a failed EXPECT does not, so a file
    // can be written for a failing seed. The folder must already exist, since ofstream creates no
    // directories.
    if (folder != nullptr) {
      std::ofstream(std::filesystem::path(folder) / seed.name, std::ios::binary)
          .write(reinterpret_cast<const char*>(code.data()),
                 static_cast<std::streamsize>(code.size()));
    }
  }
}

}  // namespace
}  // namespace vmtest
