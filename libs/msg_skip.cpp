#include "libs/msg_skip.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "common/service_calls.h"
#include "libs/end_store.h"
#include "libs/message_texts.h"
#include "libs/save_backup.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/program/debug_info.h"
#include "vm/program/hll_arguments.h"

namespace libs {
namespace {

using namespace trov3vm::hll;

using namespace messages::libs;
using trov3vm::HLLArgumentBlock;

constexpr char kTag[] = "MSK";
constexpr int32_t kVersion = 0;

struct MsgSkipState {
  bool initialised = false;
  std::string fileName;
  int32_t messageCount = 0;
  std::vector<uint8_t> readBits;  // (messageCount + 7) / 8 bytes
  std::string keptText;
  // The file on disk was not taken whole: copy it aside before replacing it.
  bool backupBeforeSave = false;
  // Its load was given up for the game's end: no flag of it was ever held, so no save
  // replaces it.
  bool keepFileAsIs = false;
};

std::unique_ptr<MsgSkipState>& State() {
  static std::unique_ptr<MsgSkipState> state;
  return state;
}

// Never destroyed: the end's deadline may take it while the exit runs destructors.
StoreLock& Lock() {
  static auto* lock = new StoreLock;
  return *lock;
}

std::string& LastFileName() {
  static std::string name;
  return name;
}

bool InRange(const MsgSkipState* state, int32_t message) {
  return state != nullptr && state->initialised && message >= 0 && message < state->messageCount;
}

uint8_t Mask(int32_t message) {
  return static_cast<uint8_t>(0x80u >> (message % 8));
}

// What a load came to.
enum class Load { kDone, kFailed, kGivenUp };

// Reads the file into the state. kFailed for an unreadable or damaged file, kGivenUp
// for a read given up for the game's end (`stop`); every flag is then clear.
Load LoadMsgSkip(MsgSkipState& state, const std::function<bool()>& stop) {
  if (state.readBits.empty() || state.fileName.empty()) return Load::kDone;
  if (!common::FileExists(state.fileName)) return Load::kDone;
  // From here on the file exists: whatever is not restored from it is kept aside.
  state.backupBeforeSave = true;
  std::vector<uint8_t> bytes;
  if (!common::ReadWholeFile(state.fileName, bytes, stop) || bytes.empty()) {
    if (stop && stop()) {
      state.keepFileAsIs = true;
      return Load::kGivenUp;
    }
    common::ShowMessageBox(kSaveFileReadFailed, common::ShownPath(state.fileName).c_str());
    return Load::kFailed;
  }
  MsgSkipImage image;
  const bool read = ReadMsgSkipImage(bytes, state.messageCount, image);
  // A kept text read before the damage is still written back.
  if (image.keptTextRead) state.keptText = std::move(image.keptText);
  if (!read) return Load::kFailed;
  state.readBits = std::move(image.readBits);
  // A file for a longer code image stays aside, as it holds more than this run keeps.
  state.backupBeforeSave = image.holdsMore;
  return Load::kDone;
}

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/msg_skip.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kMsgSkipFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/msg_skip.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kMsgSkipFunctionNames) == kMsgSkipFunctionCount);

MsgSkipState* ReadyState() {
  MsgSkipState* state = State().get();
  return state != nullptr && state->initialised ? state : nullptr;
}

bool SetFlag(const HLLArgumentBlock& args, uintptr_t*) {
  MsgSkipState* state = State().get();
  const int32_t message = IntArg(args, 0);
  if (InRange(state, message)) state->readBits[message / 8] |= Mask(message);
  return true;
}
bool GetFlag(const HLLArgumentBlock& args, uintptr_t* result) {
  MsgSkipState* state = State().get();
  const int32_t message = IntArg(args, 0);
  PutBool(result, InRange(state, message) && (state->readBits[message / 8] & Mask(message)));
  return true;
}
bool GetNumofMsg(const HLLArgumentBlock&, uintptr_t* result) {
  const MsgSkipState* state = ReadyState();
  PutInt(result, state != nullptr ? state->messageCount : 0);
  return true;
}
bool GetNumofFlag(const HLLArgumentBlock&, uintptr_t* result) {
  int32_t count = 0;
  if (const MsgSkipState* state = ReadyState())
    for (uint8_t byte : state->readBits) count += std::popcount(byte);
  PutInt(result, count);
  return true;
}

