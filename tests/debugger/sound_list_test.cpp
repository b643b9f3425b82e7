// The sound list over a fake engine: group chains (cycles included), the exact
// line texts, the caption sort, the group filter with the scroll position, the
// reload period and the volume view's lines.
#include "debugger/sound_list.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

using dpsound::kMusicRow;
using dpsound::kSoundRow;
using dpsound::SoundListRow;

std::string SoundSjis(const char* utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToSjis(utf8, out)) << utf8;
  return out;
}

// Channels of both kinds with their values and a parent table.
class FakeSoundSource final : public dpsound::ISoundSource {
 public:
  struct Channel {
    int32_t kind;
    int32_t channel;
    Values values;
  };
  bool Ready() override { return ready; }
  void Channels(int32_t kind, std::vector<int32_t>& out) override {
    out.clear();
    for (const Channel& c : channels)
      if (c.kind == kind) out.push_back(c.channel);
  }
  bool Read(int32_t kind, int32_t channel, Values& out) override {
    for (const Entry& c : channels) {
      if (c.kind == kind && c.channel == channel && !c.gone) {
        out = c.values;
        return true;
      }
    }
    return false;
  }
  int32_t ParentGroup(int32_t group) override {
    const auto it = parents.find(group);
    return it == parents.end() ? -1 : it->second;
  }

  bool ready = true;
  struct Entry : Channel {
    bool gone = false;
  };
  std::vector<Entry> channels;
  std::map<int32_t, int32_t> parents;
};

TEST(SoundList, GroupChainsEndEvenInCycles) {
  struct Case {
    int32_t group;
    std::map<int32_t, int32_t> parents;
    std::vector<int32_t> chain;
    int32_t shown;
  };
  const Case cases[] = {
      {2, {{2, 0}}, {2, 0, 0}, 2},       // a master without parent stands twice
      {2, {{2, 0}, {0, 3}}, {2, 0}, 2},  // one with a parent once
      {0, {}, {0, 0}, 0},                //
      {4, {}, {4, 0}, 4},                //
      {7, {{7, 3}}, {7, 3, 0}, 3},       // an outside group shows its built-in parent
      {7, {}, {7, 0}, 7},                // or itself without one
      {9, {{9, 8}, {8, 2}, {2, 0}}, {9, 8, 2, 0, 0}, 2},
      {7, {{7, 8}, {8, 7}}, {7, 8, 0}, 7},  // a cycle ends at the repeated group
      {3, {{3, 4}, {4, 3}}, {3, 4, 0}, 3},  //
      {6, {{6, 6}}, {6, 0}, 6},             // its own parent
      {2, {{2, 5}, {5, 2}}, {2, 5, 0}, 2},  //
      {-1, {}, {-1, 0}, -1},                //
  };
  for (const Case& c : cases) {
    FakeSoundSource source;
    source.parents = c.parents;
    SoundListRow row;
    row.group = c.group;
    dpsound::BuildGroupChain(row, source);
    EXPECT_EQ(row.chain, c.chain) << c.group;
    EXPECT_EQ(row.group, c.shown) << c.group;
  }
  // An engine gone meanwhile: the walk ends at once.
  FakeSoundSource gone;
  gone.ready = false;
  gone.parents = {{7, 8}, {8, 7}};
  SoundListRow row;
  row.group = 7;
  dpsound::BuildGroupChain(row, gone);
  EXPECT_EQ(row.chain, (std::vector<int32_t>{7, 0}));
}

