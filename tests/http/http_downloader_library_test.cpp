// The "HTTPDownloader" library called through CALLHLL on the real VM, against a local
// server (plain and TLS) that records what it was asked.
#include "libs/http_downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/binding.h"
#include "libs/builtin_libraries.h"
#include "platform/debug_output.h"
#include "tests/http/test_server.h"
#include "tests/support/waiting.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/library_functions.h"

namespace {

using httpdownloader::g_httpDownloader;
using httptest::Request;
using httptest::TestServer;
using Texts = std::vector<std::string>;

constexpr char kHttpDownloaderLibraryDeclarations[] = R"(
.global string gs
.library HTTPDownloader
.libfunc Get bool (string)
.libfunc Post bool (string, string)
.libfunc IsRun bool ()
.libfunc Stop void ()
.libfunc GetReadSize int ()
.libfunc ReadString bool (ref string)
.libfunc UTF8ToSJIS bool (ref string)
.libfunc SJISToUTF8 bool (ref string)
.libfunc EncodeString bool (ref string)
.libfunc DecodeString bool (ref string)
)";

constexpr char kRefString[] = "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  REF\n";

// Waits for a condition with a generous bound; false when it never came.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class HTTPDownloaderTest : public vmtest::InstructionTest {
 protected:
  void SetUp() override {
    InstructionTest::SetUp();
    // A proxy of the machine's must not stand between the tests and their server.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    platform::SetDebugOutputObserver([this](std::string_view line) { log_.emplace_back(line); });
    ASSERT_TRUE(httpdownloader::CreateHTTPDownloader());
    ASSERT_TRUE(libs::RegisterBuiltinLibrary("HTTPDownloader",
                                             httpdownloader::HTTPDownloaderFunctionNames(),
                                             &httpdownloader::DispatchHTTPDownloader));
    trusted_ = httptest::MakeCertificate(game_.path(), "trusted");
    g_httpDownloader->SetTrustedCertificates(trusted_.certificateFile.string());
  }
  void TearDown() override {
    httpdownloader::DestroyHTTPDownloader();
    platform::SetDebugOutputObserver(nullptr);
    InstructionTest::TearDown();
  }

  // Runs `body` to its exit with the library bound; no message box is shown.
  void Run(const std::string& body, int results) {
    RunWithLibrary(kHttpDownloaderLibraryDeclarations, body, results, &binder_);
  }
  // r<k> = HTTPDownloader.function(arguments)
  static std::string Store(int k, const std::string& function, const std::string& args = "") {
    return ResultSlot(k) + args + "  CALLHLL HTTPDownloader " + function + "\n  ASSIGN\n  POP\n";
  }
  // The call with its result dropped (Stop has none).
  static std::string Call(const std::string& function, const std::string& args = "") {
    return args + "  CALLHLL HTTPDownloader " + function + "\n" +
           (function == "Stop" ? "" : "  POP\n");
  }
  // A quoted text for the assembler: every byte outside printable ASCII escaped.
  static std::string Str(const std::string& text) {
    std::string quoted;
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (c == '\\' || c == '"' || b < 0x20 || b >= 0x7F) {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", b);
        quoted += escape;
      } else {
        quoted += c;
      }
    }
    return "  S_PUSH \"" + quoted + "\"\n";
  }
  static std::string SetText(const std::string& text) {
    return std::string(kRefString) + Str(text) + "  S_ASSIGN\n  S_POP\n";
  }
  // r<k> = (gs == text)
  static std::string TextIs(int k, const std::string& text) {
    return ResultSlot(k) + "  PUSH_GLOBALPAGE\n  PUSH global:gs\n  S_REF\n" + Str(text) +
           "  S_EQ\n  ASSIGN\n  POP\n";
  }
  static std::string Url(const char* scheme, int port, const std::string& rest) {
    return std::string(scheme) + "127.0.0.1:" + std::to_string(port) + rest;
  }
  // Waits until the worker has ended; the wait finishes the request as the script's
  // IsRun would.
  void WaitForTheEnd() {
    ASSERT_TRUE(Eventually([] { return !g_httpDownloader->IsRun(); })) << "the request never ended";
  }

  httptest::Certificate trusted_;
  TestServer server_;
  libs::CLibraryBinder binder_;
  Texts log_;
};