constexpr Handler kMsgSkipHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/msg_skip.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool ReadMsgSkipImage(std::span<const uint8_t> bytes, int32_t messageCount, MsgSkipImage& image) {
  if (messageCount <= 0) return common::Refuse("MSK: no messages to read flags for");
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes.data(), bytes.size());
  std::string tag;
  int32_t version = -1;
  if (!cursor.ReadCString(tag) || tag != kTag) return common::Refuse("MSK: not an MSK file");
  if (!cursor.ReadInt32(version) || version != kVersion)
    return common::Refuse("MSK: version is not 0");
  std::string kept;
  if (!cursor.ReadCString(kept)) return common::Refuse("MSK: kept text has no end");
  image.keptText = std::move(kept);
  image.keptTextRead = true;
  int32_t storedCount = 0;
  uint32_t byteCount = 0;
  if (!cursor.ReadInt32(storedCount) || !cursor.ReadUInt32(byteCount))
    return common::Refuse("MSK: counts cut short");
  // The writer always stores (count + 7) / 8 bytes; anything else is damage.
  if (storedCount <= 0 || byteCount == 0 ||
      byteCount != (static_cast<uint32_t>(storedCount) + 7) / 8)
    return common::Refuse("MSK: byte count does not match the message count");
  std::span<const uint8_t> stored;
  if (!cursor.ReadSpan(byteCount, stored)) return common::Refuse("MSK: bits end past the file");

  image.readBits.assign((static_cast<size_t>(messageCount) + 7) / 8, uint8_t{0});
  // The messages both code images have.
  const int32_t shared = std::min(storedCount, messageCount);
  const size_t sharedBytes = (static_cast<size_t>(shared) + 7) / 8;
  std::copy_n(stored.begin(), sharedBytes, image.readBits.begin());
  // Bits past the last shared message are no messages of this code image.
  if (shared % 8 != 0)
    image.readBits[sharedBytes - 1] &= static_cast<uint8_t>(0xFF00u >> (shared % 8));
  image.holdsMore = storedCount > messageCount;
  return true;
}

bool CreateMsgSkip() {
  const std::lock_guard<StoreLock> hold(Lock());
  State() = std::make_unique<MsgSkipState>();
  SaveAtEndDeadline("read-message flags", Lock(), &SaveMsgSkip);
  return true;
}

void DestroyMsgSkip() {
  const std::lock_guard<StoreLock> hold(Lock());
  State().reset();
}

bool InitMsgSkip(std::string_view fileName, const std::function<bool()>& stop) {
  if (!common::RecordServiceCall("InitMsgSkip")) return false;
  const std::lock_guard<StoreLock> hold(Lock());
  if (State() == nullptr) CreateMsgSkip();
  MsgSkipState& state = *State();
  if (state.initialised) return true;
  if (trov3vm::g_vm == nullptr) return false;
  auto* messages =
      static_cast<IVMGameMsg*>(trov3vm::g_vm->QueryInterface(&trov3vm::kVMGameMsgGuid));
  if (messages == nullptr) return false;
  state.fileName.assign(fileName);
  LastFileName() = state.fileName;
  state.messageCount = std::max(messages->GetNumof(), int32_t{0});
  state.readBits.assign((static_cast<size_t>(state.messageCount) + 7) / 8, 0);
  // A file that does not load leaves every flag clear; one given up for the game's end
  // stops the start.
  if (LoadMsgSkip(state, stop) == Load::kGivenUp) return false;
  state.initialised = true;
  return true;
}

const std::string& GetMsgSkipFileName() {
  return LastFileName();
}

bool SaveMsgSkip() {
  const std::lock_guard<StoreLock> hold(Lock());
  MsgSkipState* state = State().get();
  if (state == nullptr || state->readBits.empty() || state->fileName.empty() || state->keepFileAsIs)
    return true;
  fileimage::CFileImageMaker image;
  image.WriteCString(kTag);
  image.WriteInt32(kVersion);
  image.WriteCString(state->keptText);
  image.WriteInt32(state->messageCount);
  image.WriteInt32(static_cast<int32_t>(state->readBits.size()));
  image.WriteBytes(state->readBits.data(), state->readBits.size());
  if (image.failed || (state->backupBeforeSave && !KeepAsBackup(state->fileName)) ||
      !common::WriteWholeFile(image.bytes, state->fileName)) {
    common::ShowMessageBox(kSaveFileWriteFailed, common::ShownPath(state->fileName).c_str());
    return false;
  }
  state->backupBeforeSave = false;
  return true;
}

std::span<const char* const> MsgSkipFunctionNames() {
  return kMsgSkipFunctionNames;
}

bool DispatchMsgSkip(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word changes no flag.
  if (args == nullptr || result == nullptr) return number < kMsgSkipFunctionCount;
  const std::lock_guard<StoreLock> hold(Lock());
  return DispatchTable<kMsgSkipHandlers>(number, args, result);
}

}  // namespace libs
