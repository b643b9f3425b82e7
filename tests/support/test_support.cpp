#include "tests/support/test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/backend.h"
#include "platform/files/path_resolver.h"

namespace testsupport {

TempFolder::TempFolder() : tools::TempFolder("test") {
  // The reason is on stderr already.
  if (!ok()) throw std::runtime_error("no temporary folder for the test");
  // mkdtemp keeps it to its owner; a program a test runs as another account (to be
  // refused a file) still reaches the transcript beside it, as in a folder made with
  // the usual mode.
  ::chmod(path().c_str(), 0755);
}

std::filesystem::path TempFolder::Write(const std::string& relative, std::string_view bytes) const {
  auto p = path() / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string TempFolder::Read(const std::string& relative) const {
  std::ifstream in(path() / relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = ::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_, old_.c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

void GameFolderTest::SetUp() {
  platform::SelectHeadless(true);
  platform::Paths().Reset();
  platform::Paths().SetBaseFolder(game_.path().string());
  platform::ClearScriptedAnswers();
  platform::TakeTranscript();
}

void GameFolderTest::TearDown() {
  platform::Paths().Reset();
  platform::ClearScriptedAnswers();
}

std::vector<std::string> GameFolderTest::TakeMessages() {
  std::vector<std::string> texts;
  for (auto& e : platform::TakeTranscript()) texts.push_back(e.text);
  return texts;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace testsupport
