#include "libs/pass_register.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/compression.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "common/string_wrapper.h"
#include "libs/message_texts.h"
#include "platform/files/path_resolver.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace passregister {

namespace {

using namespace trov3vm::hll;

using namespace messages::libs;
using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/pass_register.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/pass_register.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kPassRegisterFunctionCount);

constexpr char kTag[] = "PSR";  // written with its NUL: four bytes
constexpr int32_t kVersion = 0;

struct PassRegisterEntry {
  std::string fileName;  // relative to the save folder; empty until SetFileName
  bool loaded = false;
  std::set<int32_t> numbers;
  std::set<std::string> texts;  // std::string orders by unsigned bytes
};

struct PassRegisterTable {
  IMainSystem* mainSystem = nullptr;
  std::function<bool()> stop;
  std::map<int32_t, PassRegisterEntry> entries;
};

std::unique_ptr<PassRegisterTable> g_table;

// A register of millions of entries takes seconds to read or deflate, which the end
// does not wait for: a load then gives up with the register not loaded, a change with
// its file as it was.
bool EndStops() {
  return g_table->stop ? g_table->stop() : trov3vm::StopScriptCallIfEnding();
}
constexpr int32_t kEntriesPerStopAsk = 1 << 16;

// The save folder, the start-up file's SaveFolder and the entry's name; empty when
// the main system does not answer or the name leads outside the allowed folders
// (the resolver logs that refusal).
std::string BuildPath(const PassRegisterEntry& entry) {
  IMainSystem* main = g_table->mainSystem;
  if (main == nullptr) return {};
  auto* paths = static_cast<IZududPath*>(main->QueryInterface(&common::kZududPathGuid));
  auto* ini = static_cast<startup::ITrov0Ini2*>(main->QueryInterface(&common::kTrov0Ini2Guid));
  if (paths == nullptr || ini == nullptr || paths->GetSaveFolder() == nullptr ||
      ini->SaveFolder() == nullptr)
    return {};
  std::string path = paths->GetSaveFolder();
  path += common::AddTrailingBackslash(ini->SaveFolder());
  path += entry.fileName;
  std::string host;
  if (!platform::Paths().Resolve(path, host)) return {};
  return path;
}

// The register list; false on damage, keeping what was read before it, and false once
// the end stops it.
bool ParseList(const std::vector<uint8_t>& list, PassRegisterEntry& entry) {
  if (list.empty()) return true;
  common::FileImageCursor cursor = common::FileImageCursor::Over(list);
  int32_t numberCount = 0;
  if (!cursor.ReadInt32(numberCount)) return false;
  // A count with the top bit set reads as no numbers. Every read takes bytes, so a
  // count larger than the list ends at its first failed read.
  for (int32_t i = 0; i < numberCount; ++i) {
    if (i % kEntriesPerStopAsk == kEntriesPerStopAsk - 1 && EndStops()) return false;
    int32_t number = 0;
    if (!cursor.ReadInt32(number)) return false;
    entry.numbers.insert(number);
  }
  int32_t textCount = 0;
  if (!cursor.ReadInt32(textCount)) return false;
  for (int32_t i = 0; i < textCount; ++i) {
    if (i % kEntriesPerStopAsk == kEntriesPerStopAsk - 1 && EndStops()) return false;
    std::string text;
    if (!cursor.ReadCString(text)) return false;
    entry.texts.insert(std::move(text));
  }
  return true;
}

bool LoadPassRegisterEntry(PassRegisterEntry& entry) {
  const std::string path = BuildPath(entry);
  if (path.empty()) return false;
  // Whatever a damaged read left behind goes; the file alone decides.
  entry.numbers.clear();
  entry.texts.clear();
  if (!common::FileExists(path)) return true;  // also a folder of that name
  std::vector<uint8_t> bytes;
  if (!common::ReadWholeFile(path, bytes)) {
    common::ShowMessageBox(kSaveFileReadFailed, common::ShownPath(path).c_str());
    return false;
  }
  if (bytes.empty()) return true;

  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  std::string tag;
  int32_t version = 0;
  if (!cursor.ReadFixedString(4, tag) || tag != kTag) return false;
  if (!cursor.ReadInt32(version) || version != kVersion) return false;
  // The list grows as the stream really inflates, never to a size only claimed.
  std::vector<uint8_t> list;
  if (!selk::ReadPackedBlock(cursor, list, EndStops)) return false;
  if (list.empty()) return true;
  return ParseList(list, entry);
}

enum class Saved { kYes, kFailed, kGivenUp };

