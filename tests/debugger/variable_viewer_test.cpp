// The variable viewer's plug-in and page on a small fake VM: what the page's state
// shows after its commands, clicks and dialogs, and what they write back.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/main_system.h"
#include "common/memory_buffer.h"
#include "common/messages.h"
#include "debugger/debugv_file.h"
#include "debugger/message_texts.h"
#include "debugger/plugins.h"
#include "debugger/source_debugger.h"
#include "debugger/variable_search.h"
#include "debugger/variable_viewer_app.h"
#include "debugger/variable_viewer_window.h"
#include "platform/files/settings_store.h"
#include "platform/text.h"
#include "tests/debugger/fake_debug_host.h"
#include "tests/support/test_support.h"
#include "vm/exec/vm_interfaces.h"

namespace {

using debugger::Json;

// Pages of the fixture.
constexpr int32_t kGlobalPage = 0, kFramePage = 1, kPlayerPage = 2, kVecPage = 3;
// Globals in declaration order: score int, xab float, aXb int, player Player, hidden int.
constexpr int32_t kScore = 0, kXab = 1;

// Lets a unique_ptr own an IMemory by giving up its reference through Release instead of deleting
// the object.
struct VpMemoryRelease {
  void operator()(IMemory* memory) const { memory->Release(); }
};
using VpMemoryPtr = std::unique_ptr<IMemory, VpMemoryRelease>;

// Gives the word a float occupies in VM memory. The bits are copied, not converted: 1.5f becomes
// 0x3FC00000, where a cast to int32_t would give 1.
int32_t ViewerFloatBits(float f) {
  int32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// main's frame with a local n = 4; the globals; a struct Player {int hp; Vec pos}
// and its Vec {int x; int y}. Every page is referenced once.
class CVpFakeVM final : public IVMDebug, public IVMDebugPage3, public IVMDebugTvbFile {
 public:
  // One page as the fake reports it. refs is only the number GetRefCount hands out; nothing here
  // counts it up or down, so a test can set it to disagree with the references that the pages'
  // words really hold.
  struct Page {
    int32_t kind = -1;
    int32_t layout = -1;  // a frame's function, a struct page's struct
    int32_t refs = 1;
    VpMemoryPtr memory;
  };

  // The order of these calls fixes the page numbers, and it must match kGlobalPage to kVecPage.
  // The words link the pages: the globals' fourth word is kPlayerPage, and the player's second
  // word is kVecPage. The player can therefore be followed to its pos, and each of these two pages
  // is named by exactly one word.
  CVpFakeVM() {
    AddPage(0, -1, {7, ViewerFloatBits(1.5f), 3, kPlayerPage, 9});
    AddPage(1, 0, {4});
    AddPage(4, 0, {10, kVecPage});
    AddPage(4, 1, {5, 6});
  }

  // Reads a word straight from the page's memory, so a test sees what was really written and not
  // what the viewer displays. The page and slot must exist; each slot is 4 bytes, so slot 1 starts
  // at byte 4.
  int32_t Word(int32_t page, int32_t slot) {
    int32_t value = 0;
    std::memcpy(&value, pages[static_cast<size_t>(page)].memory->GetData() + 4 * slot, 4);
    return value;
  }

  // The one run state of this VM. Break and Go set it and IsHalted reads it, so every debugger
  // holding this VM sees the same hold.
  bool halted = false;
  std::vector<Page> pages;

  int32_t GetIP() override { return 0; }
  // The assignment is also the result, so a break always reports success.
  bool Break() override { return halted = true; }
  void Go() override { halted = false; }
  void Step() override {}
  bool IsHalted() override { return halted; }

  int32_t GetNumofPage() override { return static_cast<int32_t>(pages.size()); }
  // A page number outside the table gives null, and the other page queries answer -1 for it.
  IMemory* GetPageMemory(int32_t p) override { return Valid(p) ? At(p).memory.get() : nullptr; }
  int32_t GetLocalPage() override { return kFramePage; }
  int32_t GetLocalPage2() override { return kFramePage; }
  int32_t GetStructPage() override { return -1; }
  int32_t GetPageKind(int32_t p) override { return Valid(p) ? At(p).kind : -1; }
  int32_t GetFrameLayout(int32_t p) override { return Valid(p) ? At(p).layout : -1; }
  // layout means a function on a frame page and a struct on a struct page, so the kind is checked
  // before it is given out as a struct number. Without that check, the frame's layout 0 would pass
  // for Player.
  int32_t GetStructType(int32_t p) override {
    return Valid(p) && At(p).kind == 4 ? At(p).layout : -1;
  }
  int32_t GetGlobalPage() override { return kGlobalPage; }
  int32_t GetArrayDimension(int32_t) override { return -1; }
  int32_t GetArrayType(int32_t) override { return -1; }
  int32_t GetNumofLocalPage() override { return 1; }
  int32_t GetLocalPageAt(int32_t k) override { return k == 0 ? kFramePage : -1; }
  int32_t GetArrayStructType(int32_t) override { return -1; }
  int32_t GetRefCount(int32_t p) override { return Valid(p) ? At(p).refs : -1; }
  int32_t GetThisPage(int32_t) override { return -1; }

  const char* GetFuncName(int32_t f) override { return f == 0 ? "main" : nullptr; }
  const char* GetStructName(int32_t s) override {
    return s == 0 ? "Player" : s == 1 ? "Vec" : nullptr;
  }
  int32_t GetFuncNumofVar(int32_t f) override { return f == 0 ? 1 : 0; }
  int32_t GetFuncVarType(int32_t f, int32_t v) override { return f == 0 && v == 0 ? 10 : -1; }
  const char* GetFuncVarName(int32_t f, int32_t v) override {
    return f == 0 && v == 0 ? "n" : nullptr;
  }
  int32_t GetNumofGlobal() override { return 5; }
  // The type codes stand in the same order as the names in GetGlobalName and the words of page 0.
  // A new global has to be added in all three places and in the count of 5.
  int32_t GetGlobalType(int32_t g) override {
    static constexpr int32_t kTypes[] = {10, 11, 10, 13, 10};
    return g >= 0 && g < 5 ? kTypes[g] : -1;
  }
  const char* GetGlobalName(int32_t g) override {
    static constexpr const char* kNames[] = {"score", "xab", "aXb", "player", "hidden"};
    return g >= 0 && g < 5 ? kNames[g] : nullptr;
  }
  int32_t GetStructNumofMember(int32_t s) override { return s == 0 || s == 1 ? 2 : 0; }
  // Player's pos has the same code, 13, as the global player: both slots hold a page number rather
  // than a value. Vec's two members are plain 10s like score.
  int32_t GetStructMemberType(int32_t s, int32_t m) override {
    if (s == 0) return m == 0 ? 10 : m == 1 ? 13 : -1;
    return s == 1 && (m == 0 || m == 1) ? 10 : -1;
  }
  const char* GetStructMemberName(int32_t s, int32_t m) override {
    if (s == 0) return m == 0 ? "hp" : m == 1 ? "pos" : nullptr;
    if (s == 1) return m == 0 ? "x" : m == 1 ? "y" : nullptr;
    return nullptr;
  }

 private:
  // At does no check of its own, so the overrides that take a page number from outside ask Valid
  // first.
  bool Valid(int32_t p) const { return p >= 0 && static_cast<size_t>(p) < pages.size(); }
  Page& At(int32_t p) { return pages[static_cast<size_t>(p)]; }
  // Builds a page whose memory is exactly 4 bytes per word; five globals make 20 bytes. Reset has
  // to come before GetData, since it sets the size that the copy fills. The page is moved into the
  // vector because its memory has a single owner.
  void AddPage(int32_t kind, int32_t layout, const std::vector<int32_t>& words) {
    Page page{kind, layout, 1, VpMemoryPtr(common::CreateMemory())};
    page.memory->Reset(static_cast<int32_t>(4 * words.size()));
    std::memcpy(page.memory->GetData(), words.data(), 4 * words.size());
    pages.push_back(std::move(page));
  }
};

const char kRootFolder[] = "\xE3\x83\xAB\xE3\x83\xBC\xE3\x83\x88";  // ルート, UTF-8

// Fixture for a plug-in attached to the fake VM, with a window that is not yet open. Tests write
// code.DebugV first, then open the window, send it commands, input and dialog answers, and read
// the result from State() as JSON.
class VariableViewerTest : public testsupport::GameFolderTest {
 protected:
  // The plug-in must exist and be initialized with the debug system before its window is made. The
  // ASSERTs end the set-up at the first step that fails.
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(dpvariable::CreatePlugin(nullptr));
    ASSERT_TRUE(dpvariable::GetPlugin()->Initialize(&system_));
    window_ = dpvariable::MakeVariableViewerWindow();
  }
  // An open window is closed while the plug-in still exists, and only then is the plug-in
  // destroyed. The game folder goes last, after everything that may use it.
  void TearDown() override {
    Json reply;
    if (window_->IsOpen()) window_->Close(reply);
    dpvariable::DestroyPlugin();
    GameFolderTest::TearDown();
  }

  // score in the root, xab and aXb under ui, player under game; hidden is not named.
  void WriteDebugV() {
    // The folder boxes come from these paths. A source directly under zasm counts to the root, and
    // only the first folder below zasm gives a name: aXb's file lies in ui\a, yet it belongs to
    // ui.
    const std::vector<uint8_t> bytes =
        dpvariable::WriteDebugVFile({{"score", "zasm\\main.zasm"},
                                     {"xab", "zasm\\ui\\menu.zasm"},
                                     {"aXb", "zasm\\ui\\a\\b.zasm"},
                                     {"player", "zasm\\game\\p.zasm"}});
    game_.Write("code.DebugV", std::string(bytes.begin(), bytes.end()));
  }
  // Returns false when the window refuses to open, which is what happens without a usable
  // code.DebugV. After a successful opening the page is given the position 0, 0 and the size 800
  // by 600.
  bool Open() {
    Json reply;
    if (!window_->Open(reply)) return false;
    return window_->Resize({40, 120, 0, 0, 800, 600, true});
  }
  bool Command(int32_t id) {
    Json reply;
    return window_->Command(id, reply);
  }
  // Sends one event to a pane by its name in the state. col matters for the folder boxes, which
  // lie side by side in one row, and text for the filter. The result tells whether the window took
  // the event.
  bool Input(const char* pane, debugger::InputKind kind, int32_t row, int32_t col = 0,
             std::string text = {}) {
    debugger::InputEvent event;
    event.pane = pane;
    event.kind = kind;
    event.row = row;
    event.col = col;
    event.text = std::move(text);
    Json reply;
    return window_->Input(event, reply);
  }
  // Answers the dialog now showing, with the pressed button and the contents of its text field.
  bool Answer(int32_t button, std::string text = {}) {
    Json reply;
    return window_->Dialog({button, std::move(text)}, reply);
  }
  // The names of the globals view's rows, from their texts.
  std::vector<std::string> GlobalRows() {
    // A name counts only with a space on both sides, so it cannot be found inside a longer word. A
    // row that holds none of the five names adds nothing to the list.
    std::vector<std::string> names;
    const Json state = window_->State();
    for (const Json& row : state["panes"]["globals"]["rows"]) {
      const std::string text = row["text"];
      for (const char* name : {"score", "xab", "aXb", "player", "hidden"})
        if (text.find(std::string(" ") + name + " ") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  // The position in GlobalRows serves as the row number for Input, so it has to be asked again
  // after a filter or folder change. A global that is not shown gives -1.
  int32_t GlobalRow(const char* name) {
    const std::vector<std::string> rows = GlobalRows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] == name) return static_cast<int32_t>(i);
    return -1;
  }

  // The order of these members matters: vmObject_ points to vm_ and system_ to vmObject_. Members
  // are destroyed in reverse, so the window goes first and the VM last.
  CVpFakeVM vm_;
  debugtest::CFakeVMObject<CVpFakeVM> vmObject_{&vm_};
  debugtest::CFakeDebugSystem system_{&vmObject_, "Vp"};
  std::unique_ptr<debugger::IWebWindow> window_;
};

using debugger::InputKind;

// The shell closes the window as it detaches the plug-in, and releases the run's VM
// right after. Whatever a page asks from then on (one still loading), nothing
// reaches the VM that went.
TEST_F(VariableViewerTest, NothingReachesTheVMOnceThePlugInIsDetached) {
  const debugtest::CKeptSettings kept;
  WriteDebugV();
  // This test needs a VM it can destroy halfway, so it makes its own instead of using vm_, and
  // initializes the plug-in a second time to attach to it.
  auto vm = std::make_unique<CVpFakeVM>();
  auto object = std::make_unique<debugtest::CFakeVMObject<CVpFakeVM>>(vm.get());
  system_.SetVm(object.get());
  ASSERT_TRUE(dpvariable::GetPlugin()->Initialize(&system_));
  ASSERT_TRUE(Open());
  // Rows on the page show that the window really was reading this VM before it is taken away.
  EXPECT_FALSE(GlobalRows().empty());
  EXPECT_TRUE(dpvariable::GetPlugin()->CloseWindow());
  system_.SetVm(nullptr);
  // The object points to the VM, so it is released first.
  object.reset();
  vm.reset();
  // Both are freed by now. A pointer kept anywhere in the window or plug-in would be followed into
  // released memory here.
  debugtest::AskEverything(*window_);
}

// The menu name is compared as Shift-JIS bytes, unlike the window's state, which is UTF-8.
// Initialize has to report failure both for a system without a VM object and for no system at all.
TEST_F(VariableViewerTest, PlugInNamesItsFileAndNeedsTheVMsFaces) {
  dpvariable::CApp* app = dpvariable::GetApp();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->DebugFileName(), "code.DebugV");
  EXPECT_STREQ(dpvariable::GetPlugin()->GetMenuName(), "\x95\xCF\x90\x94(&V)");  // 変数(&V)
  debugtest::CFakeDebugSystem noVM(nullptr, "Vp");
  EXPECT_FALSE(dpvariable::GetPlugin()->Initialize(&noVM));
  EXPECT_FALSE(dpvariable::GetPlugin()->Initialize(nullptr));
}

// One window goes through all three openings. A failed opening leaves it closed and keeps nothing
// of the failure: once a good file is written, the same window opens.
TEST_F(VariableViewerTest, WithoutItsFileNothingOpensAndTheNextOpeningReadsAgain) {
  EXPECT_FALSE(Open());
  EXPECT_FALSE(window_->IsOpen());
  game_.Write("code.DebugV", "JDG3\x02");  // too short
  EXPECT_FALSE(Open());
  WriteDebugV();
  ASSERT_TRUE(Open());
  const Json state = window_->State();
  EXPECT_EQ(state["title"],
            "\xE5\xA4\x89\xE6\x95\xB0\xE3\x83\x87\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAC");
  EXPECT_EQ(state["panes"]["tabs"]["rows"].size(), 4u);
  EXPECT_EQ(state["tab"], dpvariable::kTabRoot);
  EXPECT_EQ(state["panes"]["root"]["count"], 4);
}

TEST_F(VariableViewerTest, FolderBoxesFilterTheGlobalsAndStayAsLeft) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  // Reads the boxes as pairs of name and check mark, in the order shown. That order also gives the
  // column to click: ui is column 2.
  const auto folders = [&] {
    std::vector<std::pair<std::string, bool>> out;
    const Json state = window_->State();
    for (const Json& f : state["folders"]) out.emplace_back(f["name"], f["checked"]);
    return out;
  };
  using Folders = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(folders(),
            (Folders{{"System", true}, {kRootFolder, true}, {"ui", true}, {"game", true}}));
  // Declaration order; a global the file does not name never shows.
  EXPECT_EQ(GlobalRows(), (std::vector<std::string>{"score", "xab", "aXb", "player"}));

