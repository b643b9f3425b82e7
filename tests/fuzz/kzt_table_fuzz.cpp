// KZT tables over arbitrary bytes: the text loader reads them as plain statement
// text (scrambled here first, so that mutations work on the text) and, where they
// make a tab-separated table, the statements zorna-tool kzt pack makes of it; the
// KZ2 loader reads them as they are.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "formats/table/kzt_loader.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "tests/fuzz/fuzz_game_folder.h"
#include "tools/writers/kzt_writer.h"

namespace kzt_table_fuzz {

namespace {

void Exercise(IKZTLoader* loader, const char* name) {
  loader->Load(name);
  const int32_t links = loader->GetNumofLink();
  for (int32_t link = -1; link <= (links < 4 ? links : 4); ++link) {
    for (int32_t i = -1; i <= 4; ++i) {
      loader->GetDWORD(link, i);
      loader->GetString(link, i);
    }
  }
  loader->GetData("a");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("kzt-fuzz");
  const auto scrambled = tools::ScrambleKZT(std::string(reinterpret_cast<const char*>(data), size));
  game.Write("t.kzt", scrambled.data(), scrambled.size());
  game.Write("t.wai", data, size);
  IKZTLoader* text = kzt::CreateKZTLoader(kzt::kTextLoaderGuid);
  Exercise(text, "t.kzt");
  text->Release();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string statements, reason;
  if (tools::IsTabTable(bytes) && tools::TabTableStatements(bytes, statements, reason)) {
    const auto packed = tools::ScrambleKZT(statements);
    game.Write("tabs.kzt", packed.data(), packed.size());
    IKZTLoader* tabs = kzt::CreateKZTLoader(kzt::kTextLoaderGuid);
    Exercise(tabs, "tabs.kzt");
    tabs->Release();
  }
  IKZTLoader* binary = kzt::CreateKZTLoader(kzt::kBinaryLoaderGuid);
  Exercise(binary, "t.wai");
  binary->Release();
  return 0;
}

}  // namespace kzt_table_fuzz
