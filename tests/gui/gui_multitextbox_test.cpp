// The multi-line text box: its model's setters, text limit, derived CG names and
// record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "gui/gui_multitextbox_model.h"
#include "platform/text.h"

namespace guiengine {
namespace {

std::string ToSjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToSjis(utf8, out)) << utf8;
  return out;
}

// Released at the end of the scope.
struct Held {
  explicit Held(int32_t number = 7) : model(new CGUIMultiTextBoxModel(number)) {}
  ~Held() { model->Release(); }
  CGUIMultiTextBoxModel* operator->() const { return model; }
  CGUIMultiTextBoxModel& operator*() const { return *model; }
  CGUIMultiTextBoxModel* model;
};

TEST(GUIMultiTextBoxModelTest, DefaultsAndSettersMarkOnlyARealChange) {
  Held m;
  EXPECT_EQ(m->GetType(), 9);
  EXPECT_EQ(m->GetDelegateIndex(), -1);
  EXPECT_EQ(m->width, 200);
  EXPECT_EQ(m->height, 30);
  EXPECT_TRUE(m->show);
  EXPECT_EQ(m->maxLength, 2000);
  EXPECT_EQ(m->selectR + m->selectG + m->selectB, 600);
  EXPECT_EQ(m->font.size, 16);
  EXPECT_EQ(m->font.color[0] + m->font.color[1] + m->font.color[2], 0) << "black text";
  EXPECT_EQ(m->font.color[3], 255);
  EXPECT_FALSE(m->IsChanged());

  struct Step {
    const char* what;
    bool (*apply)(CGUIMultiTextBoxModel&);
    bool changes;
  };
  const Step kSteps[] = {
      {"pos", [](CGUIMultiTextBoxModel& x) { return x.SetPos(3, 4); }, true},
      {"same pos", [](CGUIMultiTextBoxModel& x) { return x.SetPos(3, 4); }, false},
      {"y only", [](CGUIMultiTextBoxModel& x) { return x.SetPos(3, 5); }, true},
      {"same font", [](CGUIMultiTextBoxModel& x) { return x.SetFont(BlackGUIFont()); }, false},
      {"font", [](CGUIMultiTextBoxModel& x) { return x.SetFont(WhiteGUIFont()); }, true},
      {"text", [](CGUIMultiTextBoxModel& x) { return x.SetText("a\nb"); }, true},
      {"same text", [](CGUIMultiTextBoxModel& x) { return x.SetText("a\nb"); }, false},
      {"same limit", [](CGUIMultiTextBoxModel& x) { return x.SetMaxTextLength(2000); }, false},
      {"limit", [](CGUIMultiTextBoxModel& x) { return x.SetMaxTextLength(5); }, true},
      {"select R", [](CGUIMultiTextBoxModel& x) { return x.Change(x.selectR, 10); }, true},
      {"same select R", [](CGUIMultiTextBoxModel& x) { return x.Change(x.selectR, 10); }, false},
      {"CG name", [](CGUIMultiTextBoxModel& x) { return x.SetCGName("n"); }, true},
      {"same CG name", [](CGUIMultiTextBoxModel& x) { return x.SetCGName("n"); }, false},
  };
  for (const Step& step : kSteps) {
    m->SetChanged(false);
    EXPECT_EQ(step.apply(*m), step.changes) << step.what;
    EXPECT_EQ(m->IsChanged(), step.changes) << step.what;
  }
}

TEST(GUIMultiTextBoxModelTest, TheTextKeepsToTheLimitInCharacters) {
  const std::string a = ToSjis("あ");
  const std::string five = a + a + a + a + a;
  const struct {
    std::string text;
    int32_t limit;  // set after the text
    std::string kept;
  } kCases[] = {
      {"abcdef", 3, "abc"},
      {five, 3, a + a + a},
      {"a\nb\nc", 3, "a\nb"},
      {"abc", 0, ""},
      {"abc", -4, ""},
      {"ab\x82", 3, "ab\x82"},  // a lone trailing lead byte is one character
      {std::string(2500, 'x'), 2000, std::string(2000, 'x')},
  };
  for (const auto& c : kCases) {
    Held m;
    m->SetText(c.text);
    m->SetMaxTextLength(c.limit);
    EXPECT_EQ(m->text, c.kept) << c.limit;
  }
  // The setter cuts against the limit in force; 2000 two-byte characters fit whole.
  Held m;
  m->SetText(std::string(2500, 'y'));
  EXPECT_EQ(m->text.size(), 2000u);
  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += a;
  m->SetText(wide);
  EXPECT_EQ(m->text, wide);
  // The model form cuts without marking the model changed.
  m->SetChanged(false);
  TruncateToMaxLength(*m, 1);
  EXPECT_EQ(m->text, a);
  EXPECT_FALSE(m->IsChanged());
}

