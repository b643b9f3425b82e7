// The page kit every debugger window's page is made of, built into the binary:
// the page, its script and style, the text face, and the server-side folder
// listing of the file dialogs. Every address carries the token in its query.
//
//   GET /NAME/                 the window's page (the kit draws it from the state);
//                              asked for as the game ends, the page saying so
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
// The title of the debugger's index.
inline constexpr char kIndexTitle[] = "zornarun debugger";

// The page of window NAME; empty unless NAME and the token are lowercase words. An
// `ended` page says from the start that its game has ended, its kit come or not.
std::string KitPage(std::string_view name, std::string_view token, bool ended = false);
// What the server's answers carry once its game has ended (platform::WebEndedHandler):
// a window's page or the index, asked for as the game ends, come saying that it has
// ended; any other request gets nothing (the pages' scripts read the empty answer as
// the end). Uses nothing the end takes down.
std::optional<platform::WebResponse> EndedPage(const platform::WebRequest& request,
                                               std::string_view token);
// The kit's own routes (fixed files, the face, folder listings); nullopt for any
// other request. Needs nothing of the main thread: servers answer it directly.
std::optional<platform::WebResponse> ServeKit(const platform::WebRequest& request);
// The kit's routes, the windows' pages, then the API; the pages carry the
// server's token.
platform::WebHandler KitHandler(CWebApi& api, const platform::CWebServer& server);

}  // namespace debugger