TEST(SoundList, LinesHaveTheirExactColumns) {
  struct Case {
    SoundListRow row;
    const char* text;
  };
  const Case cases[] = {
      {{kMusicRow, 3, 1, 1, {}, false, 0},
       "BGM--->00003ch    00001    　　BGM音源 (01)    停止中    000    "},
      {{kSoundRow, 12, 2, 0, {}, true, 100},
       "Sound->00012ch    00002      マスター音源(00)  再生中    100    "},
      {{kSoundRow, 123456, 0, 2, {}, true, 7},
       "Sound->123456ch    ERROR    　サウンド音源(02)  再生中    007    "},
      {{kSoundRow, 1, -1, 3, {}, false, 50},
       "Sound->00001ch    ERROR    　　音声音源(03)    停止中    050    "},
      {{kSoundRow, 1, 99999, 4, {}, false, 50},
       "Sound->00001ch    99999    　　擬音音源(04)    停止中    050    "},
      {{kSoundRow, 1, 5, 5, {}, false, 50},
       "Sound->00001ch    00005    　背景音声音源(05)  停止中    050    "},
      {{kSoundRow, 1, 5, 7, {}, false, 50},
       "Sound->00001ch    00005    　外部定義音源(07)  停止中    050    "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dpsound::FormatSoundRow(c.row), SoundSjis(c.text)) << c.text;
  // Every group's column is 24 bytes: five-digit lines are all 64 bytes.
  for (int32_t group = -1; group <= 12; ++group) {
    const SoundListRow row{kSoundRow, 1, 1, group, {}, false, 0};
    EXPECT_EQ(dpsound::FormatSoundRow(row).size(), 64u) << group;
  }
}

TEST(SoundList, VolumeViewReadsFromTheMasterToTheRowsGroup) {
  std::vector<SoundListRow> rows(3);
  rows[0].chain = {2, 0};
  rows[1].chain = {2, 0, 0};
  rows[2].chain = {9, 8, 0};
  const char* kJoin = "　×　";
  struct Case {
    int64_t index;
    std::string chain;  // empty: no lines
  };
  const Case cases[] = {
      {0, std::string("マスター音源(0)") + kJoin + "サウンド音源(2)"},
      {1, std::string("マスター音源(0)") + kJoin + "マスター音源(0)" + kJoin + "サウンド音源(2)"},
      {2, std::string("マスター音源(0)") + kJoin + "外部定義音源(8)" + kJoin + "外部定義音源(9)"},
      {3, ""},
      {-1, ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = dpsound::VolumeComputationLines(rows, c.index);
    if (c.chain.empty()) {
      EXPECT_TRUE(lines.empty()) << c.index;
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{SoundSjis("[ボリューム計算]"), " ",
                                                 SoundSjis(c.chain.c_str())}));
    }
  }
  EXPECT_EQ(dpsound::FormatGroupName(1), SoundSjis("BGM音源 (1)"));
  EXPECT_EQ(dpsound::FormatGroupName(3), SoundSjis("音声音源(3)"));
  EXPECT_EQ(dpsound::FormatGroupName(4), SoundSjis("擬音音源(4)"));
  EXPECT_EQ(dpsound::FormatGroupName(5), SoundSjis("背景音声音源(5)"));
}

// Two music channels and four sound channels of several groups and states.
FakeSoundSource MixedSource() {
  FakeSoundSource source;
  using V = dpsound::ISoundSource::Values;
  source.channels = {
      {{kMusicRow, 2, V{20, 1, true, 80}}}, {{kMusicRow, 1, V{10, 1, false, 90}}},
      {{kSoundRow, 4, V{4, 2, true, 30}}},  {{kSoundRow, 1, V{1, 3, false, 70}}},
      {{kSoundRow, 3, V{3, 7, true, 10}}},  {{kSoundRow, 2, V{2, 2, false, 50}}},
  };
  source.parents = {{2, 0}, {3, 0}, {7, 3}};
  return source;
}

std::vector<int32_t> ChannelsOf(const std::vector<SoundListRow>& rows) {
  std::vector<int32_t> out;
  for (const SoundListRow& r : rows) out.push_back(r.kind == kMusicRow ? -r.channel : r.channel);
  return out;
}

TEST(SoundList, CaptionsSortEachKindWithMusicAlwaysFirst) {
  FakeSoundSource source = MixedSource();
  // Music channels are negative here.
  struct Step {
    int32_t caption;
    int32_t code;
    std::vector<int32_t> order;
  };
  const Step steps[] = {
      {-1, 0, {-1, -2, 1, 2, 3, 4}},  // the start: channels ascending
      {0, 5, {-2, -1, 4, 3, 2, 1}},   // the same caption again descends
      {3, 3, {-1, -2, 1, 2, 3, 4}},   // stopped first, channels break ties
      {3, 8, {-2, -1, 4, 3, 2, 1}},   // playing first
      {4, 4, {-2, -1, 3, 4, 2, 1}},   // volume ascending
      {1, 1, {-1, -2, 1, 2, 3, 4}},   // data number
      {2, 2, {-1, -2, 2, 4, 1, 3}},   // group 7 shows as its parent 3
      {2, 7, {-2, -1, 3, 1, 4, 2}},  {2, 2, {-1, -2, 2, 4, 1, 3}},
  };
  dpsound::CSoundList list(33);
  for (const Step& s : steps) {
    list.ClickCaption(s.caption);
    // Twice: an order holds from one refresh to the next.
    for (int i = 0; i < 2; ++i) {
      list.Refresh(source, 0, 100);
      EXPECT_EQ(list.SortCode(), s.code);
      EXPECT_EQ(ChannelsOf(list.MergedRows()), s.order) << s.caption;
    }
    if (s.caption >= 0) {
      EXPECT_EQ(list.Highlighted(), s.caption);
    }
  }
  list.ClickCaption(5);  // no such caption
  EXPECT_EQ(list.SortCode(), 2);
}

