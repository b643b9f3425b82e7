// The "FileOperation" script library, called through CALLHLL from assembled programs
// on small trees made in the game folder at test time.
#include "libs/file_operation_library.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/debug_output.h"
#include "platform/files/path_resolver.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/library_functions.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/vm_data_interfaces.h"

namespace vmtest {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

constexpr char kFileOperationLibraryDeclarations[] = R"(
.global int t0
.global int t1
.global int t2
.global int t3
.global int t4
.global int t5
.global int t6
.global array@string list
.library FileOperation
.libfunc ExistFile bool (string)
.libfunc DeleteFile bool (string)
.libfunc CopyFile bool (string, string)
.libfunc GetFileCreationTime bool (string, ref int, ref int, ref int, ref int, ref int, ref int, ref int)
.libfunc GetFileLastAccessTime bool (string, ref int, ref int, ref int, ref int, ref int, ref int, ref int)
.libfunc GetFileLastWriteTime bool (string, ref int, ref int, ref int, ref int, ref int, ref int, ref int)
.libfunc GetFileSize bool (string, ref int)
.libfunc ExistFolder bool (string)
.libfunc CreateFolder bool (string)
.libfunc DeleteFolder bool (string)
.libfunc GetFileList bool (string, ref array@string)
.libfunc GetFolderList bool (string, ref array@string)
)";

const char* const kTimeFunctions[] = {"GetFileCreationTime", "GetFileLastAccessTime",
                                      "GetFileLastWriteTime"};

class FileOperationTest : public InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    platform::SetDebugOutputObserver([this](std::string_view line) { log_.emplace_back(line); });
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("FileOperation", libs::FileOperationFunctionNames(),
                                             &libs::DispatchFileOperation));
  }
  void TearDown() override {
    platform::SetDebugOutputObserver(nullptr);
    InstructionTest::TearDown();
  }

  // Runs `body` to its exit with the library bound; no message box is shown.
  void Run(const std::string& body, int results) {
    host_.shutdownRequested = false;
    WriteProgram(MainProgram(kFileOperationLibraryDeclarations, body, results));
    // The tree was made behind the resolver's back.
    platform::Paths().InvalidateAll();
    log_.clear();
    ASSERT_TRUE(StartVM(&binder_) && vm_->Run());
    EXPECT_TRUE(host_.shutdownRequested) << "the program did not reach its exit";
    EXPECT_EQ(Messages(), Texts{});
  }
  static std::string Ref(const std::string& global) {
    return "  PUSH_GLOBALPAGE\n  PUSH global:" + global + "\n";
  }
  static std::string ListRef() { return Ref("list") + "  REF\n"; }
  static std::string TimeRefs() {
    std::string refs;
    for (int i = 0; i < 7; ++i) refs += Ref("t" + std::to_string(i));
    return refs;
  }
  // t0 .. t6 = -1, which no call leaves.
  static std::string MarkTimes() {
    std::string text;
    for (int i = 0; i < 7; ++i)
      text += Ref("t" + std::to_string(i)) + "  PUSH -1\n  ASSIGN\n  POP\n";
    return text;
  }
  // r<k> = FileOperation.function(arguments)
  static std::string Store(int k, const std::string& function, const std::string& args) {
    return ResultSlot(k) + args + "  CALLHLL FileOperation " + function + "\n  ASSIGN\n  POP\n";
  }
  // The call of any function on `name` with its other arguments.
  static std::string CallOn(int k, const std::string& function, const std::string& name) {
    if (function == "CopyFile") return Store(k, function, PushText(name) + PushText("in.txt"));
    if (function == "CopyFileFrom")
      return Store(k, "CopyFile", PushText("got.txt") + PushText(name));
    if (function.find("Time") != std::string::npos)
      return Store(k, function, PushText(name) + TimeRefs());
    if (function == "GetFileSize") return Store(k, function, PushText(name) + Ref("t0"));
    if (function.find("List") != std::string::npos)
      return Store(k, function, PushText(name) + ListRef());
    return Store(k, function, PushText(name));
  }

  std::vector<int32_t> Times() {
    std::vector<int32_t> values;
    for (int i = 0; i < 7; ++i) values.push_back(GlobalInt("t" + std::to_string(i)).value_or(-999));
    return values;
  }
  // The elements of the global string array.
  Texts List() {
    auto* global = static_cast<IVMGlobal*>(vm_->QueryInterface(&trov3vm::kVMGlobalGuid));
    for (int32_t i = 0; global != nullptr && i < global->GetNumof(); ++i) {
      if (std::strcmp(global->GetName(i), "list") != 0) continue;
      auto* array = static_cast<IVMArray*>(global->GetAt(i));
      Texts texts;
      for (int32_t e = 0; array != nullptr && e < array->GetNumof(); ++e)
        texts.push_back(static_cast<const IString*>(array->GetAt(e))->Get());
      return texts;
    }
    ADD_FAILURE() << "no global list";
    return {};
  }
  fs::path P(const std::string& relative) const { return game_.path() / relative; }
  void Folder(const std::string& relative) const { fs::create_directories(P(relative)); }
  // Temporary files a copy left in the game folder.
  size_t Leftovers() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(game_.path()))
      n += e.path().filename().string().find(".tmp-") != std::string::npos;
    return n;
  }

  libs::CLibraryBinder binder_;
  std::vector<std::string> log_;
};

