// The ADV engine's back-log against a plain model of it (a list of pages whose oldest
// are erased from the front past the limit), through random adds around the sizes
// where the log starts to drop pages: 999, 1000, 1001 and many more, after a clear and
// after a load of more pages than the limit. What it answers and its save image, byte
// for byte, are the model's.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libs/adv_engine.h"

namespace adv_log_ring_test {
namespace {

using libs::CADVEngine;

struct ModelPage {
  std::vector<std::string> lines{""};
  std::vector<int32_t> voices;
};

struct Model {
  std::vector<ModelPage> pages{ModelPage()};
  bool enabled = true;
  int32_t key = CADVEngine::kNoKey;
  size_t added = 0;  // pages begun by adds

  void Clear() {
    pages.assign(1, ModelPage());
    enabled = true;
  }
  void AddText(const std::string& text, int32_t k) {
    if (!enabled) return;
    if (key != CADVEngine::kNoKey && key != k) AddNewPage();
    key = k;
    pages.back().lines.back() += text;
  }
  void AddNewLine() {
    if (enabled) pages.back().lines.emplace_back();
  }
  void AddNewPage() {
    if (!enabled) return;
    bool text = false;
    for (const std::string& line : pages.back().lines) text = text || !line.empty();
    if (!text) return;
    pages.emplace_back();
    ++added;
    while (pages.size() > CADVEngine::kPageLimit) pages.erase(pages.begin());
  }
  void AddVoice(int32_t voice) {
    if (enabled) pages.back().voices.push_back(voice);
  }
  int32_t PageCount() const {
    const ModelPage& last = pages.back();
    return static_cast<int32_t>(pages.size()) -
           (last.lines.size() == 1 && last.lines[0].empty() ? 1 : 0);
  }
  // The "ADL" image: each text a byte an element, sign-extended, ended by 0.
  std::vector<int32_t> Image() const {
    std::vector<int32_t> image{65, 68, 76, 0, 0, static_cast<int32_t>(pages.size())};
    for (const ModelPage& page : pages) {
      image.push_back(static_cast<int32_t>(page.lines.size()));
      for (const std::string& line : page.lines) {
        for (char c : line) image.push_back(static_cast<signed char>(c));
        image.push_back(0);
      }
      image.push_back(static_cast<int32_t>(page.voices.size()));
      image.insert(image.end(), page.voices.begin(), page.voices.end());
    }
    image.push_back(enabled ? 1 : 0);
    image.push_back(key);
    return image;
  }
};

// Everything the log answers, and its image, is the model's.
void ExpectSame(const CADVEngine& log, const Model& model, const std::string& when) {
  SCOPED_TRACE(when);
  ASSERT_EQ(log.Pages().size(), model.pages.size());
  ASSERT_EQ(log.GetPageCount(), model.PageCount());
  const auto pages = static_cast<int32_t>(model.pages.size());
  for (int32_t p = -1; p <= pages; ++p) {
    const bool exists = p >= 0 && p < pages;
    const ModelPage* page = exists ? &model.pages[static_cast<size_t>(p)] : nullptr;
    const auto lines = exists ? static_cast<int32_t>(page->lines.size()) : 0;
    ASSERT_EQ(log.GetTextCount(p), exists ? lines - (page->lines.back().empty() ? 1 : 0) : 0) << p;
    for (int32_t l = -1; l <= lines; ++l)
      ASSERT_EQ(log.GetText(p, l), l >= 0 && l < lines ? page->lines[static_cast<size_t>(l)] : "")
          << p << " " << l;
    const auto voices = exists ? static_cast<int32_t>(page->voices.size()) : 0;
    ASSERT_EQ(log.GetVoiceCount(p), voices) << p;
    for (int32_t v = -1; v <= voices; ++v)
      ASSERT_EQ(log.GetVoice(p, v), v >= 0 && v < voices ? page->voices[static_cast<size_t>(v)] : 0)
          << p << " " << v;
  }
  ASSERT_EQ(log.SaveLog(), model.Image());
}

// Random calls, mostly filling pages: a short text, now and then a new line, a voice, a
// page ended by a new key or by its call, a page ended while still empty, the log off
// for a while.
class RandomCalls {
 public:
  explicit RandomCalls(uint32_t seed) : random_(seed) {}