  // Unchecking ui hides xab and aXb, and the click also brings the globals tab to the front.
  // Column 4 is one past the last box, so that click is refused.
  ASSERT_TRUE(Input("folders", InputKind::kClick, 0, 2));
  EXPECT_EQ(window_->State()["tab"], dpvariable::kTabGlobals);
  EXPECT_EQ(GlobalRows(), (std::vector<std::string>{"score", "player"}));
  EXPECT_FALSE(Input("folders", InputKind::kClick, 0, 4));

  Json reply;
  window_->Close(reply);
  // The box is stored under the folder's own name, with 0 for unchecked. The next opening takes it
  // from there, so the filtered rows come back without another click.
  const auto stored = platform::ReadSetting(dpvariable::kVariableSettingsKey, "ui");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(std::get<uint32_t>(*stored), 0u);
  ASSERT_TRUE(Open());
  EXPECT_EQ(folders(),
            (Folders{{"System", true}, {kRootFolder, true}, {"ui", false}, {"game", true}}));
  EXPECT_EQ(GlobalRows(), (std::vector<std::string>{"score", "player"}));

  // The filter: name order, whole characters; aXb does not hold "ab".
  ASSERT_TRUE(Input("folders", InputKind::kClick, 0, 2));
  // With a filter the rows change from declaration order to name order: aXb, player, xab. score
  // holds no "a" and drops out. Emptying the filter brings back all four in declaration order.
  ASSERT_TRUE(Input("filter", InputKind::kText, 0, 0, "a"));
  EXPECT_EQ(GlobalRows(), (std::vector<std::string>{"aXb", "player", "xab"}));
  ASSERT_TRUE(Input("filter", InputKind::kText, 0, 0, "ab"));
  EXPECT_EQ(GlobalRows(), (std::vector<std::string>{"xab"}));
  EXPECT_EQ(window_->State()["panes"]["filter"]["edit"], "ab");
  ASSERT_TRUE(Input("filter", InputKind::kText, 0, 0, ""));
  EXPECT_EQ(GlobalRows(), (std::vector<std::string>{"score", "xab", "aXb", "player"}));
}