TEST_F(FileOperationTest, FunctionNamesInDispatcherOrder) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "FileOperation",
      {"ExistFile", "DeleteFile", "CopyFile", "GetFileCreationTime", "GetFileLastAccessTime",
       "GetFileLastWriteTime", "GetFileSize", "ExistFolder", "CreateFolder", "DeleteFolder",
       "GetFileList", "GetFolderList"});
  ASSERT_NE(library, nullptr);
}

// The first argument is the destination; an existing one is replaced whole, and a
// copy that fails leaves every file as it was and no temporary file behind.
TEST_F(FileOperationTest, CopyFileWritesItsFirstArgument) {
  const struct {
    const char* first;
    const char* second;
    int32_t result;
    const char* one;  // one.txt, two.txt, new.txt afterwards ("-": missing)
    const char* two;
    const char* created;
  } kCases[] = {
      {"new.txt", "one.txt", 1, "1111", "22", "1111"},
      {"one.txt", "two.txt", 1, "22", "22", "-"},
      {"two.txt", "one.txt", 1, "1111", "1111", "-"},
      {"TWO.TXT", "ONE.TXT", 1, "1111", "1111", "-"},
      {"new.txt\\", "one.txt", 0, "1111", "22", "-"},
      {"new.txt", "one.txt\\", 0, "1111", "22", "-"},
      {"two.txt", "missing.txt", 0, "1111", "22", "-"},
      {"new.txt", "dir", 0, "1111", "22", "-"},
      {"dir", "one.txt", 0, "1111", "22", "-"},
      {"nodir\\new.txt", "one.txt", 0, "1111", "22", "-"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.first) + " <- " + c.second);
    fs::remove(P("new.txt"));
    game_.Write("one.txt", "1111");
    game_.Write("two.txt", "22");
    Folder("dir");
    Run(Store(0, "CopyFile", PushText(c.first) + PushText(c.second)), 1);
    EXPECT_EQ(Result(0), c.result);
    EXPECT_EQ(game_.Read("one.txt"), c.one);
    EXPECT_EQ(game_.Read("two.txt"), c.two);
    EXPECT_EQ(fs::exists(P("new.txt")) ? game_.Read("new.txt") : "-", c.created);
    EXPECT_TRUE(fs::is_empty(P("dir")));
    EXPECT_EQ(Leftovers(), 0u);
  }
}

