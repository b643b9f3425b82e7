#include "platform/files/host_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
 protected:
  std::string P(const std::string& relative) const { return (dir_.path() / relative).string(); }
  // Every name in the folder (temporary files must not be left behind).
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    EXPECT_TRUE(platform::ListHostFolder(dir_.path().string(), names));
    return names;
  }
  testsupport::TempFolder dir_;
};

// Without the flushes to the disk too: only what a crash keeps differs.
TEST_F(HostFilesTest, AtomicWriteCreatesAndReplaces) {
  for (const platform::Durability durability :
       {platform::Durability::kSynced, platform::Durability::kUnsynced}) {
    SCOPED_TRACE(durability == platform::Durability::kSynced ? "synced" : "unsynced");
    ASSERT_TRUE(platform::WriteHostFileAtomic(P("a.sav"), "first", 5, durability));
    EXPECT_EQ(dir_.Read("a.sav"), "first");
    ASSERT_TRUE(platform::WriteHostFileAtomic(P("a.sav"), "second!", 7, durability));
    EXPECT_EQ(dir_.Read("a.sav"), "second!");
    EXPECT_EQ(Names(), std::vector<std::string>{"a.sav"});
    struct stat st {};
    ASSERT_EQ(::stat(P("a.sav").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u);  // not the 0600 of a temporary file
    fs::remove(P("a.sav"));
  }
}

// A writer killed during a save leaves its temporary file; the next write into the
// folder removes it, and nothing else.
TEST_F(HostFilesTest, AWriteRemovesOnlyStaleTemporaryFiles) {
  // A pid that is surely gone: a child that has ended and been reaped.
  const pid_t child = ::fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getpid());
  enum Kind { kFile, kLink, kFolder };
  struct Case {
    std::string name;
    bool old;  // last written two minutes ago, else now
    Kind kind;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"a.sav.tmp-" + dead + "-Ab12Cd", true, kFile, true},
      {"other.sav.tmp-" + dead + "-zzzzzz", true, kFile, true},
      {"a.sav.tmp-Q1w2E3", true, kFile, true},                 // the form without a pid
      {"a.sav.tmp-" + dead + "-Ab12Ce", false, kFile, false},  // too fresh
      {"a.sav.tmp-Q1w2E4", false, kFile, false},
      {"a.sav.tmp-" + live + "-Ab12Cd", true, kFile, false},  // a live writer
      {"b.sav.tmp-" + dead + "-Ab12Cd", true, kLink, false},
      {"c.sav.tmp-" + dead + "-Ab12Cd", true, kFolder, false},
      {"a.sav.tmp-" + dead + "-Ab12C", true, kFile, false},  // not the pattern
      {"a.sav.tmp-" + dead + "-Ab12Cd.bak", true, kFile, false},
      {"a.sav.tmp-0" + dead + "-Ab12Cd", true, kFile, false},
      {"a.sav.tmp--Ab12Cd", true, kFile, false},
      {".tmp-Ab12Cd", true, kFile, false},
      {"a.sav.tmp-Ab_2Cd", true, kFile, false},
  };
  dir_.Write("target", "kept");
  for (const Case& c : cases) {
    const fs::path path = dir_.path() / c.name;
    if (c.kind == kFile) dir_.Write(c.name, "partial");
    if (c.kind == kLink) fs::create_symlink(dir_.path() / "target", path);
    if (c.kind == kFolder) fs::create_directory(path);
    if (c.old) {
      // The entry itself, not what a link leads to.
      const timespec twoMinutesAgo{::time(nullptr) - 120, 0};
      const timespec times[2] = {twoMinutesAgo, twoMinutesAgo};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
  }
  ASSERT_TRUE(platform::WriteHostFileAtomic(P("new.sav"), "x", 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!fs::exists(fs::symlink_status(dir_.path() / c.name)), c.removed);
  }
  EXPECT_EQ(dir_.Read("target"), "kept");
}

