// The cursor's hiding rules on a virtual clock, and "MouseCursorSetting.sav".
#include "app/input/mouse_cursor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/window/cursor.h"
#include "tests/support/test_support.h"

namespace {

using umbo::CMouseCursor;
using umbo::CursorSample;

// Tests write `now` directly, so a timeout can be checked to the millisecond without waiting.
class FakeCursorTimer final : public ITimer {
 public:
  void Nop() override {}
  uint32_t GetTime() override { return now; }
  uint32_t now = 0;
};

class MouseCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display count is shared by the whole process, so the tests compare with its starting
    // value and not with zero.
    base_ = platform::CursorDisplayCount();
    cursor_.SetTimer(&timer_);
  }
  void TearDown() override {
    // Undoes a hide the test left behind. If the count still differs from base_ afterwards, some
    // hide or show was not paired.
    cursor_.EnsureShown();
    EXPECT_EQ(platform::CursorDisplayCount(), base_);
  }

  // An update at `time` with the cursor at (x, 0) inside the foreground window.
  void At(uint32_t time, int32_t x, bool foreground = true, bool inside = true) {
    // The clock moves before Update, which judges idleness by the timer's current time.
    timer_.now = time;
    cursor_.Update(CursorSample{x, 0, foreground, inside});
    CheckCounter();
  }
  // The system's count follows this object's record, one step at most.
  void CheckCounter() {
    EXPECT_EQ(platform::CursorDisplayCount(), cursor_.IsShown() ? base_ : base_ - 1);
  }
  bool Shown() const { return cursor_.IsShown(); }

  FakeCursorTimer timer_;
  CMouseCursor cursor_;
  int base_ = 0;
};

// The timeout is 3000 ms from the last move, and it is inclusive: 2999 still shows the cursor and
// 3000 hides it. The move at 9001 starts a new wait, which ends at 9001 + 3000 = 12001.
TEST_F(MouseCursorTest, IdleCursorHidesAfterTheTimeoutAndShowsOnMove) {
  ASSERT_TRUE(cursor_.SetConfig(CMouseCursor::kAutoHide, 1));
  At(0, 10);
  At(2999, 10);
  EXPECT_TRUE(Shown());
  At(3000, 10);
  EXPECT_FALSE(Shown());
  At(9000, 10);
  EXPECT_FALSE(Shown());
  At(9001, 11);
  EXPECT_TRUE(Shown());
  At(12001, 11);
  EXPECT_FALSE(Shown());
}

// Idle hiding is off until it is configured, so even 100 seconds without a move changes nothing.
TEST_F(MouseCursorTest, WithoutAutoHideAStillCursorStays) {
  At(0, 10);
  At(100000, 10);
  EXPECT_TRUE(Shown());
}

TEST_F(MouseCursorTest, KeysHideAtMostOncePerSecond) {
  ASSERT_TRUE(cursor_.SetConfig(CMouseCursor::kHideOnKey, 1));
  // The interval counts from clock zero before any key has hidden the cursor, so 500 is too early
  // and 1000 is the first time that works.
  At(500, 10);
  cursor_.HideOnKey();  // within the first second of the clock
  EXPECT_TRUE(Shown());
  timer_.now = 1000;
  cursor_.HideOnKey();
  EXPECT_FALSE(Shown());
  // A second key at the same time must not lower the system's count again, as a single show could
  // then no longer bring the cursor back.
  cursor_.HideOnKey();
  CheckCounter();
  At(1200, 20);  // a move shows it again
  EXPECT_TRUE(Shown());
  // The interval runs from the last hide at 1000 and the move at 1200 doesn't restart it: 1999 is
  // 999 ms later and refused, 2000 is exactly 1000 ms later and accepted.
  timer_.now = 1999;
  cursor_.HideOnKey();
  EXPECT_TRUE(Shown());
  timer_.now = 2000;
  cursor_.HideOnKey();
  EXPECT_FALSE(Shown());
  At(2100, 20);  // no move: stays hidden
  EXPECT_FALSE(Shown());
}

