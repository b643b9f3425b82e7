// The sound inspector's rows: one per prepared music channel and per prepared
// sound channel of the sound engine, with the chain of groups whose volumes make
// the row's volume, the five-column line texts (Shift-JIS), the group filter,
// the caption sort and the volume view's lines. It only reads the engine, and
// never starts it: an engine that has not started gives no rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/window_settings.h"

namespace pirra {
class CPirraSoundEngine;
}

namespace dpsound {

enum SoundRowKind : int32_t { kMusicRow = 0, kSoundRow = 1 };

struct SoundListRow {
  int32_t kind = kSoundRow;
  int32_t channel = 0;
  int32_t dataNumber = 0;  // 0 when the engine could not give it
  // The group shown and filtered on: an outside group (above 5) is its first
  // built-in ancestor when it has one.
  int32_t group = 0;
  std::vector<int32_t> chain;  // own group first, the master last
  bool playing = false;
  int32_t volume = 0;
};

// Shown groups in this order: master, BGM, SE, voice, gimmick SE, background
// voice, other (any group above 5).
inline constexpr int32_t kGroupFlagCount = 7;
using GroupFlags = std::array<bool, kGroupFlagCount>;
inline constexpr GroupFlags kAllGroups{true, true, true, true, true, true, true};

// What the list reads: the running engine (EngineSoundSource) or a test's fake.
class ISoundSource {
 public:
  struct Values {
    int32_t dataNumber = 0;
    int32_t group = 0;  // the table's group of a sound; music is always group 1
    bool playing = false;
    int32_t volume = 0;
  };
  virtual ~ISoundSource() = default;
  // Asked before every read; false gives no rows (and the zero values).
  virtual bool Ready() = 0;
  // The prepared channels of a kind, ascending.
  virtual void Channels(int32_t kind, std::vector<int32_t>& out) = 0;
  // False when the channel has gone.
  virtual bool Read(int32_t kind, int32_t channel, Values& out) = 0;
  // -1 for none.
  virtual int32_t ParentGroup(int32_t group) = 0;
};

// The process's engine, found afresh on every call; it is never started here.
class CEngineSoundSource final : public ISoundSource {
 public:
  bool Ready() override;
  void Channels(int32_t kind, std::vector<int32_t>& out) override;
  bool Read(int32_t kind, int32_t channel, Values& out) override;
  int32_t ParentGroup(int32_t group) override;

 private:
  static pirra::CPirraSoundEngine* StartedEngine();
};

// Fills row.chain from row.group and moves an outside group to its first
// built-in ancestor. The walk stops at a group met before, marking it with a 0,
// as the engine's own volume rule does: a chain of a cycle ends.
void BuildGroupChain(SoundListRow& row, ISoundSource& source);
// Every prepared channel of both kinds, channels ascending; none when not ready.
void BuildSoundRows(ISoundSource& source, std::vector<SoundListRow>& music,
                    std::vector<SoundListRow>& sounds);
bool PassesGroupFilter(int32_t group, const GroupFlags& flags);

// Sort codes: 0-4 ascending by column, 5-9 descending by column (code - 5).
// Rows of equal keys keep their channel order (reversed with the rest).
inline constexpr int32_t kSoundColumnCount = 5;
void SortSoundRows(std::vector<SoundListRow>& rows, int32_t sortCode);

// The line of a row as drawn (Shift-JIS), appended to `out`.
void AppendSoundRow(const SoundListRow& row, std::string& out);
std::string FormatSoundRow(const SoundListRow& row);
// The captions of the five columns (Shift-JIS).
const std::array<std::string_view, kSoundColumnCount>& SoundCaptions();

std::string FormatGroupName(int32_t group);
// From the master to the row's own group, joined by "　×　".
std::string FormatGroupChain(const std::vector<int32_t>& chain);
// The volume view's lines for rows[index]; none when the index names no row.
std::vector<std::string> VolumeComputationLines(const std::vector<SoundListRow>& rows,
                                                int64_t index);

// The list's state from one refresh to the next.
class CSoundList {
 public:
  explicit CSoundList(int32_t reloadPeriod) : reloadPeriod_(reloadPeriod) {}

  // One refresh: reads the engine on the first and then every reloadPeriod + 1
  // refreshes, sorts, merges (music above sounds) and makes up to `want` lines
  // from merged row `first`, dropping filtered rows from there on.
  void Refresh(ISoundSource& source, int32_t first, int32_t want);
  // A caption click: the same caption again flips the order.
  void ClickCaption(int32_t caption);

  int32_t SortCode() const { return sortCode_; }
  int32_t Highlighted() const { return highlighted_; }
  GroupFlags& Flags() { return flags_; }
  // Rows of the last read, for the scroll range.
  int32_t ReadRowCount() const { return static_cast<int32_t>(music_.size() + sounds_.size()); }
  // The engine's reads since the list was made: a page that waits for the list to have
  // looked again counts them.
  int64_t Reads() const { return reads_; }
  const std::vector<SoundListRow>& MergedRows() const { return merged_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  int32_t reloadPeriod_;
  int32_t reloadCounter_ = 10000;  // the first refresh reads
  int64_t reads_ = 0;
  int32_t sortCode_ = 0;
  int32_t highlighted_ = 0;
  GroupFlags flags_ = kAllGroups;
  std::vector<SoundListRow> music_, sounds_, merged_;
  std::vector<std::string> lines_;
};

// The settings store's key and values ("CSoundListWindow..." placement with its
// misspelt width, "Shows..." flags); missing or odd values keep the defaults.
inline constexpr char kSoundSettingsKey[] = "HKEY_CURRENT_USER\\Software\\RozevUzor\\DPSound";
inline constexpr debugger::Placement kDefaultSoundListPlacement{0, 0, 400, 242};
GroupFlags LoadSoundListFlags();
// The height is where the split border stands: kept within [minimum, maximum].
debugger::Placement LoadSoundListPlacement();
bool SaveSoundListSettings(const debugger::Placement& placement, const GroupFlags& flags);

}  // namespace dpsound
