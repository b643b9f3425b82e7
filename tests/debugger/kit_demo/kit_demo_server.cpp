// A window made of every part of the page kit, served over loopback for the page
// checks: prints its page's URL, then serves until its input closes. Input lines
// play a game's end: "hold" leaves requests waiting (a main thread busy ending the
// game), "step" answers those waiting once, "serve" serves again, "waiting" prints
// how many wait, "stop" stops the server as the game's end does and prints
// "stopped" and when the stop began; "stop held" does so in two steps: "closed" once
// the server's queue has closed, its listener still serving, then on "go" the rest.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "debugger/dib_surface.h"
#include "debugger/kit_layout.h"
#include "debugger/web_api.h"
#include "debugger/web_kit.h"
#include "debugger/web_window.h"
#include "platform/web/web_server.h"
#include "tests/debugger/kit_demo/input_lines.h"

namespace {

using debugger::Json;

constexpr int32_t kFontSize = 16;

enum Command : int32_t { kAsk = 1, kColour = 2, kFile = 3, kPopup = 4, kSort = 5 };

class CDemoWindow final : public debugger::CWebWindow {
 public:
  CDemoWindow() {
    title_ = "Kit demo";
    menu_ = {{kAsk, "&Ask", true, false},
             {kColour, "&Colour", true, false},
             {kFile, "&File...", true, false},
             {kPopup, "&Popup", true, true},
             {99, "&Off", false, false}};
    status_ = {"ready", ""};
    panes_["tabs"].tabs = true;
    panes_["tabs"].rows = {"Source"};
    std::vector<Json>& list = panes_["list"].rows;
    // Each token its own colour.
    static constexpr debugger::Rgb kPalette[] = {0xC00000, 0x008000, 0x0000FF, 0x808000, 0x800080};
    size_t next = 0;
    list.push_back(debugger::ColouredRow(
        "abc123_x", [&next](std::string_view) { return kPalette[next++ % std::size(kPalette)]; }));
    list.push_back(debugger::ColouredRow("if\t\x95\xcf\x90\x94\x81\x40=\xb1\xb2;",
                                         [](std::string_view token) -> debugger::Rgb {
                                           return token == "if" ? 0x0000FF : 0x000000;
                                         }));
    // Wider than any pane: its end is scrolled into view sideways.
    list.push_back("line 2 " + std::string(300, '-') + " END");
    for (int i = 3; i < 1000; ++i) list.push_back("line " + std::to_string(i));
    std::vector<Json>& tree = panes_["tree"].rows;
    tree = {Json{{"text", "globals"}, {"depth", 0}, {"open", true}},
            Json{{"text", "count = 3"}, {"depth", 1}},
            Json{{"text", "name = \"abc\""}, {"depth", 1}},
            Json{{"text", "locals"}, {"depth", 0}, {"open", false}}};
    panes_["log"].rows = {"log pane", "log 1", "log 2", "log 3"};
    panes_["picture"];
  }

  // A small chequer, to be drawn unsmoothed.
  bool Image(std::string_view which, std::string& png) override {
    if (which != "chequer") return false;
    debugger::CDibSurface surface;
    surface.Create(8, 4);
    for (int32_t x = 0; x < 8; ++x)
      for (int32_t y = 0; y < 4; ++y)
        debugger::FillRect24(surface, x, y, 1, 1, (x + y) % 2 != 0 ? 0xC00000 : 0xFFFFFF);
    png = surface.Png();
    return !png.empty();
  }

 protected:
  bool OnCommand(int32_t id, Json& reply) override {
    switch (id) {
      case kAsk:
        kind_.clear();
        ShowDialog({100, {"Continue the run?", "Stop && go &to line:"}, {{1, "&Yes"}, {2, "&No"}}});
        return true;
      case kColour:
        kind_ = "colour";
        ShowDialog({101, {"Ink colour"}, {{1, "OK"}, {2, "Cancel"}}});
        return true;
      case kFile:
        kind_ = "save";
        ShowDialog({102, {"Save the log as"}, {{1, "&Save"}, {2, "Cancel"}}});
        return true;
      case kPopup:
        reply["popup"] = {{"items", Json::array({{{"id", kAsk}, {"text", "&Ask"}},
                                                 {{"text", "-"}},
                                                 {{"id", kSort}, {"text", "&Sort"}}})}};
        return true;
      case kSort:
        descending_ = !descending_;
        return true;
      default:
        return false;
    }
  }

  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer, Json&) override {
    status_[0] = "answer " + std::to_string(dialog.id) + " " + std::to_string(answer.button) + " " +
                 answer.text;
    kind_.clear();
    return true;
  }

