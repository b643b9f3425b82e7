// The page kit every debugger window's page is made of, built into the binary:
// the page, its script and style, the text face, and the server-side folder
// listing of the file dialogs. Every address carries the token in its query.
//
//   GET /NAME/                 the window's page (the kit draws it from the state)
//   GET /kit/kit.js | kit.css  the kit
//   GET /kit/face              the text face (IPA Gothic, for the windows' Gothic)
//   GET /kit/files?path=P      {"path","parent","entries":[{"name","dir"}]} of folder P:
//                              only inside the game folder, the save folder or the
//                              user's documents (the game folder without P); an
//                              empty P lists those roots, each entry with its
//                              "path", and no parent; a root's parent is empty
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/web/web_server.h"

namespace debugger {

class CWebApi;

// `text` with the characters HTML gives a meaning escaped, for texts and attributes.
std::string HtmlEscaped(std::string_view text);
// The page of window NAME; empty unless NAME and the token are lowercase words.
std::string KitPage(std::string_view name, std::string_view token);
// The kit's own routes (fixed files, the face, folder listings); nullopt for any
// other request. Needs nothing of the main thread: servers answer it directly.
std::optional<platform::WebResponse> ServeKit(const platform::WebRequest& request);
// The kit's routes, the windows' pages, then the API; the pages carry the
// server's token.
platform::WebHandler KitHandler(CWebApi& api, const platform::CWebServer& server);

}  // namespace debugger