TEST_F(HTTPDownloaderTest, FunctionsInDispatcherOrderAndStopWithoutARequest) {
  const libs::BuiltinLibrary* library = vmtest::ExpectLibraryFunctions(
      "HTTPDownloader", {"Get", "Post", "IsRun", "Stop", "GetReadSize", "ReadString", "UTF8ToSJIS",
                         "SJISToUTF8", "EncodeString", "DecodeString"});
  ASSERT_NE(library, nullptr);
  trov3vm::HLLArgumentBlock block;
  uintptr_t result = 77;
  EXPECT_TRUE(library->dispatcher(3, &block, &result));  // Stop stores nothing
  EXPECT_EQ(result, 77u);

  // Nothing was ever asked: nothing runs and nothing was received.
  Run(Call("Stop") + Store(0, "IsRun") + Store(1, "GetReadSize") + SetText("mark") +
          Store(2, "ReadString", kRefString) + TextIs(3, ""),
      4);
  const int32_t expected[] = {0, 0, 1, 1};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(log_, Texts{});
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(HTTPDownloaderTest, RequestsReachTheServerAsTheScriptNamedThem) {
  TestServer secure(&trusted_);
  struct Case {
    const char* name;
    bool tls;
    std::string call;  // the script's call, given the server's port
    std::string method, target, body, response;
    int32_t readSize;
    std::string text;
  };
  const int plain = server_.port(), tls = secure.port();
  const std::string post = Str(Url("http://", plain, "/post")) + Str("name=AB&x=%41+1");
  const Case cases[] = {
      {"GET with a query", false, Str(Url("http://", plain, "/dir/page.cgi?a=1&b=two&c=%41%E3")),
       "GET", "/dir/page.cgi?a=1&b=two&c=%41%E3", "", "hello", 5, "hello"},
      {"no scheme, no object name", false, Str(Url("", plain, "")), "GET", "/", "", "", 0, ""},
      {"POST with the form type", false, post, "POST", "/post", "name=AB&x=%41+1",
       std::string("ok\0tail", 7), 7, "ok"},
      {"bytes that would change the request are escaped", false,
       Str(Url("http://", plain, "/a b\x82\xA0?x=\r\nX-Injected: 1#part")), "GET",
       "/a%20b%82%A0?x=%0D%0AX-Injected:%201%23part", "", "escaped", 7, "escaped"},
      {"https through TLS", true, Str(Url("https://", tls, "/secure?k=v")), "GET", "/secure?k=v",
       "", "secret", 6, "secret"},
  };
  size_t served[2] = {0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer& server = c.tls ? secure : server_;
    server.Respond(c.response);
    Run(Store(0, c.method == "POST" ? "Post" : "Get", c.call), 1);
    EXPECT_EQ(Result(0), 1);
    WaitForTheEnd();
    Run(Store(0, "IsRun") + Store(1, "GetReadSize") + SetText("mark") +
            Store(2, "ReadString", kRefString) + TextIs(3, c.text),
        4);
    const int32_t expected[] = {0, c.readSize, 1, 1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
    EXPECT_EQ(log_, Texts{});

    const std::vector<Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), ++served[c.tls]);
    const Request& request = requests.back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.Header("User-Agent"), "Downloader");
    EXPECT_EQ(request.Header("Referer"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(request.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(request.Header("Content-Type"),
              c.method == "POST" ? "application/x-www-form-urlencoded" : "(none)");
    EXPECT_EQ(request.Header("Content-Length"),
              c.method == "POST" ? std::to_string(c.body.size()) : "(none)");
    EXPECT_EQ(request.Header("X-Injected"), "(none)");
  }
}

TEST_F(HTTPDownloaderTest, StopEndsARequestWhileTheServerStalls) {
  const std::string get = Store(0, "Get", Str(Url("http://", server_.port(), "/slow")));
  server_.StallAfter("part");
  Run(get, 1);
  ASSERT_TRUE(server_.WaitStalled());
  ASSERT_TRUE(Eventually([] { return g_httpDownloader->GetReadSize() == 4; }));
  // Running: ReadString leaves its argument; Stop returns and the bytes stay.
  Run(Store(0, "IsRun") + Store(1, "GetReadSize") + SetText("mark") +
          Store(2, "ReadString", kRefString) + TextIs(3, "mark") + Call("Stop") +
          Store(4, "IsRun") + Store(5, "ReadString", kRefString) + TextIs(6, "part") +
          Store(7, "GetReadSize"),
      8);
  const int32_t expected[] = {1, 4, 0, 1, 0, 1, 1, 4};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
  EXPECT_EQ(log_, Texts{"HTTPDownloader error\nEventStop\n\n"});
  server_.Release();

  // Destroying the component stops a stalled request too.
  log_.clear();
  server_.StallAfter("more");
  Run(get, 1);
  ASSERT_TRUE(server_.WaitStalled());
  httpdownloader::DestroyHTTPDownloader();
  EXPECT_EQ(log_, Texts{"HTTPDownloader error\nEventStop\n\n"});
  server_.Release();
}

TEST_F(HTTPDownloaderTest, FailuresLogOneLineAndKeepThePreviousResponse) {
  TestServer secure(&trusted_);
  const httptest::Certificate other = httptest::MakeCertificate(game_.path(), "other");
  TestServer untrusted(&other);
  const int closed = httptest::ClosedPort(), plain = server_.port();
  secure.Respond("", "302 Found", "Location: " + Url("http://", plain, "/downgraded") + "\r\n");

  server_.Respond("kept");
  Run(Store(0, "Get", Str(Url("http://", plain, "/first"))), 1);
  WaitForTheEnd();
  struct Case {
    const char* name;
    std::string url;
    std::string line;  // how the log line's one error line begins
  };
  const Case cases[] = {
      {"connection refused", Url("http://", closed, "/x"), "Request error 7: "},
      {"a password is never shown", "http://user:hidden@127.0.0.1:" + std::to_string(closed) + "/",
       "Request error 7: "},
      {"https to a plain server", Url("https://", plain, "/x"), "Request error 35: "},
      {"untrusted certificate", Url("https://", untrusted.port(), "/x"), "Request error 60: "},
      {"redirect from https to http", Url("https://", secure.port(), "/away"), "Request error 1: "},
      {"port out of range", "http://127.0.0.1:65536/", "URL error "},
      {"host with a space", "http://bad host/", "URL error "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    Run(Store(0, "Get", Str(c.url)), 1);
    EXPECT_EQ(Result(0), 1);
    WaitForTheEnd();
    Run(Store(0, "IsRun") + SetText("mark") + Store(1, "ReadString", kRefString) +
            TextIs(2, "kept") + Store(3, "GetReadSize"),
        4);
    const int32_t expected[] = {0, 1, 1, 4};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Result(k), expected[k]) << k;
    ASSERT_EQ(log_.size(), 1u);
    const std::string head = "HTTPDownloader error\n" + c.line;
    EXPECT_EQ(log_[0].substr(0, head.size()), head) << log_[0];
    EXPECT_TRUE(log_[0].ends_with("\n\n")) << log_[0];
    EXPECT_EQ(log_[0].find("hidden"), std::string::npos) << log_[0];
  }
  // Only the first request reached a server as HTTP.
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(untrusted.Requests().size(), 0u);
  ASSERT_EQ(secure.Requests().size(), 1u);
  EXPECT_EQ(secure.Requests()[0].target, "/away");
}

TEST_F(HTTPDownloaderTest, ALongerResponseIsCutAtTheLimit) {
  server_.Respond(std::string(httpdownloader::kResponseLimit + 1, 'x'));
  Run(Store(0, "Get", Str(Url("http://", server_.port(), "/big"))), 1);
  WaitForTheEnd();
  Run(Store(0, "GetReadSize"), 1);
  EXPECT_EQ(Result(0), static_cast<int32_t>(httpdownloader::kResponseLimit));
  EXPECT_EQ(log_, Texts{"HTTPDownloader error\nResponse over 67108864 bytes: cut there\n\n"});
}

TEST_F(HTTPDownloaderTest, TextConversionsInPlace) {
  struct Case {
    const char* function;
    std::string text;
    int32_t answer;
    std::string result;
  };
  const Case cases[] = {
      {"EncodeString", "", 1, ""},
      {"EncodeString", "\xFF", 1, "JV"},
      {"EncodeString", "\x01z\x82\xA0", 1, "ABESFAGE"},
      {"DecodeString", "", 1, ""},
      {"DecodeString", "JVABESFAGE", 1, "\xFF\x01z\x82\xA0"},
      {"DecodeString", "ABAAAB", 1, "\x01"},  // a NUL ends the text
      {"DecodeString", "zz", 1, "\x03"},      // no check: (57 * 26 + 57) mod 256
      {"DecodeString", "ABC", 0, "ABC"},
      {"UTF8ToSJIS", "", 1, ""},
      {"UTF8ToSJIS", "a\xE3\x81\x82", 1, "a\x82\xA0"},
      {"UTF8ToSJIS", "a\xF0\x9F\x98\x80\xE3\x81\x82", 1, "a \x82\xA0"},  // no emoji in Shift-JIS
      {"UTF8ToSJIS", "a\xFF", 0, "a\xFF"},
      {"SJISToUTF8", "", 1, ""},
      {"SJISToUTF8", "x\x82\xA0", 1, "x\xE3\x81\x82"},
      {"SJISToUTF8", "x\x82", 0, "x\x82"},
  };
  std::string body;
  int k = 0;
  for (const Case& c : cases) {
    body += SetText(c.text) + Store(k, c.function, kRefString) + TextIs(k + 1, c.result);
    k += 2;
  }
  // Any text without a NUL comes back from the letters.
  const std::string any = "Hello \x82\xA0~\x7F\x80\xFE";
  body += SetText(any) + Call("EncodeString", kRefString) + Call("DecodeString", kRefString) +
          TextIs(k, any);
  Run(body, k + 1);
  k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " of " + testing::PrintToString(c.text));
    EXPECT_EQ(Result(k), c.answer);
    EXPECT_EQ(Result(k + 1), 1) << "the text afterwards";
    k += 2;
  }
  EXPECT_EQ(Result(k), 1) << "round trip";
}

}  // namespace
