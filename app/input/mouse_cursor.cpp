#include "app/input/mouse_cursor.h"

#include "app/message_texts.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "platform/window/cursor.h"

namespace umbo {
namespace {

using namespace messages::app;

constexpr char kSettingsTag[] = "ZMC";

}  // namespace

void CMouseCursor::EnsureShown() {
  if (shown_) return;
  platform::ShowCursor(true);
  shown_ = true;
}

void CMouseCursor::EnsureHidden() {
  if (!shown_) return;
  platform::ShowCursor(false);
  shown_ = false;
}

void CMouseCursor::ResetIdle() {
  hiddenByIdle_ = false;
  lastMoveTime_ = Now();
}

void CMouseCursor::Update(const CursorSample& sample) {
  const bool moved = sample.x != lastX_ || sample.y != lastY_;
  lastX_ = sample.x;
  lastY_ = sample.y;
  if (!sample.windowInForeground || !sample.insideClient || menuOpen_) {
    EnsureShown();
    ResetIdle();
    return;
  }
  if (hiddenByGame_) {
    EnsureHidden();
    return;
  }
  if (autoHide_) {
    if (moved) {
      if (hiddenByIdle_) EnsureShown();
      hiddenByIdle_ = false;
      lastMoveTime_ = Now();
    } else if (!hiddenByIdle_ && Now() - lastMoveTime_ >= static_cast<uint32_t>(idleTimeout_)) {
      hiddenByIdle_ = true;
      EnsureHidden();
    }
  }
  const bool keyHideEnds = hideOnKey_ && hiddenByKey_;
  const bool stepHideEnds = hideOnStepMessage_ && hiddenByStep_;
  if (moved && (keyHideEnds || stepHideEnds)) {
    hiddenByKey_ = false;
    hiddenByStep_ = false;
    EnsureShown();
    ResetIdle();
  }
}

void CMouseCursor::HideOnce(bool enabled, bool& hiddenFlag) {
  if (!enabled || hiddenFlag) return;
  const uint32_t now = Now();
  if (now - lastKeyHideTime_ < kKeyHideInterval) return;
  hiddenFlag = true;
  EnsureHidden();
  lastKeyHideTime_ = now;
}

void CMouseCursor::HideOnKey() {
  HideOnce(hideOnKey_, hiddenByKey_);
}

void CMouseCursor::HideOnStepMessage() {
  HideOnce(hideOnStepMessage_, hiddenByStep_);
}

bool CMouseCursor::SetConfig(int32_t type, int32_t flag) {
  const bool on = flag != 0;
  switch (type) {
    case kAutoHide:
      if (autoHide_ == on) return true;
      autoHide_ = on;
      if (!on && !hiddenByGame_) EnsureShown();
      ResetIdle();
      return true;
    case kHideOnKey:
      if (hideOnKey_ == on) return true;
      hideOnKey_ = on;
      if (!on && hiddenByKey_) {
        hiddenByKey_ = false;
        EnsureShown();
      }
      return true;
    case kHideOnStepMessage:
      if (hideOnStepMessage_ == on) return true;
      hideOnStepMessage_ = on;
      if (!on && hiddenByStep_) {
        hiddenByStep_ = false;
        EnsureShown();
      }
      return true;
    default:
      return false;
  }
}

bool CMouseCursor::GetConfig(int32_t type, int32_t* value) const {
  if (value == nullptr) return false;
  switch (type) {
    case kAutoHide:
      *value = autoHide_ ? 1 : 0;
      return true;
    case kHideOnKey:
      *value = hideOnKey_ ? 1 : 0;
      return true;
    case kHideOnStepMessage:
      *value = hideOnStepMessage_ ? 1 : 0;
      return true;
    default:
      return false;
  }
}

void CMouseCursor::SetHideByGame(bool hide) {
  if (hiddenByGame_ == hide) return;
  hiddenByGame_ = hide;
  if (hide) {
    EnsureHidden();
  } else {
    EnsureShown();
    ResetIdle();
  }
}

std::string CMouseCursor::SettingsPath(std::string_view saveFolder) const {
  return std::string(saveFolder) + settingsFileName_;
}

std::vector<uint8_t> CMouseCursor::SettingsImage() const {
  fileimage::CFileImageMaker image;
  image.WriteCString(kSettingsTag);
  image.WriteInt32(kSettingsVersion);
  image.WriteInt32(autoHide_ ? 1 : 0);
  image.WriteInt32(hideOnKey_ ? 1 : 0);
  image.WriteInt32(hideOnStepMessage_ ? 1 : 0);
  if (image.failed) return {};
  return std::move(image.bytes);
}

bool CMouseCursor::Save(std::string_view saveFolder) const {
  // Without a save folder the name would land beside the game's own files.
  if (saveFolder.empty()) return false;
  const std::string path = SettingsPath(saveFolder);
  const std::vector<uint8_t> image = SettingsImage();
  if (image.empty() || !common::WriteWholeFile(image, path)) {
    common::ShowMessageBox(kSaveFileWriteFailed, common::ShownPath(path).c_str());
    return false;
  }
  return true;
}

bool CMouseCursor::ParseSettings(const std::vector<uint8_t>& bytes) {
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  std::string tag;
  uint32_t version = 0;
  int32_t autoHide = 0, hideOnKey = 0, hideOnStepMessage = 0;
  if (!cursor.ReadCString(tag) || tag != kSettingsTag) return false;
  if (!cursor.ReadUInt32(version) || version > static_cast<uint32_t>(kSettingsVersion)) {
    return false;
  }
  if (!cursor.ReadInt32(autoHide)) return false;
  if (version >= 1 && !cursor.ReadInt32(hideOnKey)) return false;
  if (version >= 2 && !cursor.ReadInt32(hideOnStepMessage)) return false;
  // Applied only once the whole file has read, so a damaged file leaves no half.
  autoHide_ = autoHide != 0;
  hideOnKey_ = hideOnKey != 0;
  hideOnStepMessage_ = hideOnStepMessage != 0;
  return true;
}

bool CMouseCursor::Load(std::string_view saveFolder) {
  if (saveFolder.empty()) return true;
  const std::string path = SettingsPath(saveFolder);
  if (!common::FileExists(path)) return true;
  std::vector<uint8_t> bytes;
  if (!common::ReadWholeFileUpTo(path, common::kSettingsFileMaxBytes, bytes) || bytes.empty()) {
    common::ShowMessageBox(kSaveFileReadFailed, common::ShownPath(path).c_str());
    return false;
  }
  return ParseSettings(bytes);
}

}  // namespace umbo
