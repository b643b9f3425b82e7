#include "debugger/web_kit.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "debugger/message_texts.h"
#include "debugger/web_api.h"
#include "debugger/web_window.h"
#include "debugger/web_windows.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/font/font_rasterizer.h"

namespace debugger {

struct KitFile {
  const char* name;
  const unsigned char* data;
  size_t size;
};
extern const KitFile kKitFiles[];
extern const size_t kKitFileCount;

namespace {

using platform::WebRequest;
using platform::WebResponse;

// Window names and tokens are lowercase words: nothing in them needs escaping.
bool PlainWord(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// The note every page carries for a game that has ended. Built once and never freed:
// a server's thread left to end by itself may still answer with it while the process
// exits.
const std::string& EndedNote() {
  static const std::string& note =
      *new std::string("<div class=\"zk-ended-note\">" +
                       HtmlEscaped(Utf8(messages::debugger::kPageGameEnded)) + "</div>");
  return note;
}

const char* ContentType(std::string_view name) {
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

std::optional<WebResponse> KitFileResponse(std::string_view name) {
  for (size_t i = 0; i < kKitFileCount; ++i) {
    const KitFile& file = kKitFiles[i];
    if (name == file.name)
      return WebResponse{200, ContentType(name),
                         std::string(reinterpret_cast<const char*>(file.data), file.size)};
  }
  return std::nullopt;
}

WebResponse Face() {
  const std::string path = platform::FindFaceFile(platform::kGothicFace);
  std::vector<uint8_t> bytes;
  if (path.empty() || !platform::ReadHostFile(path, bytes))
    return WebResponse{404, "text/plain", {}};
  const char* type = path.ends_with(".otf") ? "font/otf" : "font/ttf";
  return WebResponse{200, type, std::string(bytes.begin(), bytes.end())};
}

// What the file dialogs may show: the game folder and the save folder (what the
// engine's files reach) and the user's documents, canonical, each once. Anything
// else the user can read is no business of a page's.
std::vector<std::string> ChooserRoots() {
  std::vector<std::string> roots = platform::Paths().Roots();
  std::string documents;
  if (platform::CanonicalHostPath(platform::HostDocumentsFolder(), documents) &&
      std::find(roots.begin(), roots.end(), documents) == roots.end())
    roots.push_back(documents);
  return roots;
}

WebResponse Listing(const Json& body) {
  return WebResponse{200, "application/json",
                     body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// The roots themselves: the top the dialogs walk up to.
WebResponse RootListing(const std::vector<std::string>& roots) {
  Json listed = Json::array();
  for (const std::string& root : roots)
    listed.push_back({{"name", root}, {"dir", true}, {"path", root}});
  return Listing({{"ok", true}, {"path", ""}, {"parent", nullptr}, {"entries", std::move(listed)}});
}

// The file dialogs choose on the runtime's side: the page only walks folders, and
// only inside the chooser's roots. No path: the game folder.
WebResponse Files(const WebRequest& request) {
  const std::vector<std::string> roots = ChooserRoots();
  auto it = request.query.find("path");
  if (it != request.query.end() && it->second.empty()) return RootListing(roots);
  const std::string path = it != request.query.end() ? it->second : roots.front();
  std::string folder;
  std::vector<std::string> names;
  const auto inside = [&folder](const std::string& root) {
    return folder == root || platform::HostPathInside(folder, root);
  };
  if (!platform::CanonicalHostPath(path, folder) ||
      std::none_of(roots.begin(), roots.end(), inside) || !platform::ListHostFolder(folder, names))
    return Listing({{"ok", false}});
  const std::string prefix = folder == "/" ? folder : folder + "/";
  std::vector<std::pair<bool, std::string>> entries;  // folders first
  for (std::string& name : names) {
    platform::HostEntryInfo info;
    const bool dir =
        platform::StatHost(prefix + name, info) && info.kind == platform::EntryKind::Folder;
    entries.emplace_back(!dir, std::move(name));
  }
  std::sort(entries.begin(), entries.end());
  Json listed = Json::array();
  for (const auto& [file, name] : entries) listed.push_back({{"name", name}, {"dir", !file}});
  // Up from a root is the list of roots.
  const bool isRoot = std::find(roots.begin(), roots.end(), folder) != roots.end();
  const size_t slash = folder.find_last_of('/');
  const std::string parent = isRoot       ? std::string()
                             : slash == 0 ? std::string("/")
                                          : folder.substr(0, slash);
  return Listing(
      {{"ok", true}, {"path", folder}, {"parent", parent}, {"entries", std::move(listed)}});
}

}  // namespace

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string KitPage(std::string_view name, std::string_view token, bool ended) {
  if (!PlainWord(name) || !PlainWord(token)) return {};
  const std::string query = "?token=" + std::string(token);
  // The note of a game that has ended comes with the page: a page whose game ends
  // while it loads can ask nothing more. It shows unless the kit came, which runs
  // before the body is read (no "defer") and hides it while the game is live, so a
  // page loading normally never shows it. An ended page shows it either way, and its
  // kit asks nothing.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(name) +
         "</title>\n<link rel=\"stylesheet\" href=\"/kit/kit.css" + query +
         "\">\n<script src=\"/kit/kit.js" + query + "\"></script></head>\n<body" +
         (ended ? " class=\"zk-ended\"" : "") + " data-window=\"" + std::string(name) +
         "\" data-token=\"" + std::string(token) + "\">" + EndedNote() + "</body></html>\n";
}

std::optional<WebResponse> EndedPage(const WebRequest& request, std::string_view token) {
  if (request.method != "GET" || !PlainWord(token)) return std::nullopt;
  std::string page;
  if (request.path == "/") {
    // The index has no kit: its note alone, in the pages' look.
    page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
           std::string(kIndexTitle) +
           "</title>\n<link rel=\"stylesheet\" href=\"/kit/kit.css?token=" + std::string(token) +
           "\"></head>\n<body class=\"zk-ended\">" + EndedNote() + "</body></html>\n";
  }
  for (const WebWindowKind& kind : WebWindowKinds())
    if (request.path == "/" + std::string(kind.name) + "/") page = KitPage(kind.name, token, true);
  if (page.empty()) return std::nullopt;
  return WebResponse{503, "text/html; charset=utf-8", std::move(page)};
}

std::optional<WebResponse> ServeKit(const WebRequest& request) {
  constexpr std::string_view kPrefix = "/kit/";
  const std::string_view path = request.path;
  if (request.method != "GET" || !path.starts_with(kPrefix)) return std::nullopt;
  const std::string_view name = path.substr(kPrefix.size());
  if (name == "face") return Face();
  if (name == "files") return Files(request);
  if (name.find('/') != std::string_view::npos) return WebResponse{404, "text/plain", {}};
  if (auto file = KitFileResponse(name)) return file;
  return WebResponse{404, "text/plain", {}};
}

platform::WebHandler KitHandler(CWebApi& api, const platform::CWebServer& server) {
  return [&api, &server](const WebRequest& request) -> WebResponse {
    if (auto kit = ServeKit(request)) return std::move(*kit);
    const std::string_view path = request.path;
    if (request.method == "GET" && path.size() > 2 && path.front() == '/' && path.back() == '/') {
      const std::string_view name = path.substr(1, path.size() - 2);
      std::string page = api.Find(name) != nullptr ? KitPage(name, server.Token()) : std::string();
      if (!page.empty()) return WebResponse{200, "text/html; charset=utf-8", std::move(page)};
    }
    return api.Handle(request);
  };
}

}  // namespace debugger
