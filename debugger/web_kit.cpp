#include "debugger/web_kit.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "debugger/web_api.h"
#include "debugger/web_window.h"
#include "platform/font_rasterizer.h"
#include "platform/host_files.h"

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

// The file dialogs choose on the runtime's side: the page only walks folders.
WebResponse Files(const WebRequest& request) {
  auto it = request.query.find("path");
  std::string path = it != request.query.end() ? it->second : std::string();
  if (path.empty()) path = platform::HostHomeFolder();
  std::string folder;
  std::vector<std::string> names;
  if (!platform::WeaklyCanonicalHostPath(path, folder) || !platform::ListHostFolder(folder, names))
    return WebResponse{200, "application/json", Json{{"ok", false}}.dump()};
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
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
  const size_t slash = folder.find_last_of('/');
  const std::string parent =
      slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
  const Json body = {
      {"ok", true}, {"path", folder}, {"parent", parent}, {"entries", std::move(listed)}};
  return WebResponse{200, "application/json",
                     body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace

std::string KitPage(std::string_view name, std::string_view token) {
  if (!PlainWord(name) || !PlainWord(token)) return {};
  const std::string query = "?token=" + std::string(token);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(name) +
         "</title>\n<link rel=\"stylesheet\" href=\"/kit/kit.css" + query +
         "\">\n<script src=\"/kit/kit.js" + query +
         "\" defer></script></head>\n<body data-window=\"" + std::string(name) +
         "\" data-token=\"" + std::string(token) + "\"></body></html>\n";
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
