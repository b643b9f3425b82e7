// Definition texts over arbitrary bytes, loaded from memory and as a file whose
// includes come from a small folder of the target's own ("a", "b", a self-include
// and one beside a subfolder). Bytes after "@@INC@@" become the include "d". Every
// load leaves a store whose links point forward and whose queries all answer.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/definition/ex_dump.h"
#include "formats/definition/ex_store.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/ex_store_links.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace ex_text_fuzz {

namespace {

using fuzzsupport::Check;

void Exercise(exfile::CEXStore& store) {
  fuzzsupport::CheckStoreLinks(store, /*allowEmptySlots=*/false);
  const std::string dump = exfile::DumpStore(store);
  Check(store.Size() == 0 || !dump.empty());
  const int32_t last = store.Size() < 64 ? store.Size() : 64;
  std::string text;
  std::vector<std::string> names;
  for (int32_t h = -1; h <= last + 1; ++h) {
    store.CellHandle(h, exfile::CEXCellAddress::At(0, 0));
    store.CellString(h, exfile::CEXCellAddress::ByIntKey(0, "a"), &text);
    store.CellFloat(h, exfile::CEXCellAddress::ByStringKey("a", "b"));
    store.CellType(h, exfile::CEXCellAddress::ByRow(0, "a"));
    store.ElementInt(h, 0);
    store.GetElementString(h, 1, &text);
    if (const exfile::CEXNode* node = store.Node(h)) {
      int32_t found = 0;
      Check(node->name.empty() || store.FindNode(node->name) <= h);
      store.GetHandle(node->name, &found);
      store.ListTreeChildren(node->name, false, &names);
      store.ListTreeChildren(node->name + ".a", true, &names);
    }
  }
  store.HasDuplicateNames();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder game("ex-text-fuzz");
  static const bool made = [] {
    std::filesystem::create_directories(game.folder / "sub");
    const std::string_view files[][2] = {
        {"a.inc", "#define K = 5\nA1 = K\n"},
        {"b.inc", "#include \"a\"\nB1 = [1, (K * 2), \"b\"]\n"},
        {"self.inc", "#include \"self\"\n"},
        {"sub/c.inc", "#include \"..\\a\"\nC1 * x = 1\n"},
    };
    for (const auto& file : files) game.Write(std::string(file[0]), file[1].data(), file[1].size());
    return true;
  }();
  (void)made;

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("@@INC@@");
  const std::string_view main = input.substr(0, split);
  const std::string_view include =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 7);
  game.Write("main.txt", main.data(), main.size());
  game.Write("d.inc", include.data(), include.size());

  std::string log;
  exfile::CEXStore store;
  store.ParseTextMemory(std::span<const uint8_t>(data, size), &log);
  Exercise(store);
  store.Clear();
  store.ParseTextFile("main.txt", &log);
  Exercise(store);
  platform::TakeTranscript();
  return 0;
}

}  // namespace ex_text_fuzz
