// The variable viewer's edits and page-leak check on the real VM, halted at the
// start of an assembled program in debug mode.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugger/page_leak_check.h"
#include "debugger/variable_edit.h"
#include "platform/text.h"
#include "tests/vm/vm_host.h"
#include "tools/asm/assembler.h"
#include "tools/asm/debuga_writer.h"
#include "vm/exec/vm.h"
#include "vm/exec/vm_interfaces.h"

namespace {

// The test addresses these globals by declaration order: counter is slot 0, speed slot 1, title
// slot 2. Reordering them breaks the slot numbers and the raw page words it reads.
constexpr char kVariableToolsProgram[] = R"(.main main
.keyc 7
.struct Point
.member int x
.member string label
.global int counter
.global float speed
.global string title
.global struct@Point origin
.gset counter 3
.gset speed 1.5
.gset title "abc"
.func main void
.local int n
.local string s
    SH_LOCALASSIGN n, 4
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

class VariableToolsVMTest : public vmtest::VMHostTest {
 protected:
  // Writes the code image and its debug file side by side. The listing filled by Assemble goes
  // into the debug information together with the image, so both files describe the same assembly
  // run.
  void WriteDebugProgram() {
    tools::AsmListing listing;
    tools::AssembleOptions options;
    options.fileName = "main.zasm";
    options.listing = &listing;
    tools::CodeImage image;
    std::string errors;
    ASSERT_TRUE(tools::Assemble(kVariableToolsProgram, options, image, errors)) << errors;
    std::vector<uint8_t> code, debug;
    ASSERT_TRUE(tools::CCodeImageWriter::Write(image, code));
    const auto info =
        tools::MakeAsmDebugInformation(kVariableToolsProgram, "main.zasm", image, listing);
    tools::DebugaHeader header;
    // Equals the ".keyc 7" of the program; the test needs the pair to match to get debug mode.
    header.key = 7;
    ASSERT_TRUE(tools::WrapDebugaBody(tools::WriteDebugaBody(info), header, debug));
    game_.Write(host_.codeName,
                std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
    game_.Write(tools::DebugInfoPathFor(host_.codeName),
                std::string_view(reinterpret_cast<const char*>(debug.data()), debug.size()));
  }
  // The cast is unchecked, so T has to be the interface that the GUID names. An interface the VM
  // does not offer comes back as null.
  template <class T>
  T* Query(const common::GUID& guid) {
    return static_cast<T*>(vm().QueryInterface(&guid));
  }
};

TEST_F(VariableToolsVMTest, EditsLandInTheVMAndTheLeakCheckStaysClean) {
  WriteDebugProgram();
  game_.Write("Break.Inf", "");  // starts held
  ASSERT_TRUE(StartVM());
  ASSERT_TRUE(vm().IsDebugMode());
  auto* debug = Query<IVMDebug>(trov3vm::kVMDebugGuid);
  auto* pages = Query<IVMDebugPage3>(trov3vm::kVMDebugPage3Guid);
  auto* symbols = Query<IVMDebugTvbFile>(trov3vm::kVMDebugTvbFileGuid);
  ASSERT_TRUE(debug != nullptr && pages != nullptr && symbols != nullptr);

  // The pump can run more than once during Run. A second pass would find speed already at 1.25 and
  // fail, so the body runs on the first pump alone.
  bool checked = false;
  host_.onPump = [&] {
    if (checked) return;
    checked = true;
    std::string report;
    EXPECT_TRUE(dpvariable::CheckPageLeaks(pages, symbols, report))
        << platform::SjisToUtf8Lossy(report);
    EXPECT_EQ(platform::SjisToUtf8Lossy(report), "エラーは見つかりませんでした");

    const int32_t globalPage = pages->GetGlobalPage();
    // Type and slot must agree with the declaration: 10 goes with the int, 11 with the float, 12
    // with the string.
    const auto global = [&](int32_t type, int32_t slot) {
      return dpvariable::EditTarget{true, type, 0, globalPage, slot};
    };
    EXPECT_EQ(dpvariable::InitialEditText(*pages, global(11, 1)), "1.500000");
    EXPECT_EQ(dpvariable::ApplyEdit(*pages, global(11, 1), "1.25"),
              dpvariable::EditResult::kWritten);
    // Text that is no number is refused for the int, and the next check shows that counter still
    // holds 3.
    EXPECT_EQ(dpvariable::ApplyEdit(*pages, global(10, 0), "abc"),
              dpvariable::EditResult::kRefused);
    EXPECT_EQ(dpvariable::InitialEditText(*pages, global(10, 0)), "3");
    EXPECT_EQ(dpvariable::ApplyEdit(*pages, global(12, 2), "a longer title"),
              dpvariable::EditResult::kWritten);
    EXPECT_EQ(dpvariable::InitialEditText(*pages, global(12, 2)), "a longer title");
    IMemory* globals = pages->GetPageMemory(globalPage);
    ASSERT_NE(globals, nullptr);
    // The int and the float sit in the global page as raw 32-bit words, while the string's word is
    // the number of another page.
    int32_t words[3];
    std::memcpy(words, globals->GetData(), sizeof words);
    EXPECT_EQ(words[0], 3);
    // 1.25 is exact in binary, so comparing the bits is reliable.
    EXPECT_EQ(words[1], std::bit_cast<int32_t>(1.25f));
    IMemory* title = pages->GetPageMemory(words[2]);
    ASSERT_NE(title, nullptr);
    // 14 characters and the terminating zero.
    EXPECT_EQ(title->GetSize(), 15);

    // The local frame and the struct are walked too; edits leave the counts alone.
    EXPECT_TRUE(dpvariable::CheckPageLeaks(pages, symbols, report))
        << platform::SjisToUtf8Lossy(report);
    // Releases the held VM, so the script goes on to system.Exit and Run can return.
    debug->Go();
  };
  EXPECT_TRUE(vm().Run());
  // Without this, a pump that was never called would skip the expectations above and still pass.
  EXPECT_TRUE(checked);
}

}  // namespace