// The memory figure is the data of every page the VM holds now, in whole KB (a game
// whose pages hold less than 1 KB reads 0).
TEST_F(VariableViewerTest, StatusCountsTheDataOfEveryPage) {
  // The other three pages hold 20, 4 and 8 bytes, 32 together. With the four sizes the totals are
  // 40, 1056, 5032 and 70032 bytes, which read 0, 1, 4 and 68 KB, as the division rounds down.
  WriteDebugV();
  for (const int32_t size : {8, 1024, 5000, 70000}) {
    vm_.pages[kVecPage].memory->Reset(size);
    ASSERT_TRUE(Open());
    int64_t total = 0;
    // The expected total is summed from the pages themselves, so it stays right if the fixture's
    // pages change.
    for (const CVpFakeVM::Page& page : vm_.pages) total += page.memory->GetSize();
    const std::string status = window_->State()["status"][0];
    // rfind with position 0 gives 0 only when the status begins with the text; whatever follows
    // the memory figure is not compared.
    EXPECT_EQ(
        status.rfind(platform::SjisToUtf8Lossy(common::FormatString(
                         messages::debugger::kVarStatusMemory, static_cast<int32_t>(total / 1024))),
                     0),
        0u)
        << size << ": " << status;
    Json reply;
    window_->Close(reply);
  }
}