  bool OnInput(const debugger::InputEvent& event, debugger::Pane& pane, Json&) override {
    if (event.kind == debugger::InputKind::kHover) {
      if (event.pane == "log" && event.row >= 0) logHover_ = event.row;
      return true;
    }
    if (event.kind == debugger::InputKind::kWheel)
      pane.first =
          debugger::ClampScroll(pane.first, static_cast<int32_t>(pane.rows.size()), VisibleRows());
    if (event.kind == debugger::InputKind::kSelect) {
      const debugger::CellRange cells =
          debugger::SelectionCells(event.x, event.y, event.x2, event.y2, kFontSize);
      status_[1] = "cells " + std::to_string(cells.row) + "," + std::to_string(cells.col) + " " +
                   std::to_string(cells.lastRow) + "," + std::to_string(cells.lastCol);
      return true;
    }
    status_[1] = event.pane + " first " + std::to_string(pane.first);
    if (event.kind == debugger::InputKind::kClick)
      status_[1] =
          event.pane + " click " + std::to_string(event.row) + "," + std::to_string(event.col);
    return true;
  }

  void AddState(Json& state) override {
    state["toolbar"] = Json::array({{{"id", kAsk}, {"text", "Ask"}},
                                    {{"text", "-"}},
                                    {{"id", kPopup}, {"text", "Popup"}, {"checked", true}}});
    state["layout"] = Json::parse(R"({"stack":["tabs",
        {"split":"lr","name":"main","at":160,"a":"tree",
         "b":{"split":"tb","name":"grid","at":300,"min":[40,40],"a":"list",
              "b":{"split":"lr","at":400,"a":"log","b":"picture"}}}]})");
    state["panes"]["picture"]["image"] = "chequer";
    // The log pane: captions, one of them highlighted, and the row under the pointer.
    Json& log = state["panes"]["log"];
    log["hover"] = true;
    log["header"] = Json::array({{{"text", "Key"}, {"cells", 6}, {"highlighted", true}},
                                 {{"text", "Value"}, {"cells", 8}}});
    if (logHover_ >= 0 && static_cast<size_t>(logHover_) < log["rows"].size())
      debugger::MarkHoverRow(log["rows"][static_cast<size_t>(logHover_)], kLogHoverBg);
    state["panes"]["picture"]["zoom"] = 8;
    state["grid"] = "list";
    state["font_size"] = kFontSize;
    state["panes"]["list"]["columns"] = Json::array(
        {{{"text", "Text"}, {"cells", 40}, {"sort", descending_ ? -1 : 1}, {"command", kSort}}});
    // The question's field: its label's access key focuses it.
    if (state.contains("dialog") && state["dialog"]["id"] == 100) state["dialog"]["edit"] = "";
    if (state.contains("dialog") && !kind_.empty()) {
      state["dialog"]["kind"] = kind_;
      state["dialog"]["edit"] = kind_ == "colour" ? "#c00000" : "/tmp/log.txt";
    }
  }

 private:
  static constexpr debugger::Rgb kLogHoverBg = 0xFFE6E6;
  std::string kind_;
  bool descending_ = false;
  int32_t logHover_ = -1;
};

}  // namespace

int main() {
  debugger::CWebApi api;
  api.Replace("dpanalysis", std::make_unique<CDemoWindow>());
  platform::CWebServer server;
  if (!server.Start(debugger::KitHandler(api, server), debugger::ServeKit, debugger::EndedPage))
    return 1;
  api.SetToken(server.Token());
  api.SetChangeListener([&server](std::string_view name) { server.PostEvent(name); });
  std::printf("%s\n", server.Url("/dpanalysis/").c_str());
  std::fflush(stdout);
  // Until the input closes, or its starter is gone should another process keep the
  // input open: never a time, which a busy machine's run of the pages may pass.
  const pid_t starter = ::getppid();
  std::string pending, line;
  bool closed = false;
  bool held = false;
  while (!closed && ::getppid() == starter) {
    while (kitdemo::ReadInputLine(pending, line, closed)) {
      if (line == "hold" || line == "serve") held = line == "hold";
      if (line == "step") server.ServeQueued();
      if (line == "waiting") std::printf("%zu\n", server.Waiting());
      if (line == "stop" || line == "stop held") {
        // "stop held" holds the stop once its queue has closed, its listener still
        // serving, until the input says "go".
        if (line == "stop held")
          platform::SetWebStopHookForTesting([&](platform::WebStopMoment moment) {
            if (moment != platform::WebStopMoment::kQueueClosed) return;
            std::printf("closed\n");
            std::fflush(stdout);
            while (!closed && ::getppid() == starter) {
              if (kitdemo::ReadInputLine(pending, line, closed)) {
                if (line == "go") return;
                continue;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
          });
        // When the stop began, in ms since the epoch: the page's clock is the same.
        const auto began = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        server.Stop();
        platform::SetWebStopHookForTesting({});
        std::printf("stopped %lld\n", static_cast<long long>(began.count()));
      }
      std::fflush(stdout);
    }
    if (!held) {
      server.ServeQueued();
      api.Tick();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}