TEST_F(HostFilesTest, WriteGoesToTheTargetOnlyAtClose) {
  dir_.Write("a.sav", "old");
  platform::HostFile f;
  ASSERT_TRUE(f.CreateAtomic(P("a.sav")));
  EXPECT_TRUE(f.Writing());
  ASSERT_TRUE(f.Write("new contents", 12));
  EXPECT_EQ(dir_.Read("a.sav"), "old");
  EXPECT_EQ(Names().size(), 2u);  // the target and the temporary file
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(dir_.Read("a.sav"), "new contents");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.sav"});
}

// A host path that is a symbolic link is replaced as a name: the new file takes
// the link's place and whatever it pointed to stays as it was.
TEST_F(HostFilesTest, AWriteReplacesALinkNotItsTarget) {
  testsupport::TempFolder away;
  away.Write("o.sav", "outside");
  dir_.Write("target.sav", "target");
  fs::create_symlink("target.sav", P("in.sav"));
  fs::create_symlink(away.path() / "o.sav", P("out.sav"));
  fs::create_symlink("missing", P("dangling.sav"));
  fs::create_symlink("loop.sav", P("loop.sav"));
  for (const char* name : {"in.sav", "out.sav", "dangling.sav", "loop.sav"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(platform::WriteHostFileAtomic(P(name), "new", 3));
    EXPECT_FALSE(fs::is_symlink(P(name)));
    EXPECT_EQ(dir_.Read(name), "new");
  }
  EXPECT_EQ(dir_.Read("target.sav"), "target");
  EXPECT_EQ(away.Read("o.sav"), "outside");
  EXPECT_FALSE(fs::exists(P("missing")));
}

TEST_F(HostFilesTest, AbandonKeepsTheOldFile) {
  const std::string old("\x00\x01old\xFF", 6);
  dir_.Write("a.sav", old);
  {
    platform::HostFile f;
    ASSERT_TRUE(f.CreateAtomic(P("a.sav")));
    ASSERT_TRUE(f.Write("garbage", 7));
    f.Abandon();
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_EQ(dir_.Read("a.sav"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.sav"});
}

TEST_F(HostFilesTest, DestructorCommitsAnUnfailedWrite) {
  {
    platform::HostFile f;
    ASSERT_TRUE(f.CreateAtomic(P("b.sav")));
    ASSERT_TRUE(f.Write("kept", 4));
  }
  EXPECT_EQ(dir_.Read("b.sav"), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"b.sav"});
}

TEST_F(HostFilesTest, FailedWriteKeepsTheOldFile) {
  const std::string old = "the old save, byte for byte";
  dir_.Write("a.sav", old);
  // A file-size limit makes the write itself fail (EFBIG), like a full disk.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  bool wrote, closed;
  {
    platform::HostFile f;
    ASSERT_TRUE(f.CreateAtomic(P("a.sav")));
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string big(4096, 'x');
    wrote = f.Write(big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(f.Write("y", 1));  // stays failed
    closed = f.Close();
  }
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(closed);
  EXPECT_EQ(dir_.Read("a.sav"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.sav"});
}

TEST_F(HostFilesTest, CreateInAMissingOrReadOnlyFolderFails) {
  EXPECT_FALSE(platform::WriteHostFileAtomic(P("missing/a.sav"), "x", 1));
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  dir_.Write("ro/a.sav", "old");
  ASSERT_EQ(::chmod(P("ro").c_str(), 0555), 0);
  EXPECT_FALSE(platform::WriteHostFileAtomic(P("ro/a.sav"), "new", 3));
  ::chmod(P("ro").c_str(), 0755);
  EXPECT_EQ(dir_.Read("ro/a.sav"), "old");
}

TEST_F(HostFilesTest, ReadsEmptyFiles) {
  dir_.Write("empty", "");
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_TRUE(platform::ReadHostFile(P("empty"), bytes));
  EXPECT_TRUE(bytes.empty());
  platform::HostFile f;
  ASSERT_TRUE(f.OpenRead(P("empty")));
  EXPECT_EQ(f.Size(), 0u);
  EXPECT_TRUE(f.Read(nullptr, 0));
  char c;
  EXPECT_FALSE(f.Read(&c, 1));
  EXPECT_FALSE(f.Seek(0));
}

// A whole read goes a piece at a time, asking its stop between pieces: the pieces make
// the file byte for byte at every size about a piece's edges, and a stop that answers
// true at any ask gives the read up with nothing kept.
TEST_F(HostFilesTest, AWholeReadAsksBeforeEachPiece) {
  constexpr size_t kPiece = platform::kReadPiece;
  for (const size_t size : {size_t{1}, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 17}) {
    SCOPED_TRACE(size);
    std::string text(size, '\0');
    for (size_t at = 0; at < size; ++at) text[at] = static_cast<char>(at * 131 / 7);
    dir_.Write("f", text);
    const int pieces = static_cast<int>((size + kPiece - 1) / kPiece);
    int asks = 0;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadHostFile(P("f"), bytes, [&asks] { return ++asks < 0; }));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    EXPECT_EQ(asks, pieces - 1);
    for (int goOn = 0; goOn < pieces - 1; ++goOn) {
      asks = 0;
      bytes.assign(5, 1);
      EXPECT_FALSE(platform::ReadHostFile(P("f"), bytes, [&] { return ++asks > goOn; }));
      EXPECT_TRUE(bytes.empty());
      EXPECT_EQ(asks, goOn + 1);
    }
  }
  // An empty file or one of a piece has no two pieces to ask between.
  dir_.Write("empty", "");
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadHostFile(P("empty"), bytes, [] { return true; }));
  dir_.Write("one", std::string(kPiece, 'o'));
  EXPECT_TRUE(platform::ReadHostFile(P("one"), bytes, [] { return true; }));
  EXPECT_EQ(bytes.size(), kPiece);
}

TEST_F(HostFilesTest, SeekAndRead) {
  dir_.Write("f", "0123456789");
  platform::HostFile f;
  ASSERT_TRUE(f.OpenRead(P("f")));
  EXPECT_FALSE(f.Writing());
  EXPECT_EQ(f.Size(), 10u);
  EXPECT_FALSE(f.Seek(10));  // the size itself is past the end
  EXPECT_FALSE(f.Seek(~0ull));
  ASSERT_TRUE(f.Seek(9));
  char buf[4] = {};
  EXPECT_TRUE(f.Read(buf, 1));
  EXPECT_EQ(buf[0], '9');
  ASSERT_TRUE(f.Seek(2));
  EXPECT_TRUE(f.Read(buf, 4));
  EXPECT_EQ(std::string(buf, 4), "2345");
  EXPECT_FALSE(f.Read(buf, 5));  // only 4 bytes left
  EXPECT_FALSE(f.Write("x", 1));
  EXPECT_TRUE(f.Close());
}

TEST_F(HostFilesTest, OpenReadRefusesFoldersAndHugeFiles) {
  platform::HostFile f;
  EXPECT_FALSE(f.OpenRead(dir_.path().string()));
  EXPECT_FALSE(f.OpenRead(P("missing")));
  // Sparse files: 4 GiB - 1 is accepted, 4 GiB is refused.
  const std::pair<uint64_t, bool> sizes[] = {{0xFFFFFFFFull, true}, {0x100000000ull, false}};
  for (const auto& [size, accepted] : sizes) {
    int fd = ::open(P("big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      ::close(fd);
      GTEST_SKIP() << "no sparse files here";
    }
    ::close(fd);
    platform::HostFile g;
    EXPECT_EQ(g.OpenRead(P("big")), accepted) << size;
    if (accepted) {
      EXPECT_EQ(g.Size(), size);
    }
  }
}

TEST_F(HostFilesTest, FolderOperations) {
  EXPECT_TRUE(platform::MakeHostFolder(P("sub")));
  EXPECT_TRUE(platform::MakeHostFolder(P("sub")));   // already there
  EXPECT_FALSE(platform::MakeHostFolder(P("x/y")));  // one level only
  dir_.Write("sub/.dot", "12");
  dir_.Write("file", "1");
  EXPECT_FALSE(platform::MakeHostFolder(P("file")));
  // What stood in the way, when asked.
  std::string why;
  EXPECT_FALSE(platform::MakeHostFolder(P("file"), &why));
  EXPECT_EQ(why, "something that is not a folder has its name");
  EXPECT_FALSE(platform::MakeHostFolder(P("x/y"), &why));
  EXPECT_EQ(why, std::strerror(ENOENT));
  EXPECT_FALSE(platform::MakeHostFolder(P(std::string(256, 'n')), &why));
  EXPECT_EQ(why, std::strerror(ENAMETOOLONG));

  platform::HostEntryInfo info;
  ASSERT_TRUE(platform::StatHost(P("sub/.dot"), info));
  EXPECT_EQ(info.kind, platform::EntryKind::File);
  EXPECT_TRUE(info.hidden);
  EXPECT_FALSE(info.symlink);
  EXPECT_EQ(info.size, 2u);
  ASSERT_TRUE(platform::StatHost(P("sub"), info));
  EXPECT_EQ(info.kind, platform::EntryKind::Folder);
  fs::create_symlink(P("file"), P("link"));
  ASSERT_TRUE(platform::StatHost(P("link"), info));
  EXPECT_EQ(info.kind, platform::EntryKind::File);
  EXPECT_TRUE(info.symlink);
  EXPECT_FALSE(platform::StatHost(P("missing"), info));

  std::string canonical;
  ASSERT_TRUE(platform::CanonicalHostPath(P("link"), canonical));
  EXPECT_EQ(canonical, fs::canonical(P("file")).string());
  EXPECT_FALSE(platform::CanonicalHostPath(P("missing"), canonical));

  EXPECT_FALSE(platform::RemoveHostFolder(P("sub")));  // not empty
  EXPECT_FALSE(platform::RemoveHostFile(P("sub")));
  EXPECT_TRUE(platform::RemoveHostFile(P("sub/.dot")));
  EXPECT_TRUE(platform::RemoveHostFolder(P("sub")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"file", "link"}));
}

// The start-up messages tell a missing entry from one that cannot be reached: a
// file on the way is not "missing" (the path's folder part is not a folder). Only a
// regular file opens as a file: a folder, a device or a FIFO is none (and a FIFO's
// open never waits for a writer; this one has a reader and a writer, so that a
// blocking open would come back too, and answer that it opened).
TEST_F(HostFilesTest, FailuresSayWhy) {
  using platform::HostFailure;
  dir_.Write("file", "x");
  std::filesystem::create_directory(P("folder"));
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  const int reader = ::open(P("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int writer = ::open(P("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  struct Case {
    std::string path;
    HostFailure stat, enter, open;
  } cases[] = {
      {P("file"), HostFailure::kNone, HostFailure::kOther, HostFailure::kNone},
      {P("missing"), HostFailure::kMissing, HostFailure::kMissing, HostFailure::kMissing},
      {P("file/below"), HostFailure::kOther, HostFailure::kOther, HostFailure::kOther},
      {"", HostFailure::kMissing, HostFailure::kMissing, HostFailure::kMissing},
      {P("folder"), HostFailure::kNone, HostFailure::kNone, HostFailure::kOther},
      {"/dev/null", HostFailure::kNone, HostFailure::kOther, HostFailure::kOther},
      {P("fifo"), HostFailure::kNone, HostFailure::kOther, HostFailure::kOther},
  };
  const std::string before = platform::HostCurrentFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::HostEntryInfo info;
    HostFailure failure = HostFailure::kDenied;
    EXPECT_EQ(platform::StatHost(c.path, info, &failure), c.stat == HostFailure::kNone);
    EXPECT_EQ(failure, c.stat);
    failure = HostFailure::kDenied;
    const bool entered = platform::SetHostCurrentFolder(c.path, &failure);
    EXPECT_EQ(entered, c.enter == HostFailure::kNone);
    EXPECT_EQ(failure, c.enter);
    if (entered) {
      ASSERT_TRUE(platform::SetHostCurrentFolder(before));
    }
    failure = HostFailure::kDenied;
    EXPECT_EQ(platform::CanOpenHostFile(c.path, &failure), c.open == HostFailure::kNone);
    EXPECT_EQ(failure, c.open);
  }
  EXPECT_EQ(platform::HostCurrentFolder(), before);
  ::close(writer);
  ::close(reader);
}

TEST(HostFolders, WellKnownFolders) {
  EXPECT_FALSE(platform::HostCurrentFolder().empty());
  std::string exe = platform::HostExecutablePath();
  EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;
  EXPECT_EQ(platform::HostHomeFolder()[0], '/');

  std::string home = platform::HostHomeFolder();
  {
    // Put back for the tests after this one, which never write to the user's folders.
    testsupport::ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    testsupport::ScopedEnv documents("XDG_DOCUMENTS_DIR", "/xdg/docs");
    EXPECT_EQ(platform::HostDataFolder(), "/xdg/data");
    EXPECT_EQ(platform::HostDocumentsFolder(), "/xdg/docs");
  }
  {
    testsupport::ScopedEnv data("XDG_DATA_HOME", nullptr);
    testsupport::ScopedEnv documents("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(platform::HostDataFolder(), (home == "/" ? "" : home) + "/.local/share");
    EXPECT_EQ(platform::HostDocumentsFolder(), (home == "/" ? "" : home) + "/Documents");
  }
  EXPECT_FALSE(platform::HostTempFolder().empty());
}

// TMPDIR names the temporary folder only when it is one: a TMPDIR not made yet, a
// file, or a relative name leaves the system's.
TEST(HostFolders, TheTemporaryFolderIsOneThatExists) {
  testsupport::TempFolder dir;
  dir.Write("file", "x");
  const std::string folder = dir.path().string();
  const struct {
    const char* what;
    std::string tmpdir;
    std::string temp;
  } cases[] = {
      {"a folder", folder, folder},
      {"unset", "", "/tmp"},
      {"not made yet", folder + "/not/made", "/tmp"},
      {"a file", folder + "/file", "/tmp"},
      {"relative", "relative", "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedEnv tmpdir("TMPDIR", c.tmpdir.empty() ? nullptr : c.tmpdir.c_str());
    EXPECT_EQ(platform::HostTempFolder(), c.temp);
  }
}

// Every missing folder of a path is made, outermost first; a file on the way, a
// relative path or a folder that cannot be written in stop it with the reason.
TEST(HostFolders, MakesEveryFolderOfAPath) {
  testsupport::TempFolder dir;
  const std::string root = dir.path().string();
  dir.Write("file", "x");
  EXPECT_TRUE(platform::MakeHostFolders(root + "/a/b/c"));
  EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
  EXPECT_TRUE(platform::MakeHostFolders(root + "/a/b/c"));  // made already
  EXPECT_TRUE(platform::MakeHostFolders(root + "/d/e/"));
  EXPECT_TRUE(fs::is_directory(root + "/d/e"));
  std::string why;
  EXPECT_FALSE(platform::MakeHostFolders(root + "/file/f", &why));
  EXPECT_FALSE(why.empty());
  why.clear();
  EXPECT_FALSE(platform::MakeHostFolders("relative/g", &why));
  EXPECT_FALSE(why.empty());
  if (::geteuid() != 0) {
    fs::create_directory(root + "/closed");
    fs::permissions(root + "/closed", fs::perms::owner_read | fs::perms::owner_exec);
    why.clear();
    EXPECT_FALSE(platform::MakeHostFolders(root + "/closed/h/i", &why));
    EXPECT_FALSE(why.empty());
    fs::permissions(root + "/closed", fs::perms::owner_all);
  }
}

TEST(HostFolders, ChangesTheCurrentFolder) {
  testsupport::TempFolder dir;
  std::string before = platform::HostCurrentFolder();
  ASSERT_TRUE(platform::SetHostCurrentFolder(dir.path().string()));
  EXPECT_EQ(platform::HostCurrentFolder(), fs::canonical(dir.path()).string());
  ASSERT_TRUE(platform::SetHostCurrentFolder(before));
  EXPECT_FALSE(platform::SetHostCurrentFolder((dir.path() / "missing").string()));
}

}  // namespace