// Both triggers measure from one shared time. The key hides at 5000, so a step message at 5500 is
// refused although it is the first of its kind, and one at 6000 is accepted.
TEST_F(MouseCursorTest, StepMessagesShareTheKeysInterval) {
  ASSERT_TRUE(cursor_.SetConfig(CMouseCursor::kHideOnKey, 1));
  ASSERT_TRUE(cursor_.SetConfig(CMouseCursor::kHideOnStepMessage, 1));
  At(5000, 10);
  cursor_.HideOnKey();
  EXPECT_FALSE(Shown());
  At(5100, 11);
  EXPECT_TRUE(Shown());
  timer_.now = 5500;
  cursor_.HideOnStepMessage();
  EXPECT_TRUE(Shown());
  timer_.now = 6000;
  cursor_.HideOnStepMessage();
  EXPECT_FALSE(Shown());
  At(6001, 12);
  EXPECT_TRUE(Shown());
}

TEST_F(MouseCursorTest, DisabledSettingsNeverHide) {
  // The clock is well past the first second, so only the settings being off can explain the
  // visible cursor.
  timer_.now = 5000;
  cursor_.HideOnKey();
  cursor_.HideOnStepMessage();
  EXPECT_TRUE(Shown());
}

TEST_F(MouseCursorTest, GameHidingHoldsInsideTheWindowOnly) {
  At(0, 10);
  cursor_.SetHideByGame(true);
  // The repeated request must lower the system's count only once, which CheckCounter confirms.
  cursor_.SetHideByGame(true);
  CheckCounter();
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(cursor_.IsHideByGame());
  // A move brings the cursor back after an idle or key hide, but not while the game's request
  // stands.
  At(10, 20);
  EXPECT_FALSE(Shown());
  At(20, 20, true, false);  // outside the client area
  EXPECT_TRUE(Shown());
  At(30, 20, false, true);  // another window in front
  EXPECT_TRUE(Shown());
  // Back inside the foreground window the cursor hides without a new call: the request was
  // suspended, not dropped.
  At(40, 20);
  EXPECT_FALSE(Shown());
  // Withdrawing the request shows the cursor at once, with no Update in between.
  cursor_.SetHideByGame(false);
  EXPECT_TRUE(Shown());
  CheckCounter();
}

TEST_F(MouseCursorTest, OpenMenuKeepsTheCursorVisible) {
  // With all three settings on, the open menu has to win over each reason for hiding and not only
  // the game's.
  for (int32_t type : {0, 1, 2}) ASSERT_TRUE(cursor_.SetConfig(type, 1));
  At(5000, 10);
  cursor_.HideOnKey();
  cursor_.SetHideByGame(true);
  EXPECT_FALSE(Shown());
  cursor_.SetMenuOpen(true);
  // The position hasn't changed since 5000, so by 9000 the idle timeout has passed as well, and
  // the game's request still stands. The menu overrides both.
  At(9000, 10);
  EXPECT_TRUE(Shown());
  At(20000, 10);
  EXPECT_TRUE(Shown());
  cursor_.SetMenuOpen(false);
  At(20001, 10);
  EXPECT_FALSE(Shown());  // still hidden by the game
}

TEST_F(MouseCursorTest, ConfigTypesAndTurningOff) {
  int32_t value = 7;
  EXPECT_FALSE(cursor_.SetConfig(3, 1));
  EXPECT_FALSE(cursor_.SetConfig(-1, 1));
  EXPECT_FALSE(cursor_.GetConfig(3, &value));
  // Nonzero values are normalized: 5 is accepted and reads back as 1.
  EXPECT_TRUE(cursor_.SetConfig(CMouseCursor::kHideOnKey, 5));
  ASSERT_TRUE(cursor_.GetConfig(CMouseCursor::kHideOnKey, &value));
  EXPECT_EQ(value, 1);
  timer_.now = 5000;
  cursor_.HideOnKey();
  EXPECT_FALSE(Shown());
  // Switching off the setting also undoes the hide it caused, so the user isn't left with an
  // invisible cursor until the next move.
  EXPECT_TRUE(cursor_.SetConfig(CMouseCursor::kHideOnKey, 0));
  EXPECT_TRUE(Shown());
  CheckCounter();

  // The same holds for idle hiding: the position is taken at 5000, the cursor hides at 8000 and
  // returns when the setting goes off.
  ASSERT_TRUE(cursor_.SetConfig(CMouseCursor::kAutoHide, 1));
  At(5000, 10);
  At(8000, 10);
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(cursor_.SetConfig(CMouseCursor::kAutoHide, 0));
  EXPECT_TRUE(Shown());
}

