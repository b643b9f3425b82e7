#include "tests/vm/vm_host.h"

#include <algorithm>
#include <cstring>

#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "tools/asm/debuga_writer.h"

namespace vmtest {

void VMHostTest::SetUp() {
  GameFolderTest::SetUp();
  host_.gameFolder = game_.path().string() + "\\";
  // The saves' folder (the fake's save folder is the game folder, its SaveFolder value
  // "SaveData"), whose missing folders a write makes, as an account's save folder; the
  // game folder around it keeps its own rules.
  platform::Paths().SetSaveFolder((game_.path() / "SaveData").string());
}

void VMHostTest::TearDown() {
  vm_ = nullptr;
  common::SafeRelease(trov3vm::g_vm);
  GameFolderTest::TearDown();
}

void VMHostTest::WriteProgram(std::string_view source, std::optional<int32_t> debugFileKey) {
  std::vector<uint8_t> bytes;
  std::string errors;
  tools::AssembleOptions options;
  options.fileName = "test.zasm";
  ASSERT_TRUE(tools::AssembleFile(source, options, bytes, errors)) << errors;
  game_.Write(host_.codeName,
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (debugFileKey) {
    const std::vector<uint8_t> debug = tools::MakeDebugInfoFile(*debugFileKey);
    game_.Write(tools::DebugInfoPathFor(host_.codeName),
                std::string_view(reinterpret_cast<const char*>(debug.data()), debug.size()));
  }
}

void VMHostTest::WriteDebugProgram(std::string_view source, int32_t key, tools::CodeImage& image,
                                   std::vector<uint8_t>& debugFile,
                                   const std::function<void(dpanalysis::DebugInformation&)>& edit) {
  tools::AsmListing listing;
  tools::AssembleOptions options;
  options.fileName = "main.zasm";
  options.listing = &listing;
  std::string errors;
  ASSERT_TRUE(tools::Assemble(source, options, image, errors)) << errors;
  std::vector<uint8_t> code;
  ASSERT_TRUE(tools::CCodeImageWriter::Write(image, code));
  auto info = tools::MakeAsmDebugInformation(source, "main.zasm", image, listing);
  if (edit) edit(info);
  tools::DebugaHeader header;
  header.key = static_cast<uint32_t>(key);
  ASSERT_TRUE(tools::WrapDebugaBody(tools::WriteDebugaBody(info), header, debugFile));
  game_.Write(host_.codeName,
              std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
  game_.Write(tools::DebugInfoPathFor(host_.codeName),
              std::string_view(reinterpret_cast<const char*>(debugFile.data()), debugFile.size()));
}

bool VMHostTest::StartVM(trov3vm::ILibraryBinder* binder) {
  vm_ = nullptr;
  trov3vm::CreateVMInstance(nullptr, binder);
  vm_ = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
  return vm_->Init(&host_, &host_);
}

bool VMHostTest::RunProgram(std::string_view source, trov3vm::ILibraryBinder* binder) {
  WriteProgram(source);
  if (!StartVM(binder)) return false;
  return vm_->Run();
}

std::optional<int32_t> VMHostTest::GlobalInt(std::string_view name) {
  auto* global = static_cast<IVMGlobal*>(vm_->QueryInterface(&trov3vm::kVMGlobalGuid));
  if (global == nullptr) return std::nullopt;
  for (int32_t i = 0; i < global->GetNumof(); ++i) {
    const char* n = global->GetName(i);
    if (n == nullptr || name != n) continue;
    const void* at = global->GetAt(i);
    if (at == nullptr) return std::nullopt;
    int32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  return std::nullopt;
}

std::vector<std::string> VMHostTest::Messages() {
  // The error dialog puts its call-stack list after the message.
  static const std::string kCallStackPart = "\n\n関数呼び出しｽﾀｯｸ";
  std::vector<std::string> texts;
  for (const platform::TranscriptEntry& entry : platform::TakeTranscript()) {
    std::string text = platform::SjisToUtf8Lossy(entry.text);
    const size_t stack = text.rfind(kCallStackPart);
    if (stack != std::string::npos) text.resize(stack);
    texts.push_back(text);
  }
  return texts;
}

std::string Sjis(std::string_view utf8) {
  std::string out;
  platform::Utf8ToSjis(utf8, out);
  return out;
}

}  // namespace vmtest