TEST(SoundList, FilterDropsRowsFromTheScrollPositionOn) {
  FakeSoundSource source = MixedSource();
  struct Case {
    std::vector<int32_t> hidden;  // flag indexes
    int32_t first, want;
    std::vector<int32_t> merged, lines;
  };
  const Case cases[] = {
      {{}, 0, 100, {-1, -2, 1, 2, 3, 4}, {-1, -2, 1, 2, 3, 4}},
      {{1}, 0, 100, {1, 2, 3, 4}, {1, 2, 3, 4}},
      // Rows above the scroll position stay, hidden or not.
      {{1}, 1, 100, {-1, 1, 2, 3, 4}, {1, 2, 3, 4}},
      {{2}, 0, 4, {-1, -2, 1, 3, 4}, {-1, -2, 1, 3}},  // dropped only until the lines are made
      {{3}, 0, 100, {-1, -2, 2, 4}, {-1, -2, 2, 4}},   // group 7 follows its parent's flag
      {{6}, 0, 100, {-1, -2, 1, 2, 3, 4}, {-1, -2, 1, 2, 3, 4}},
      {{}, 4, 100, {-1, -2, 1, 2, 3, 4}, {3, 4}},
      {{}, 9, 100, {-1, -2, 1, 2, 3, 4}, {}},
      {{}, -3, 2, {-1, -2, 1, 2, 3, 4}, {-1, -2}},
  };
  for (const Case& c : cases) {
    dpsound::CSoundList list(33);
    for (int32_t i : c.hidden) list.Flags()[static_cast<size_t>(i)] = false;
    list.Refresh(source, c.first, c.want);
    EXPECT_EQ(ChannelsOf(list.MergedRows()), c.merged) << c.first;
    std::vector<std::string> expected;
    for (const SoundListRow& r : list.MergedRows()) {
      const int32_t id = r.kind == kMusicRow ? -r.channel : r.channel;
      if (std::find(c.lines.begin(), c.lines.end(), id) != c.lines.end())
        expected.push_back(dpsound::FormatSoundRow(r));
    }
    EXPECT_EQ(list.Lines(), expected) << c.first;
  }
  EXPECT_TRUE(dpsound::PassesGroupFilter(-4, dpsound::GroupFlags{}));
  EXPECT_FALSE(dpsound::PassesGroupFilter(40, dpsound::GroupFlags{}));
}

TEST(SoundList, ReadsTheEngineOnTheFirstRefreshAndThenEvery34th) {
  FakeSoundSource source = MixedSource();
  source.channels.resize(1);
  dpsound::CSoundList list(33);
  EXPECT_EQ(list.Reads(), 0);
  list.Refresh(source, 0, 10);
  EXPECT_EQ(list.ReadRowCount(), 1);
  EXPECT_EQ(list.Reads(), 1);
  source.channels = MixedSource().channels;
  source.channels[0].gone = true;  // listed, but its values cannot be read
  for (int i = 0; i < 33; ++i) list.Refresh(source, 0, 10);
  EXPECT_EQ(list.ReadRowCount(), 1);
  EXPECT_EQ(list.Reads(), 1);
  list.Refresh(source, 0, 10);
  ASSERT_EQ(list.ReadRowCount(), 6);
  EXPECT_EQ(list.Reads(), 2);
  const SoundListRow& gone = list.MergedRows()[1];
  EXPECT_EQ(gone.channel, 2);
  EXPECT_EQ(dpsound::FormatSoundRow(gone),
            SoundSjis("BGM--->00002ch    ERROR    　　BGM音源 (01)    停止中    000    "));

  // An engine that is not ready gives no rows.
  source.ready = false;
  for (int i = 0; i < 34; ++i) list.Refresh(source, 0, 10);
  EXPECT_EQ(list.ReadRowCount(), 0);
  EXPECT_TRUE(list.Lines().empty());
  // A read that found nothing is a read too.
  EXPECT_EQ(list.Reads(), 3);
}

}  // namespace