TEST_F(VariableViewerTest, DrillDownNamesTheObjectAndARightClickGoesBack) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  // Clicking a struct global follows the page number in its slot. The path gets one entry, page 2,
  // and the detail pane lists that page's members hp and pos.
  ASSERT_TRUE(Input("globals", InputKind::kClick, GlobalRow("player")));
  Json state = window_->State();
  ASSERT_EQ(state["path"].size(), 1u);
  EXPECT_EQ(state["path"][0]["page"], kPlayerPage);
  EXPECT_EQ(state["panes"]["detail"]["count"], 2);
  const std::string status = state["status"][0];
  EXPECT_NE(status.find("player"), std::string::npos) << status;
  EXPECT_NE(status.find("main"), std::string::npos) << status;

  // Going down one more level extends the path to page 3, and the object's name joins both levels
  // with a dot.
  ASSERT_TRUE(Input("detail", InputKind::kClick, 1));  // pos
  state = window_->State();
  ASSERT_EQ(state["path"].size(), 2u);
  EXPECT_EQ(state["path"][1]["page"], kVecPage);
  EXPECT_EQ(state["object"], "player.pos");
  EXPECT_NE(state["status"][0].get<std::string>().find("player.pos"), std::string::npos);

  // The right click lands on row 0, but the line is expected on row 1. The selection comes back
  // from the level that was left, not from the row under the mouse.
  ASSERT_TRUE(Input("detail", InputKind::kRightClick, 0));
  state = window_->State();
  EXPECT_EQ(state["path"].size(), 1u);
  EXPECT_EQ(state["object"], "player");
  // The row it went down from is the selected one again: its line is drawn.
  EXPECT_TRUE(state["panes"]["detail"]["rows"][1].contains("underline"));
  // A leaf opens nothing.
  ASSERT_TRUE(Input("globals", InputKind::kClick, GlobalRow("score")));
  // score adds no level. The check allows for the path being kept or emptied, as long as it does
  // not grow.
  EXPECT_LE(window_->State()["path"].size(), 1u);
}