// ---- "MouseCursorSetting.sav" ----

std::string Int32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// Builds a file image: three tag characters, a zero byte, the version, then the fields. With three
// fields that is 4 + 4 + 12 = 20 bytes.
std::string File(int32_t version, std::vector<int32_t> fields, std::string tag = "ZMC") {
  std::string bytes = tag + std::string(1, '\0') + Int32(version);
  for (int32_t f : fields) bytes += Int32(f);
  return bytes;
}

class MouseCursorSettingTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    // The base class has to run first, since the folder name is taken from game_.
    GameFolderTest::SetUp();
    folder_ = game_.path().string() + "\\";
  }
  // The folder as a message shows it: the host's own separators.
  std::string Shown() const { return game_.path().string() + "/"; }
  std::string folder_;
  CMouseCursor cursor_;
};

TEST_F(MouseCursorSettingTest, SavesTwentyBytesAndLoadsThemBack) {
  ASSERT_TRUE(cursor_.SetConfig(CMouseCursor::kAutoHide, 1));
  // Any nonzero value is stored as 1, so the 9 has to appear in the file as 1.
  ASSERT_TRUE(cursor_.SetConfig(CMouseCursor::kHideOnStepMessage, 9));
  ASSERT_TRUE(cursor_.Save(folder_));
  EXPECT_EQ(game_.Read("MouseCursorSetting.sav"), File(2, {1, 0, 1}));
  CMouseCursor loaded;
  ASSERT_TRUE(loaded.Load(folder_));
  EXPECT_TRUE(loaded.autoHide());
  EXPECT_FALSE(loaded.hideOnKey());
  EXPECT_TRUE(loaded.hideOnStepMessage());
  EXPECT_TRUE(TakeMessages().empty());
}

// The flags are the state expected after Load. For a refused file that is the state from before
// it.
struct LoadCase {
  const char* name;
  std::string bytes;
  bool result;
  bool autoHide, hideOnKey, hideOnStep;  // starting from all three set
};

class MouseCursorLoadTest : public MouseCursorSettingTest,
                            public ::testing::WithParamInterface<LoadCase> {};

TEST_P(MouseCursorLoadTest, VersionsAndDamage) {
  const LoadCase& c = GetParam();
  game_.Write("MouseCursorSetting.sav", c.bytes);
  // All three start on, so a field that is read as off or missing from an older version shows up
  // as a change, while a refused file has to leave every flag set.
  for (int32_t type : {0, 1, 2}) ASSERT_TRUE(cursor_.SetConfig(type, 1));
  EXPECT_EQ(cursor_.Load(folder_), c.result);
  EXPECT_EQ(cursor_.autoHide(), c.autoHide);
  EXPECT_EQ(cursor_.hideOnKey(), c.hideOnKey);
  EXPECT_EQ(cursor_.hideOnStepMessage(), c.hideOnStep);
  EXPECT_TRUE(TakeMessages().empty());
}