// Files only: a folder, a missing file and a name with a final "\\" stay false.
TEST_F(FileOperationTest, DeleteFile) {
  const struct {
    const char* name;
    int32_t result;
    const char* gone;  // host name removed, or null
  } kCases[] = {
      {"f.txt", 1, "f.txt"}, {"DIR\\G.TXT", 1, "dir/g.txt"}, {"missing.txt", 0, nullptr},
      {"dir", 0, nullptr},   {"f.txt\\", 0, nullptr},        {"", 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    game_.Write("f.txt", "f");
    game_.Write("dir/g.txt", "g");
    Run(Store(0, "DeleteFile", PushText(c.name)), 1);
    EXPECT_EQ(Result(0), c.result);
    for (const char* name : {"f.txt", "dir/g.txt"})
      EXPECT_EQ(fs::exists(P(name)), c.gone == nullptr || std::strcmp(c.gone, name) != 0) << name;
    EXPECT_TRUE(fs::is_directory(P("dir")));
  }
}

// Subfolders, files and the folder itself go; a hidden file is never deleted, so
// its folder stays and the answer is false. The game folder itself is never
// deleted.
TEST_F(FileOperationTest, DeleteFolderRemovesNestedTrees) {
  game_.Write("tree/a/b/c.txt", "c");
  Folder("tree/a/b/d");
  game_.Write("tree/a/e.txt", "e");
  game_.Write("tree/f.txt", "f");
  game_.Write("tree/.hf/h.txt", "h");  // hidden folders are deleted, hidden files are not
  game_.Write("tree/ぁ/g.txt", "g");
  game_.Write("file.txt", "x");
  game_.Write("hid/sub/x.txt", "x");
  game_.Write("hid/.keep", "k");
  game_.Write("hid/y.txt", "y");
  game_.Write("slash/z.txt", "z");
  Run(Store(0, "DeleteFolder", PushText("Tree")) + Store(1, "DeleteFolder", PushText("tree")) +
          Store(2, "DeleteFolder", PushText("file.txt")) +
          Store(3, "DeleteFolder", PushText("hid")) +
          Store(4, "DeleteFolder", PushText("slash\\")) + Store(5, "ExistFolder", PushText("tree")),
      6);
  const int32_t expected[] = {1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_FALSE(fs::exists(P("tree")));
  EXPECT_FALSE(fs::exists(P("slash")));
  EXPECT_EQ(game_.Read("file.txt"), "x");
  EXPECT_EQ(game_.Read("hid/.keep"), "k");
  EXPECT_FALSE(fs::exists(P("hid/sub")));
  EXPECT_FALSE(fs::exists(P("hid/y.txt")));
  EXPECT_TRUE(log_.empty());

  // "" and "." name the game folder: refused with one log line.
  for (const char* name : {"", "."}) {
    SCOPED_TRACE(name);
    Run(Store(0, "DeleteFolder", PushText(name)), 1);
    EXPECT_EQ(Result(0), 0);
    EXPECT_EQ(game_.Read("file.txt"), "x");
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find("path refused"), std::string::npos) << log_[0];
  }
}

// The walk goes 256 folders deep and no further: a deeper tree is left whole.
TEST_F(FileOperationTest, DeleteFolderDepthCap) {
  const auto chain = [](int folders) {
    std::string path;
    for (int i = 0; i < folders; ++i) path += (i == 0 ? "" : "/") + std::string("d");
    return path;
  };
  for (const auto& [folders, result] : {std::pair{256, 1}, std::pair{257, 0}}) {
    SCOPED_TRACE(folders);
    game_.Write(chain(folders) + "/f.txt", "f");
    Run(Store(0, "DeleteFolder", PushText("d")), 1);
    EXPECT_EQ(Result(0), result);
    EXPECT_EQ(fs::exists(P(chain(folders) + "/f.txt")), result == 0);
    fs::remove_all(P("d"));
  }
}

// Links inside the tree go as links: what they point to, outside the game folder or
// inside it, stays whole.
TEST_F(FileOperationTest, DeleteFolderNeverFollowsLinks) {
  testsupport::TempFolder outside;
  outside.Write("secret/s.txt", "s");
  outside.Write("o.txt", "o");
  game_.Write("keep/k.txt", "k");
  game_.Write("tree/sub/f.txt", "f");
  fs::create_directory_symlink(outside.path() / "secret", P("tree/out"));
  fs::create_directory_symlink(outside.path() / "secret", P("tree/sub/out2"));
  fs::create_symlink(outside.path() / "o.txt", P("tree/o.txt"));
  fs::create_directory_symlink(P("keep"), P("tree/in"));
  fs::create_symlink("/nonexistent/zorna", P("tree/dangling"));
  Run(Store(0, "DeleteFolder", PushText("tree")), 1);
  EXPECT_EQ(Result(0), 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(P("tree"))));
  EXPECT_EQ(outside.Read("secret/s.txt"), "s");
  EXPECT_EQ(outside.Read("o.txt"), "o");
  EXPECT_EQ(game_.Read("keep/k.txt"), "k");
}