// The source debugger is attached to the same VM as the viewer, and each side halts and resumes in
// turn. What one does must show at once in the other's state.
TEST_F(VariableViewerTest, GoAndBreakFollowTheHoldTheSourceDebuggerShares) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  dpanalysis::CSourceDebugger source;
  source.Attach(&vm_, &vm_, &vm_);
  // Collects the enabled flags of the toolbar's buttons. Entries without an id are passed over, so
  // the vector holds buttons only: go, break and a third that stays enabled throughout.
  const auto tools = [&] {
    std::vector<bool> enabled;
    const Json state = window_->State();
    for (const Json& tool : state["toolbar"])
      if (tool.contains("id")) enabled.push_back(tool["enabled"]);
    return enabled;
  };
  // While the VM runs, go is disabled and its command is refused; once halted, the first two flags
  // change places.
  EXPECT_EQ(tools(), (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(Command(dpvariable::kCmdGo));

  ASSERT_TRUE(Command(dpvariable::kCmdBreak));
  EXPECT_TRUE(source.IsHalted());
  EXPECT_EQ(window_->State()["halted"], true);
  EXPECT_EQ(tools(), (std::vector<bool>{true, false, true}));

  source.Resume();  // the source debugger's resume lets both go
  EXPECT_EQ(window_->State()["halted"], false);
  EXPECT_EQ(tools(), (std::vector<bool>{false, true, true}));
  // Now the other way round: the source debugger halts and the viewer's go releases it.
  source.Pause();
  ASSERT_TRUE(Command(dpvariable::kCmdGo));
  EXPECT_FALSE(source.IsHalted());
}

// The size is read from the store right after each command, with the window still open, so it has
// to be written at once and not at closing. It lies under the font key, apart from the viewer's
// other settings.
TEST_F(VariableViewerTest, FontSizesAreStoredAndMarked) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  for (const auto& [command, size] :
       {std::pair{dpvariable::kCmdFontSmall, 12}, std::pair{dpvariable::kCmdFontLarge, 20},
        std::pair{dpvariable::kCmdFontMedium, 16}}) {
    ASSERT_TRUE(Command(command));
    const Json state = window_->State();
    EXPECT_EQ(state["font_size"], size);
    const auto stored = platform::ReadSetting(dpvariable::kFontSettingsKey, "FontSize");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::get<uint32_t>(*stored), static_cast<uint32_t>(size));
    for (const Json& item : state["menu"])
      if (item["id"] == command) {
        EXPECT_TRUE(item["checked"].get<bool>()) << size;
      }
  }
}