TEST(GUIMultiTextBoxModelTest, TheCGNameDerivesTheScrollBarsAndTheBackground) {
  const std::string h = ToSjis("／横スクロール"), v = ToSjis("／縦スクロール"),
                    bg = ToSjis("／背景");
  Held m;
  EXPECT_EQ(m->hScrollCGName, "") << "nothing is derived before a name is set";
  m->SetCGName("box");
  EXPECT_EQ(m->cgName, "box");
  EXPECT_EQ(m->hScrollCGName, "box" + h);
  EXPECT_EQ(m->vScrollCGName, "box" + v);
  EXPECT_EQ(m->backgroundCGName, "box" + bg);
  m->SetCGName("");
  EXPECT_EQ(m->cgName, "");
  EXPECT_EQ(m->hScrollCGName, h);
  EXPECT_EQ(m->vScrollCGName, v);
  EXPECT_EQ(m->backgroundCGName, bg);
}

std::vector<uint8_t> Record(const CGUIMultiTextBoxModel& model) {
  fileimage::CFileImageMaker maker;
  model.Save(maker);
  return maker.bytes;
}

TEST(GUIMultiTextBoxModelTest, TheRecordRoundTripsAndAShortOneFails) {
  Held saved(3);
  saved->SetDelegateIndex(12);
  saved->SetPos(-1, 2);
  saved->z = 3, saved->width = 4, saved->height = 5, saved->show = false;
  saved->SetFont(MakeGUIFont(1, 20, 1, 2, 3, 0.5f, 4, 5, 6, 1.5f));
  saved->SetText("ab\ncd");
  saved->SetMaxTextLength(10);
  saved->selectR = 7, saved->selectG = 8, saved->selectB = 9;
  saved->SetCGName("box");
  const std::vector<uint8_t> bytes = Record(*saved);
  // delegate + 5 ints + show + font (10 words) + "ab\ncd" + limit and colour + "box".
  ASSERT_EQ(bytes.size(), 4 + 20 + 1 + 40 + 6 + 16 + 4u);
  // The font's colours go out blue first: type, size, B, G, R.
  EXPECT_EQ(bytes[25 + 8], 3);
  EXPECT_EQ(bytes[25 + 16], 1);

  Held loaded(3);
  common::FileImageCursor cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(loaded->Load(cursor));
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_TRUE(loaded->IsChanged());
  EXPECT_EQ(Record(*loaded), bytes);
  EXPECT_EQ(loaded->GetDelegateIndex(), 12);
  EXPECT_EQ(loaded->text, "ab\ncd");
  EXPECT_EQ(loaded->vScrollCGName, saved->vScrollCGName) << "names derived again";
  EXPECT_EQ(loaded->font.color[3], 255);
  EXPECT_EQ(loaded->font.edgeColor[3], 255);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Held partial;
    common::FileImageCursor shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(partial->Load(shortCursor)) << "cut at " << cut;
  }

  // A record whose text is over its own limit comes back cut, and colours out of
  // range come back clamped.
  fileimage::CFileImageMaker maker;
  maker.WriteInt32(-1);
  for (int32_t value : {0, 0, 0, 200, 30}) maker.WriteInt32(value);
  maker.WriteBool(true);
  for (int32_t value : {0, 16, 300, -5, 0}) maker.WriteInt32(value);
  maker.WriteFloat(0);
  maker.WriteFloat(0);
  for (int32_t value : {0, 0, 0}) maker.WriteInt32(value);
  maker.WriteCString("abcdef");
  for (int32_t value : {2, 200, 200, 200}) maker.WriteInt32(value);
  maker.WriteCString("");
  Held odd;
  common::FileImageCursor oddCursor = common::FileImageCursor::Over(maker.bytes);
  ASSERT_TRUE(odd->Load(oddCursor));
  EXPECT_EQ(odd->text, "ab");
  EXPECT_EQ(odd->font.color[2], 255);  // red was written third (B, G, R)
  EXPECT_EQ(odd->font.color[1], 0);
  EXPECT_EQ(odd->cgName, "");
}

}  // namespace
}  // namespace guiengine