// Versions 0, 1 and 2 carry one, two and three fields. A setting the version lacks is turned off,
// and a nonzero field such as 7 counts as on. Damage is detected before anything is applied: in
// "Truncated" the first field is a valid 0, yet autoHide stays on.
INSTANTIATE_TEST_SUITE_P(
    Cases, MouseCursorLoadTest,
    ::testing::Values(LoadCase{"Version0", File(0, {0}), true, false, false, false},
                      LoadCase{"Version1", File(1, {1, 0}), true, true, false, false},
                      LoadCase{"Version2", File(2, {0, 1, 7}), true, false, true, true},
                      LoadCase{"TrailingBytesIgnored", File(2, {0, 0, 0, 1}), true, false, false,
                               false},
                      LoadCase{"Version3", File(3, {0, 0, 0}), false, true, true, true},
                      LoadCase{"NegativeVersion", File(-1, {0, 0, 0}), false, true, true, true},
                      LoadCase{"WrongTag", File(2, {0, 0, 0}, "ZMD"), false, true, true, true},
                      LoadCase{"NoTerminator", "ZMC", false, true, true, true},
                      LoadCase{"Truncated", File(2, {0, 0}), false, true, true, true},
                      LoadCase{"ShortField", File(0, {}) + "\x01", false, true, true, true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(MouseCursorSettingTest, MissingFileOrFolderKeepsTheSettings) {
  ASSERT_TRUE(cursor_.SetConfig(CMouseCursor::kHideOnKey, 1));
  // No file is the normal state before the first save, so Load reports success and keeps the
  // current settings.
  EXPECT_TRUE(cursor_.Load(folder_));
  // A folder with the file's name is treated like a missing file, not like a damaged one.
  std::filesystem::create_directory(game_.path() / "MouseCursorSetting.sav");
  EXPECT_TRUE(cursor_.Load(folder_));
  EXPECT_TRUE(cursor_.hideOnKey());
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MouseCursorSettingTest, EmptyFileIsReported) {
  game_.Write("MouseCursorSetting.sav", "");
  EXPECT_FALSE(cursor_.Load(folder_));
  const std::vector<std::string> messages = TakeMessages();
  // A file that yields no data gives one message, whereas a file with damaged contents is refused
  // silently, as the load cases above check.
  ASSERT_EQ(messages.size(), 1u);
  // セーブファイル【 PATH 】\nの読み込みに失敗しました
  EXPECT_EQ(messages[0],
            "\x83\x5a\x81\x5b\x83\x75\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x79 " + Shown() +
                "MouseCursorSetting.sav \x81\x7a\n\x82\xcc\x93\xc7\x82\xdd"
                "\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd");
}

// A good file padded past the settings bound is not read: the read message, and
// the settings stay. At the bound it loads (trailing bytes are passed over).
TEST_F(MouseCursorSettingTest, AFilePastTheSizeBoundIsRefusedUnread) {
  const std::string image = File(2, {1, 1, 1});
  for (const uint32_t size : {common::kSettingsFileMaxBytes, common::kSettingsFileMaxBytes + 1}) {
    SCOPED_TRACE(size);
    const bool loads = size <= common::kSettingsFileMaxBytes;
    // Zero bytes fill the image up to exactly the tested size, so the two passes differ only by
    // one trailing byte.
    game_.Write("MouseCursorSetting.sav", image + std::string(size - image.size(), '\0'));
    // A fresh cursor for each pass, with its settings off, so values loaded at the bound can't be
    // mistaken for a load past it.
    CMouseCursor cursor;
    EXPECT_EQ(cursor.Load(folder_), loads);
    EXPECT_EQ(cursor.autoHide(), loads);
    EXPECT_EQ(cursor.hideOnKey(), loads);
    EXPECT_EQ(TakeMessages().size(), loads ? 0u : 1u);
  }
}

TEST_F(MouseCursorSettingTest, NoSaveFolderNoFile) {
  EXPECT_FALSE(cursor_.Save(""));
  EXPECT_TRUE(cursor_.Load(""));
  EXPECT_FALSE(std::filesystem::exists(game_.path() / "MouseCursorSetting.sav"));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MouseCursorSettingTest, UnwritableFolderIsReported) {
  const std::string missing = folder_ + "missing\\";
  // Save does not create the folder; it fails with a single message naming the full path.
  EXPECT_FALSE(cursor_.Save(missing));
  const std::vector<std::string> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  // セーブファイル【 PATH 】\nの保存に失敗しました
  EXPECT_EQ(messages[0], "\x83\x5a\x81\x5b\x83\x75\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x79 " +
                             Shown() + "missing/" +
                             "MouseCursorSetting.sav \x81\x7a\n\x82\xcc\x95\xdb\x91\xb6"
                             "\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd");
}

}  // namespace