TEST_F(VariableViewerTest, SplitWidthAndPlacementAreKeptAtClosing) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  // This number is the divider's position; a select event on the "split" pane moves it to the
  // event's x.
  EXPECT_EQ(window_->State()["layout"]["stack"][1]["at"], 600);  // the default
  debugger::InputEvent moved;
  moved.pane = "split";
  moved.kind = InputKind::kSelect;
  moved.x = 333;
  Json reply;
  ASSERT_TRUE(window_->Input(moved, reply));
  // The third to sixth numbers are the position and size that the store must hold after closing:
  // 10, 20, 900 and 700.
  ASSERT_TRUE(window_->Resize({40, 120, 10, 20, 900, 700, true}));
  window_->Close(reply);
  for (const auto& [name, value] :
       {std::pair{"TabWndWidth", 333u}, std::pair{"WindowX", 10u}, std::pair{"WindowY", 20u},
        std::pair{"WindowWidth", 900u}, std::pair{"WindowHeight", 700u}}) {
    const auto stored = platform::ReadSetting(dpvariable::kVariableSettingsKey, name);
    ASSERT_TRUE(stored.has_value()) << name;
    EXPECT_EQ(std::get<uint32_t>(*stored), value) << name;
  }
  // Open resizes the page to 800 by 600 again, yet the divider stands at 333 and not at its
  // default: the stored width is what counts.
  ASSERT_TRUE(Open());
  EXPECT_EQ(window_->State()["layout"]["stack"][1]["at"], 333);
}