  void One(CADVEngine& log, Model& model) {
    const uint32_t pick = random_() % 100;
    if (pick < 40) {
      std::string text(1 + random_() % 3, static_cast<char>('a' + random_() % 26));
      if (random_() % 4 == 0) text += "\x82\xA0\xFF";  // Shift-JIS, and a byte above 0x7F
      const auto key = static_cast<int32_t>(random_() % 8 == 0 ? random_() % 3 : key_);
      key_ = key;
      log.AddText(text, key);
      model.AddText(text, key);
    } else if (pick < 50) {
      log.AddNewLine();
      model.AddNewLine();
    } else if (pick < 60) {
      const auto voice = static_cast<int32_t>(random_()) - 1000;
      log.AddVoice(voice);
      model.AddVoice(voice);
    } else if (pick < 98) {
      log.AddNewPage();
      model.AddNewPage();
    } else {
      const bool enable = !log.IsEnable() || random_() % 4 != 0;
      log.SetEnable(enable);
      model.enabled = enable;
    }
  }

 private:
  std::mt19937 random_;
  int32_t key_ = 0;
};

// Calls until `pages` have been begun, compared with the model as each page begins
// while the log holds around the limit, when the ring turns past its start, and every
// few hundred pages.
void AddPages(CADVEngine& log, Model& model, RandomCalls& calls, size_t pages,
              const std::string& what) {
  const size_t until = model.added + pages;
  while (model.added < until && !::testing::Test::HasFatalFailure()) {
    const size_t before = model.added;
    calls.One(log, model);
    if (model.added == before) continue;
    const size_t held = model.pages.size();
    const size_t turn = model.added % CADVEngine::kPageLimit;
    if ((held + 2 >= CADVEngine::kPageLimit && held <= CADVEngine::kPageLimit + 2 &&
         model.added - before == 1 && (held < CADVEngine::kPageLimit || turn <= 2)) ||
        model.added % 333 == 0)
      ExpectSame(log, model,
                 what + ", " + std::to_string(held) + " pages held, " +
                     std::to_string(model.added) + " begun");
  }
  ExpectSame(log, model, what + ", at the end");
}

TEST(ADVLog, AddsAnswerAsAPlainListDoesAtEverySizeItWrapsAt) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    CADVEngine log;
    Model model;
    RandomCalls calls(seed);
    ExpectSame(log, model, "new");
    // The ring goes round more than twice.
    AddPages(log, model, calls, 3 * CADVEngine::kPageLimit + 17, "filled");
    // A clear starts afresh, the key kept.
    log.ClearLog();
    model.Clear();
    ExpectSame(log, model, "cleared");
    AddPages(log, model, calls, CADVEngine::kPageLimit + 5, "after the clear");
  }
}

// A save keeps the pages in their order wherever the ring's oldest page stands; its
// load into another log goes on as the model does, and so does the load of an image
// of more pages than the limit (another writer's), which keeps them all until an add.
TEST(ADVLog, LoadsGoOnAsThePlainListDoes) {
  for (const size_t loaded : {size_t{1}, CADVEngine::kPageLimit - 1, CADVEngine::kPageLimit,
                              CADVEngine::kPageLimit + 1, 2 * CADVEngine::kPageLimit + 7}) {
    SCOPED_TRACE(loaded);
    Model model;
    model.pages.clear();
    for (size_t p = 0; p < loaded; ++p) {
      ModelPage page;
      page.lines = {"page " + std::to_string(p), ""};
      page.voices = {static_cast<int32_t>(p)};
      model.pages.push_back(page);
    }
    model.key = 5;
    CADVEngine log;
    ASSERT_TRUE(log.LoadLog(model.Image()));
    ExpectSame(log, model, "loaded");
    RandomCalls calls(static_cast<uint32_t>(loaded));
    AddPages(log, model, calls, 1, "one page begun");
    AddPages(log, model, calls, CADVEngine::kPageLimit / 2 + 3, "half the ring on");
    // Saved with the ring turned part way, loaded into a fresh log: the same pages, and
    // the same as they go on.
    CADVEngine copy;
    ASSERT_TRUE(copy.LoadLog(log.SaveLog()));
    ExpectSame(copy, model, "the save loaded");
    AddPages(copy, model, calls, CADVEngine::kPageLimit + 3, "the loaded save went on");
  }
}

}  // namespace
}  // namespace adv_log_ring_test