// The whole register as its file, written whole once it is built; given up for the
// end while it is built, with the file as it was.
Saved SavePassRegisterEntry(const PassRegisterEntry& entry) {
  if (!entry.loaded) return Saved::kYes;
  const std::string path = BuildPath(entry);
  if (path.empty()) return Saved::kFailed;

  bool stopped = false;
  const auto stop = [&stopped] { return stopped = EndStops(); };
  int32_t entries = 0;
  const auto asked = [&] { return ++entries % kEntriesPerStopAsk == 0 && stop(); };
  fileimage::CFileImageMaker list;
  list.WriteInt32(static_cast<int32_t>(entry.numbers.size()));
  for (int32_t number : entry.numbers) {
    if (asked()) return Saved::kGivenUp;
    list.WriteInt32(number);
  }
  list.WriteInt32(static_cast<int32_t>(entry.texts.size()));
  for (const std::string& text : entry.texts) {
    if (asked()) return Saved::kGivenUp;
    list.WriteCString(text);
  }
  if (list.failed) return Saved::kFailed;
  fileimage::CFileImageMaker file;
  file.WriteBytes(kTag, sizeof kTag);
  file.WriteInt32(kVersion);
  if (!selk::AppendPackedBlock(file, list.bytes, 9, stop))
    return stopped ? Saved::kGivenUp : Saved::kFailed;
  if (file.failed) return Saved::kFailed;
  if (!common::WriteWholeFile(file.bytes, path)) {
    common::ShowMessageBox(kSaveFileWriteFailed, common::ShownPath(path).c_str());
    return Saved::kFailed;
  }
  return Saved::kYes;
}

// The entry of `number`, made empty on first use, loaded; null (after the message
// where there is one) when it has no file name or its file cannot be read.
PassRegisterEntry* LoadedEntry(int32_t number) {
  PassRegisterEntry& entry = g_table->entries[number];
  if (entry.fileName.empty()) {
    common::ShowMessageBox("%s", kPassRegisterNoFileName);
    return nullptr;
  }
  if (!entry.loaded) {
    if (!LoadPassRegisterEntry(entry)) return nullptr;
    entry.loaded = true;
  }
  return &entry;
}

// Adds or removes one value; writes only when the set changed. A write given up for
// the end takes the change back: the register stays what its file holds, and the same
// change asked again is written.
template <typename Set, typename Value>
bool Change(PassRegisterEntry& entry, Set& set, const Value& value, bool add) {
  const bool changed = add ? set.insert(value).second : set.erase(value) != 0;
  if (!changed) return true;
  const Saved saved = SavePassRegisterEntry(entry);
  if (saved == Saved::kGivenUp) {
    if (add) {
      set.erase(value);
    } else {
      set.insert(value);
    }
  }
  return saved == Saved::kYes;
}

// Every function answers whether it succeeded; without a table it fails.
bool SetFileName(const HLLArgumentBlock& args, uintptr_t* result) {
  if (g_table != nullptr) g_table->entries[IntArg(args, 0)].fileName = TextArg(args, 1);
  PutBool(result, g_table != nullptr);
  return true;
}

// The other functions work on the register of argument 0, loaded first; one that
// does not load fails.
template <typename Call>
bool OnRegister(const HLLArgumentBlock& args, uintptr_t* result, Call call) {
  PassRegisterEntry* entry = g_table != nullptr ? LoadedEntry(IntArg(args, 0)) : nullptr;
  PutBool(result, entry != nullptr && call(*entry));
  return true;
}

bool RegistNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnRegister(args, result, [&](PassRegisterEntry& entry) {
    return Change(entry, entry.numbers, IntArg(args, 1), true);
  });
}
bool RegistText(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnRegister(args, result, [&](PassRegisterEntry& entry) {
    return Change(entry, entry.texts, TextArg(args, 1), true);
  });
}
bool UnregistNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnRegister(args, result, [&](PassRegisterEntry& entry) {
    return Change(entry, entry.numbers, IntArg(args, 1), false);
  });
}
bool UnregistText(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnRegister(args, result, [&](PassRegisterEntry& entry) {
    return Change(entry, entry.texts, TextArg(args, 1), false);
  });
}
bool UnregistAll(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnRegister(args, result, [](PassRegisterEntry& entry) {
    if (entry.numbers.empty() && entry.texts.empty()) return true;
    std::set<int32_t> numbers = std::exchange(entry.numbers, {});
    std::set<std::string> texts = std::exchange(entry.texts, {});
    const Saved saved = SavePassRegisterEntry(entry);
    if (saved == Saved::kGivenUp) {
      entry.numbers = std::move(numbers);
      entry.texts = std::move(texts);
    }
    return saved == Saved::kYes;
  });
}
bool ExistNumber(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnRegister(args, result, [&](PassRegisterEntry& entry) {
    return entry.numbers.count(IntArg(args, 1)) != 0;
  });
}
bool ExistText(const HLLArgumentBlock& args, uintptr_t* result) {
  return OnRegister(args, result, [&](PassRegisterEntry& entry) {
    return entry.texts.count(TextArg(args, 1)) != 0;
  });
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/pass_register.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool CreatePassRegister(IMainSystem* mainSystem, std::function<bool()> stop) {
  DestroyPassRegister();
  g_table = std::make_unique<PassRegisterTable>();
  g_table->mainSystem = mainSystem;
  g_table->stop = std::move(stop);
  return true;
}

void DestroyPassRegister() {
  g_table.reset();
}

std::span<const char* const> PassRegisterFunctionNames() {
  return kFunctionNames;
}

bool DispatchPassRegister(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word touches no register.
  if (args == nullptr || result == nullptr) return number < kPassRegisterFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace passregister