// The type stands in front of the name until the command takes it away. Row 0 is score, the first
// global declared, so its text begins with "int" before the command and not after it. The command
// also switches to the globals tab.
TEST_F(VariableViewerTest, TypeNamesCommandFlipsTheGlobalsView) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  const auto scoreText = [&] {
    return window_->State()["panes"]["globals"]["rows"][0]["text"].get<std::string>();
  };
  EXPECT_EQ(scoreText().rfind("int", 0), 0u) << scoreText();
  ASSERT_TRUE(Command(dpvariable::kCmdTypeNames));
  EXPECT_EQ(window_->State()["tab"], dpvariable::kTabGlobals);
  EXPECT_NE(scoreText().rfind("int", 0), 0u) << scoreText();
}

TEST_F(VariableViewerTest, DoubleClickEditsALeafThroughTheEditBox) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  struct Case {
    const char* global;
    const char* typed;
    int32_t slot;
    int32_t expected;
    const char* caption;  // the value the dialog edits
  };
  // The cases build on each other and must keep their order. The first writes 42, and the next two
  // expect that 42 still to be there, which shows that a text that is no number and an empty one
  // leave the slot alone. The float is compared as bits: 1.25f is 0x3FA00000.
  const Case cases[] = {
      {"score", "42", kScore, 42, "int score"},
      {"score", "abc", kScore, 42, "int score"},  // not a number: nothing written
      {"score", "", kScore, 42, "int score"},     // empty: the dialog's cancel
      {"xab", "1.25", kXab, ViewerFloatBits(1.25f), "float xab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.global) + " <- " + c.typed);
    ASSERT_TRUE(Input("globals", InputKind::kDoubleClick, GlobalRow(c.global)));
    // The dialog is read before it is answered, because the answer removes it from the state,
    // whether or not a value was written.
    const Json dialog = window_->State()["dialog"];
    EXPECT_EQ(dialog["id"], dpvariable::kEditDialog);
    EXPECT_EQ(dialog["caption"], c.caption);
    ASSERT_TRUE(Answer(dpvariable::kButtonOk, c.typed));
    EXPECT_EQ(vm_.Word(kGlobalPage, c.slot), c.expected);
    EXPECT_FALSE(window_->State().contains("dialog"));
  }
  // The box opens with the current value, 42. Cancelling drops the typed "7" even though it is a
  // valid number.
  ASSERT_TRUE(Input("globals", InputKind::kDoubleClick, GlobalRow("score")));
  EXPECT_EQ(window_->State()["dialog"]["edit"], "42");
  ASSERT_TRUE(Answer(dpvariable::kButtonEditCancel, "7"));
  EXPECT_EQ(vm_.Word(kGlobalPage, kScore), 42);
  // A struct is no leaf: no edit box.
  EXPECT_FALSE(Input("globals", InputKind::kDoubleClick, GlobalRow("player")));
  EXPECT_FALSE(window_->State().contains("dialog"));
}

