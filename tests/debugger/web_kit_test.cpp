// The page kit as the runtime serves it: pages, the built-in files, the face and
// the file dialogs' folder listing.
#include "debugger/web_kit.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "debugger/message_texts.h"
#include "debugger/web_api.h"
#include "debugger/web_windows.h"
#include "platform/files/path_resolver.h"
#include "platform/font/font_rasterizer.h"
#include "platform/text.h"
#include "tests/support/waiting.h"

namespace {

using debugger::Json;
using platform::WebRequest;
using platform::WebResponse;

WebRequest Get(std::string path, std::map<std::string, std::string> query = {}) {
  return WebRequest{"GET", std::move(path), std::move(query), {}};
}

TEST(WebKit, ServesItsFilesAndRefusesOthers) {
  struct Case {
    std::string method, path;
    int status;
    std::string type;
  };
  const Case cases[] = {
      {"GET", "/kit/kit.js", 200, "text/javascript; charset=utf-8"},
      {"GET", "/kit/kit.css", 200, "text/css; charset=utf-8"},
      {"GET", "/kit/nosuch.js", 404, "text/plain"},
      {"GET", "/kit/sub/kit.js", 404, "text/plain"},
      {"GET", "/kit/", 404, "text/plain"},
  };
  for (const Case& c : cases) {
    const auto answer = debugger::ServeKit(WebRequest{c.method, c.path, {}, {}});
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->contentType, c.type) << c.path;
  }
  // The kit's files are the ones in the tree, byte for byte.
  const auto js = debugger::ServeKit(Get("/kit/kit.js"));
  std::ifstream in(std::string(ZORNA_SOURCE_DIR) + "/debugger/kit/kit.js", std::ios::binary);
  const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(js->body, source);
  // Not the kit's: the API's to answer.
  EXPECT_FALSE(debugger::ServeKit(WebRequest{"POST", "/kit/kit.js", {}, {}}));
  EXPECT_FALSE(debugger::ServeKit(Get("/api/dpparts/state")));
  EXPECT_FALSE(debugger::ServeKit(Get("/kits/kit.js")));
}

TEST(WebKit, ServesTheGothicFace) {
  const std::string path = platform::FindFaceFile(platform::kGothicFace);
  if (path.empty()) GTEST_SKIP() << "no Gothic face on this machine";
  const auto face = debugger::ServeKit(Get("/kit/face"));
  ASSERT_TRUE(face);
  EXPECT_EQ(face->status, 200);
  EXPECT_EQ(face->body.size(), std::filesystem::file_size(path));
  const std::string magic = face->body.substr(0, 4);
  EXPECT_TRUE(magic == std::string("\0\1\0\0", 4) || magic == "OTTO" || magic == "ttcf");
}