// DeleteFile and DeleteFolder remove the name asked for: a link goes as a link,
// wherever it leads (inside, out of the allowed folders, nowhere, in a loop), and
// what it points to stays whole. A link to a folder is a folder, one to anything
// else is not; a name inside a link leading out is refused.
TEST_F(FileOperationTest, DeletesRemoveLinksNeverTheirTargets) {
  testsupport::TempFolder outside;
  outside.Write("o.txt", "o");
  outside.Write("od/y.txt", "y");
  const char* const kLinks[] = {"link.txt", "outlink.txt", "dangling", "loop",
                                "dirlink",  "outdir",      "dirlink2"};
  const struct {
    const char* function;
    const char* name;
    int32_t result;
    const char* gone;  // the host entry removed
    bool logged;       // one "path refused" line
  } kCases[] = {
      {"DeleteFile", "link.txt", 1, "link.txt", false},
      {"DeleteFile", "LINK.TXT", 1, "link.txt", false},
      {"DeleteFile", "outlink.txt", 1, "outlink.txt", false},
      {"DeleteFile", "dangling", 1, "dangling", false},
      {"DeleteFile", "loop", 1, "loop", false},
      {"DeleteFile", "dirlink", 0, "", false},
      {"DeleteFile", "outdir", 0, "", false},
      {"DeleteFile", "outdir\\y.txt", 0, "", true},
      {"DeleteFolder", "dirlink", 1, "dirlink", false},
      {"DeleteFolder", "DIRLINK\\", 1, "dirlink", false},
      {"DeleteFolder", "outdir", 1, "outdir", false},
      {"DeleteFolder", "link.txt", 0, "", false},
      {"DeleteFolder", "dangling", 0, "", false},
      {"DeleteFolder", "loop", 0, "", false},
      {"DeleteFolder", "outdir\\sub", 0, "", true},
      // A tree holding a link to its own parent: only the tree goes.
      {"DeleteFolder", "dir\\tree", 1, "dir/tree", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.name);
    for (const char* link : kLinks) fs::remove(P(link));
    fs::remove_all(P("dir"));
    game_.Write("target.txt", "t");
    game_.Write("dir/x.txt", "x");
    Folder("dir/tree");
    fs::create_symlink("target.txt", P("link.txt"));
    fs::create_symlink(outside.path() / "o.txt", P("outlink.txt"));
    fs::create_symlink("missing", P("dangling"));
    fs::create_symlink("loop", P("loop"));
    fs::create_directory_symlink("dir", P("dirlink"));
    fs::create_directory_symlink(outside.path() / "od", P("outdir"));
    fs::create_directory_symlink("..", P("dir/tree/up"));
    Run(Store(0, c.function, PushText(c.name)), 1);
    EXPECT_EQ(Result(0), c.result);
    for (const char* entry : {"target.txt", "dir/x.txt", "dir/tree", "link.txt", "outlink.txt",
                              "dangling", "loop", "dirlink", "outdir"})
      EXPECT_EQ(fs::exists(fs::symlink_status(P(entry))), std::string(entry) != c.gone) << entry;
    EXPECT_EQ(game_.Read("target.txt"), "t");
    EXPECT_EQ(game_.Read("dir/x.txt"), "x");
    EXPECT_EQ(outside.Read("o.txt"), "o");
    EXPECT_EQ(outside.Read("od/y.txt"), "y");
    EXPECT_EQ(log_.size(), c.logged ? 1u : 0u);
  }
}

// CopyFile writes through a link only to a target inside the allowed folders; a
// destination link that leads out is refused and left as it is.
TEST_F(FileOperationTest, CopyFileThroughLinks) {
  testsupport::TempFolder outside;
  outside.Write("o.txt", "o");
  game_.Write("in.txt", "new");
  game_.Write("target.txt", "t");
  fs::create_symlink("target.txt", P("link.txt"));
  fs::create_symlink(outside.path() / "o.txt", P("outlink.txt"));
  Run(Store(0, "CopyFile", PushText("link.txt") + PushText("in.txt")) +
          Store(1, "CopyFile", PushText("outlink.txt") + PushText("in.txt")),
      2);
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_TRUE(fs::is_symlink(P("link.txt")));
  EXPECT_EQ(game_.Read("target.txt"), "new");
  EXPECT_TRUE(fs::is_symlink(P("outlink.txt")));
  EXPECT_EQ(outside.Read("o.txt"), "o");
  EXPECT_EQ(Leftovers(), 0u);
}