// The search dialog stays open between searches. A miss puts the end box in its place, and OK
// there leads back to the search; a hit leaves the dialog where it is, ready for the next one.
TEST_F(VariableViewerTest, SearchSelectsTheGlobalAndKeepsItsHistory) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Command(dpvariable::kCmdSearch));
  Json state = window_->State();
  EXPECT_EQ(state["tab"], dpvariable::kTabGlobals);
  ASSERT_EQ(state["dialog"]["id"], dpvariable::kSearchDialog);

  ASSERT_TRUE(Answer(dpvariable::kButtonSearchDown, "zz"));
  state = window_->State();
  ASSERT_EQ(state["dialog"]["id"], dpvariable::kSearchEndBox);
  EXPECT_EQ(state["dialog"]["texts"][0],
            "\xE6\xA4\x9C\xE7\xB4\xA2\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97"
            "\xE3\x81\x9F");  // 検索終了しました
  ASSERT_TRUE(Answer(dpvariable::kButtonOk));
  ASSERT_EQ(window_->State()["dialog"]["id"], dpvariable::kSearchDialog);

  // "ye" is found inside player, whose row is then the underlined one. The choices list only "ye":
  // the missed "zz" did not enter the history.
  ASSERT_TRUE(Answer(dpvariable::kButtonSearchDown, "ye"));
  state = window_->State();
  EXPECT_EQ(state["dialog"]["id"], dpvariable::kSearchDialog);  // stays for the next one
  EXPECT_EQ(state["dialog"]["choices"], Json::array({"ye"}));
  EXPECT_TRUE(state["panes"]["globals"]["rows"][GlobalRow("player")].contains("underline"));
  ASSERT_TRUE(Answer(dpvariable::kButtonSearchCancel));
  EXPECT_FALSE(window_->State().contains("dialog"));
  // By the time the search is cancelled the history is in the store, with the newest text under
  // Search00.
  const auto stored = platform::ReadSetting(dpvariable::kVariableSettingsKey, "Search00");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(std::get<std::string>(*stored), "ye");
}

TEST_F(VariableViewerTest, LeakCheckReportsInItsMessageBox) {
  WriteDebugV();
  ASSERT_TRUE(Open());
  // Runs the check and returns the text of its message box. The box is answered each time so that
  // the second report starts with no dialog open.
  const auto report = [&] {
    EXPECT_TRUE(Command(dpvariable::kCmdLeakCheck));
    const Json dialog = window_->State()["dialog"];
    EXPECT_EQ(dialog["caption"], "DPVariable");
    EXPECT_TRUE(Answer(dpvariable::kButtonOk));
    return dialog["texts"][0].get<std::string>();
  };
  // エラーは見つかりませんでした
  EXPECT_EQ(report(),
            "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xE3\x81\xAF\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B"
            "\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F");
  // Page 3 is named by one word only, the player's pos. Claiming two references makes the stored
  // count disagree with the one found, and the report gives the page, the stored count and the
  // found count in that order.
  vm_.pages[kVecPage].refs = 2;
  EXPECT_EQ(report(), "Page 3 : Ref 2 != 1\r\n");
}

}  // namespace