// The dialogs walk the game folder, the save folder and the documents, and what
// lies inside them; nothing else the user can read, however it is named.
TEST(WebKit, ListsFoldersForTheFileDialogsOnlyInsideTheirRoots) {
  namespace fs = std::filesystem;
  const fs::path top =
      fs::temp_directory_path() / ("zorna-kit-files-" + std::to_string(::getpid()));
  fs::remove_all(top);
  const fs::path game = top / "game";
  const fs::path save = top / "save";
  const fs::path documents = top / "documents";
  const fs::path outside = top / "outside";
  for (const fs::path& folder : {game / "b-folder", save, documents, outside / "secret"})
    fs::create_directories(folder);
  std::ofstream(game / "a.txt") << "x";
  std::ofstream(game / "\xe5\xa4\x89.txt") << "x";  // UTF-8 names pass as they are
  fs::create_directory_symlink(outside, game / "way-out");
  platform::Paths().SetBaseFolder(game.string());
  platform::Paths().AddAllowedRoot(save.string());
  const char* oldDocuments = std::getenv("XDG_DOCUMENTS_DIR");
  const std::string keptDocuments = oldDocuments != nullptr ? oldDocuments : "";
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  auto list = [](const std::map<std::string, std::string>& query) {
    const auto answer = debugger::ServeKit(Get("/kit/files", query));
    return answer ? Json::parse(answer->body) : Json();
  };

  // The game folder, by name or by default; up from it, the roots.
  for (const auto& query :
       {std::map<std::string, std::string>{{"path", (game / "b-folder" / "..").string()}},
        std::map<std::string, std::string>{}}) {
    const Json listing = list(query);
    EXPECT_EQ(listing["ok"], true);
    EXPECT_EQ(listing["path"], game.string());
    EXPECT_EQ(listing["parent"], "");
    EXPECT_EQ(listing["entries"], Json::parse(R"([{"name":"b-folder","dir":true},
        {"name":"way-out","dir":true},{"name":"a.txt","dir":false},
        {"name":"\u5909.txt","dir":false}])"));
  }
  EXPECT_EQ(list({{"path", (game / "b-folder").string()}})["parent"], game.string());
  const Json roots = list({{"path", ""}});
  EXPECT_EQ(roots["ok"], true);
  EXPECT_TRUE(roots["parent"].is_null());
  Json expected = Json::array();
  for (const fs::path& root : {game, save, documents})
    expected.push_back({{"name", root.string()}, {"dir", true}, {"path", root.string()}});
  EXPECT_EQ(roots["entries"], expected);
  EXPECT_EQ(list({{"path", save.string()}})["ok"], true);
  EXPECT_EQ(list({{"path", documents.string()}})["ok"], true);

  // Refused: whatever leads outside, and what does not exist.
  const std::string refused[] = {
      outside.string(),
      (outside / "secret").string(),
      top.string(),
      "/",
      "/etc",
      (game / "..").string(),
      (game / "way-out").string(),
      (game / "way-out" / "secret").string(),
      (save / ".." / "outside").string(),
      (game / "nosuch").string(),
      "relative",
  };
  for (const std::string& path : refused)
    EXPECT_EQ(list({{"path", path}}), Json::parse(R"({"ok":false})")) << path;

  ::setenv("XDG_DOCUMENTS_DIR", keptDocuments.c_str(), 1);
  if (oldDocuments == nullptr) ::unsetenv("XDG_DOCUMENTS_DIR");
  platform::Paths().Reset();
  fs::remove_all(top);
}

// Over loopback: a window's page names the kit with the server's token, and every
// file it names is served, even while the main thread serves nothing.
TEST(WebKit, PagesNameTheKitWithTheToken) {
  debugger::CWebApi api;
  platform::CWebServer server;
  ASSERT_TRUE(server.Start(debugger::KitHandler(api, server), debugger::ServeKit));
  const std::string query = "?token=" + server.Token();
  auto fetch = [&](const std::string& path) {
    auto answer = std::async(std::launch::async, [&] {
      httplib::Client client("127.0.0.1", server.Port());
      auto result = client.Get(path.c_str());
      return result ? std::make_pair(result->status, result->body)
                    : std::make_pair(0, std::string());
    });
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      server.ServeQueued();
    return answer.get();
  };
  const auto [status, page] = fetch("/dpvariable/" + query);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(page, debugger::KitPage("dpvariable", server.Token()));
  EXPECT_NE(page.find("data-window=\"dpvariable\""), std::string::npos);
  // It carries the words for a game that has ended, which it can no longer ask for.
  EXPECT_NE(page.find("<div class=\"zk-ended-note\">" +
                      platform::SjisToUtf8Lossy(messages::debugger::kPageGameEnded) + "</div>"),
            std::string::npos);
  for (const char* file : {"/kit/kit.js", "/kit/kit.css"}) {
    EXPECT_NE(page.find(std::string(file) + query), std::string::npos) << file;
    EXPECT_EQ(fetch(file + query).first, 200) << file;
    EXPECT_EQ(fetch(file).first, 403) << file;
    httplib::Client unpumped("127.0.0.1", server.Port());
    auto direct = unpumped.Get((file + query).c_str());
    ASSERT_TRUE(direct) << file;
    EXPECT_EQ(direct->status, 200) << file;
  }
  EXPECT_EQ(fetch("/nosuch/" + query).first, 404);
  // Only plain names and tokens make a page: nothing in it is taken as markup.
  EXPECT_EQ(debugger::KitPage("a\"b", server.Token()), "");
  EXPECT_EQ(debugger::KitPage("dpvariable", "<x>"), "");
  EXPECT_EQ(fetch("/api/dpvariable/state" + query).first, 200);
}