// Names only, sorted by their Shift-JIS bytes: upper case before lower case. Hidden
// files are left out, hidden folders are not. An empty or missing folder gives an
// empty list, also over a list filled before.
TEST_F(FileOperationTest, ListsAreSortedByteWise) {
  for (const char* name : {"lst/b", "lst/B", "lst/a", "lst/あ.txt", "lst/.hidden"})
    game_.Write(name, "x");
  for (const char* name : {"lst/sub2", "lst/Sub", "lst/.hf", "empty"}) Folder(name);
  const struct {
    const char* function;
    const char* folder;
    Texts names;
  } kCases[] = {
      {"GetFileList", "lst", {"B", "a", "b", Sjis("あ.txt")}},
      {"GetFileList", "LST", {"B", "a", "b", Sjis("あ.txt")}},
      {"GetFolderList", "lst", {".hf", "Sub", "sub2"}},
      {"GetFileList", "lst\\Sub", {}},
      {"GetFolderList", "empty", {}},
      {"GetFileList", "missing", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.function) + " " + c.folder);
    // A first call fills the list, so that the second one must empty it.
    Run(Store(0, "GetFileList", PushText("lst") + ListRef()) +
            Store(1, c.function, PushText(c.folder) + ListRef()),
        2);
    EXPECT_EQ(Result(0), 1);
    EXPECT_EQ(Result(1), 1);
    EXPECT_EQ(List(), c.names);
  }
}

// The file's times in local time, seconds and above; a folder or a missing file
// gives false with all seven values 0.
TEST_F(FileOperationTest, FileTimes) {
  game_.Write("t.txt", "time");
  Folder("dir");
  // 2021-03-14 and 1999-12-31 in UTC; the expectations are local time.
  const timespec set[2] = {{1615734566, 0}, {946684799, 500000000}};  // access, write
  ASSERT_EQ(::utimensat(AT_FDCWD, P("t.txt").c_str(), set, 0), 0);
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, P("t.txt").c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
  // Without a birth time the creation time is the earlier of write and change.
  const time_t creation = (sx.stx_mask & STATX_BTIME) != 0
                              ? sx.stx_btime.tv_sec
                              : std::min(sx.stx_mtime.tv_sec, sx.stx_ctime.tv_sec);
  const time_t expected[] = {creation, set[0].tv_sec, set[1].tv_sec};
  for (size_t f = 0; f < std::size(kTimeFunctions); ++f) {
    SCOPED_TRACE(kTimeFunctions[f]);
    Run(MarkTimes() + Store(0, kTimeFunctions[f], PushText("T.TXT") + TimeRefs()), 1);
    EXPECT_EQ(Result(0), 1);
    std::tm local{};
    ASSERT_NE(localtime_r(&expected[f], &local), nullptr);
    EXPECT_EQ(Times(),
              (std::vector<int32_t>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                    local.tm_wday, local.tm_hour, local.tm_min, local.tm_sec}));
    for (const char* name : {"dir", "missing.txt", "t.txt\\"}) {
      SCOPED_TRACE(name);
      Run(MarkTimes() + Store(0, kTimeFunctions[f], PushText(name) + TimeRefs()), 1);
      EXPECT_EQ(Result(0), 0);
      EXPECT_EQ(Times(), std::vector<int32_t>(7, 0));
    }
  }
}

// ExistFile, ExistFolder and GetFileSize on one name each: a final "\" is never
// found; a wildcard finds its first match, which cannot be opened by that name.
TEST_F(FileOperationTest, ExistAndSize) {
  game_.Write("dir/f.txt", "12345");
  game_.Write("dir/g.txt", "");
  const struct {
    const char* name;
    int32_t file, folder, sizeResult, size;
  } kCases[] = {
      {"dir", 0, 1, 0, 0},        {"dir\\", 0, 0, 0, 0},        {"DIR", 0, 1, 0, 0},
      {"dir\\f.txt", 1, 0, 1, 5}, {"Dir\\F.TXT", 1, 0, 1, 5},   {"dir\\f.txt\\", 0, 0, 0, 0},
      {"dir\\g.txt", 1, 0, 1, 0}, {"dir\\missing", 0, 0, 0, 0}, {"dir\\*.txt", 1, 0, 1, 0},
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Run(Ref("t0") + "  PUSH -1\n  ASSIGN\n  POP\n" + Store(0, "ExistFile", PushText(c.name)) +
            Store(1, "ExistFolder", PushText(c.name)) +
            Store(2, "GetFileSize", PushText(c.name) + Ref("t0")),
        3);
    EXPECT_EQ(Result(0), c.file);
    EXPECT_EQ(Result(1), c.folder);
    EXPECT_EQ(Result(2), c.sizeResult);
    EXPECT_EQ(GlobalInt("t0"), c.size);
  }
}