// A window's page or the index asked for as the game ends comes saying that it has
// ended, in the page's own markup; any other request is left to the bare ended answer
// that the pages' scripts read. Over loopback, a page load waiting for the game when
// its server stops gets it.
TEST(WebKit, APageAskedForAsTheGameEndsSaysItHasEnded) {
  const std::string token = platform::NewWebToken();
  const std::string note = "<div class=\"zk-ended-note\">" +
                           platform::SjisToUtf8Lossy(messages::debugger::kPageGameEnded) + "</div>";
  for (const debugger::WebWindowKind& kind : debugger::WebWindowKinds()) {
    const std::string name = kind.name;
    const auto page = debugger::EndedPage(Get("/" + name + "/"), token);
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page->body, debugger::KitPage(name, token, true));
    EXPECT_NE(page->body.find("<body class=\"zk-ended\" data-window=\"" + name + "\""),
              std::string::npos)
        << page->body;
    EXPECT_NE(page->body.find(note), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("/kit/kit.js?token=" + token), std::string::npos) << page->body;
    // The live page is the same but for the mark.
    const std::string live = debugger::KitPage(name, token);
    EXPECT_EQ(live.find("zk-ended\""), std::string::npos) << live;
    EXPECT_NE(live.find(note), std::string::npos) << live;
  }
  // The index, which has no kit: its note in the pages' look.
  const auto index = debugger::EndedPage(Get("/"), token);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->contentType, "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<body class=\"zk-ended\">" + note + "</body>"), std::string::npos)
      << index->body;
  EXPECT_NE(index->body.find("/kit/kit.css?token=" + token), std::string::npos) << index->body;
  EXPECT_EQ(index->body.find("<script"), std::string::npos) << index->body;
  // Not a page's load.
  const WebRequest others[] = {WebRequest{"POST", "/dpparts/", {}, {}},
                               Get("/api/dpparts/state"),
                               Get("/api/events"),
                               Get("/kit/kit.js"),
                               Get("/kit/face"),
                               Get("/nosuch/"),
                               Get("/dpparts"),
                               Get("/dpparts/x/"),
                               Get("//")};
  for (const WebRequest& request : others)
    EXPECT_FALSE(debugger::EndedPage(request, token)) << request.method << " " << request.path;
  EXPECT_FALSE(debugger::EndedPage(Get("/dpparts/"), "<x>"));

  debugger::CWebApi api;
  platform::CWebServer server;
  ASSERT_TRUE(
      server.Start(debugger::KitHandler(api, server), debugger::ServeKit, debugger::EndedPage));
  auto loads = std::async(std::launch::async, [port = server.Port(), t = server.Token()] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(testsupport::kEventLimit);
    return client.Get(("/dpparts/?token=" + t).c_str());
  });
  // Unpumped: the game is busy ending.
  ASSERT_TRUE(testsupport::Await([&] { return server.Waiting() == 1; }));
  const std::string serverToken = server.Token();
  server.Stop();
  const httplib::Result loaded = loads.get();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status, 503);
  EXPECT_EQ(loaded->get_header_value(platform::kWebEndedHeader), "1");
  EXPECT_EQ(loaded->body, debugger::KitPage("dpparts", serverToken, true));
}

}  // namespace