// With its missing parents, with or without a final "\"; an existing folder is
// fine, a file in the way is not.
TEST_F(FileOperationTest, CreateFolder) {
  game_.Write("f.txt", "x");
  Folder("old");
  const struct {
    const char* name;
    int32_t result;
    const char* made;  // host path that is a folder afterwards, or null
  } kCases[] = {
      {"new\\", 1, "new"},     {"old", 1, "old"},     {"OLD\\", 1, "old"},
      {"a\\b\\c", 1, "a/b/c"}, {"f.txt", 0, nullptr}, {"f.txt\\sub", 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Run(Store(0, "CreateFolder", PushText(c.name)), 1);
    EXPECT_EQ(Result(0), c.result);
    if (c.made != nullptr) {
      EXPECT_TRUE(fs::is_directory(P(c.made)));
    }
  }
  EXPECT_EQ(game_.Read("f.txt"), "x");
  EXPECT_FALSE(fs::exists(P("OLD")));
}

// Every function refuses names that lead out of the allowed folders: an absolute
// name elsewhere, "..", a drive letter, a link inside the game folder that points
// out. False, zeros in the references, one log line, nothing touched outside.
TEST_F(FileOperationTest, PathsOutsideTheAllowedFoldersAreRefused) {
  testsupport::TempFolder outside;
  outside.Write("secret.txt", "s");
  outside.Write("sub/x.txt", "x");
  game_.Write("in.txt", "in");
  fs::create_directory_symlink(outside.path(), P("away"));
  const std::string bases[] = {platform::PathResolver::ToEngineForm(outside.path().string()),
                               "..\\" + outside.path().filename().string(), "C:", "away"};
  const char* const kFileCalls[] = {"ExistFile",
                                    "DeleteFile",
                                    "CopyFile",
                                    "CopyFileFrom",
                                    "GetFileCreationTime",
                                    "GetFileLastAccessTime",
                                    "GetFileLastWriteTime",
                                    "GetFileSize"};
  const char* const kFolderCalls[] = {"ExistFolder", "CreateFolder", "DeleteFolder", "GetFileList",
                                      "GetFolderList"};
  for (const std::string& base : bases) {
    std::vector<std::pair<std::string, std::string>> calls;
    for (const char* f : kFileCalls) calls.emplace_back(f, base + "\\secret.txt");
    for (const char* f : kFolderCalls) calls.emplace_back(f, base + "\\sub");
    calls.emplace_back("CreateFolder", base + "\\sub\\new\\");
    for (const auto& [function, name] : calls) {
      SCOPED_TRACE(function + " " + name);
      Run(MarkTimes() + CallOn(0, function, name), 1);
      EXPECT_EQ(Result(0), 0);
      ASSERT_EQ(log_.size(), 1u);
      EXPECT_NE(log_[0].find("path refused"), std::string::npos) << log_[0];
      // The time functions zero all seven references, GetFileSize its one.
      std::vector<int32_t> refs(7, -1);
      if (function.find("Time") != std::string::npos) refs.assign(7, 0);
      if (function == "GetFileSize") refs[0] = 0;
      EXPECT_EQ(Times(), refs);
    }
  }
  EXPECT_EQ(outside.Read("secret.txt"), "s");
  EXPECT_EQ(outside.Read("sub/x.txt"), "x");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), {}), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path() / "sub"), {}), 1);
  EXPECT_EQ(game_.Read("in.txt"), "in");
  EXPECT_FALSE(fs::exists(P("got.txt")));
}

}  // namespace
}  // namespace vmtest
