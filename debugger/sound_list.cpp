#include "debugger/sound_list.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>
#include <variant>

#include "debugger/message_texts.h"
#include "platform/files/settings_store.h"
#include "sound/sound_engine.h"

namespace dpsound {

namespace {

namespace msg = messages::debugger;

constexpr int32_t kMasterGroup = 0;
constexpr int32_t kMusicGroup = 1;
constexpr int32_t kLastBuiltInGroup = 5;
constexpr int32_t kMinListHeight = 50;  // the split's minimum cell
constexpr int32_t kMaxListSide = 16384;

constexpr const char* kGroupFlagNames[kGroupFlagCount] = {
    "ShowsMaster",  "ShowsBGM",       "ShowsSE", "ShowsVoice",
    "ShowsGimicSE", "ShowsBackVoice", "ShowsEtc"};

const char* RowGroupFormat(int32_t group) {
  static constexpr const char* kFormats[] = {msg::kSoundRowGroup0, msg::kSoundRowGroup1,
                                             msg::kSoundRowGroup2, msg::kSoundRowGroup3,
                                             msg::kSoundRowGroup4, msg::kSoundRowGroup5};
  return group >= 0 && group <= kLastBuiltInGroup ? kFormats[group] : msg::kSoundRowGroupOther;
}

// One of the texts above with its one int, at the end of `out`.
void AppendFormatted(std::string& out, const char* format, int32_t value) {
  char buffer[64];
  // Every format comes from the message catalogue, each with one int conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
#pragma GCC diagnostic pop
  if (n > 0) out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

int32_t SortKey(const SoundListRow& row, int32_t column) {
  switch (column) {
    case 0:
      return row.channel;
    case 1:
      return row.dataNumber;
    case 2:
      return row.group;
    case 3:
      return row.playing ? 1 : 0;
    default:
      return row.volume;
  }
}

std::optional<uint32_t> ReadSoundDword(const char* name) {
  const auto value = platform::ReadSetting(kSoundSettingsKey, name);
  const uint32_t* number = value ? std::get_if<uint32_t>(&*value) : nullptr;
  if (number == nullptr) return std::nullopt;
  return *number;
}

int32_t ReadSoundInt(const char* name, int32_t fallback) {
  const auto value = ReadSoundDword(name);
  return value ? static_cast<int32_t>(*value) : fallback;
}

}  // namespace

// ---- the engine

pirra::CPirraSoundEngine* CEngineSoundSource::StartedEngine() {
  pirra::CPirraSoundEngine* engine = pirra::GetPirraSoundEngine();
  return engine != nullptr && engine->IsStarted() ? engine : nullptr;
}

bool CEngineSoundSource::Ready() {
  return StartedEngine() != nullptr;
}

void CEngineSoundSource::Channels(int32_t kind, std::vector<int32_t>& out) {
  out.clear();
  pirra::CPirraSoundEngine* engine = StartedEngine();
  if (engine == nullptr) return;
  if (kind == kMusicRow) {
    if (pirra::CPLOVMusic* music = engine->MusicManager()) music->GetDataNumbers(out);
  } else if (pirra::CPLOVSound* sounds = engine->SoundManager()) {
    sounds->GetDataNumbers(out);
  }
}

bool CEngineSoundSource::Read(int32_t kind, int32_t channel, Values& out) {
  out = {};
  pirra::CPirraSoundEngine* engine = StartedEngine();
  if (engine == nullptr) return false;
  if (kind == kMusicRow) {
    pirra::CPLOVMusic* music = engine->MusicManager();
    pirra::CPLOVMusic::Entry* entry = music != nullptr ? music->FindEntry(channel, false) : nullptr;
    if (entry == nullptr || entry->buffer == nullptr) return false;
    out.dataNumber = entry->buffer->GetDataNumber();
    out.group = kMusicGroup;
    out.playing = entry->buffer->IsPlay();
    out.volume = entry->buffer->GetVolume();
    return true;
  }
  pirra::CPLOVSound* sounds = engine->SoundManager();
  pirra::CPLOVSound::Entry* entry = sounds != nullptr ? sounds->FindEntry(channel, false) : nullptr;
  if (entry == nullptr || entry->buffer == nullptr) return false;
  out.dataNumber = entry->buffer->GetDataNumber();
  const int32_t group = pirra::GetWAIGroup(engine->WAITable(), out.dataNumber);
  out.group = group == -1 ? sounds->DefaultGroup() : group;
  out.playing = entry->buffer->IsPlay();
  out.volume = entry->buffer->GetVolume();
  return true;
}

int32_t CEngineSoundSource::ParentGroup(int32_t group) {
  // Asked only of a started engine, whose start this cannot trigger.
  pirra::CPirraSoundEngine* engine = StartedEngine();
  return engine != nullptr ? engine->GetParentSoundGroup(group) : -1;
}

// ---- rows

void BuildGroupChain(SoundListRow& row, ISoundSource& source) {
  std::vector<int32_t>& chain = row.chain;
  chain.clear();
  int32_t g = row.group;
  for (;;) {
    const int32_t parent = source.Ready() ? source.ParentGroup(g) : -1;
    if (std::find(chain.begin(), chain.end(), g) != chain.end()) {
      chain.push_back(kMasterGroup);
      return;
    }
    if (g == kMasterGroup) {
      if (parent == -1) chain.push_back(kMasterGroup);
      chain.push_back(kMasterGroup);
      return;
    }
    if (parent == -1) {
      chain.push_back(g);
      chain.push_back(kMasterGroup);
      return;
    }
    chain.push_back(g);
    if (row.group > kLastBuiltInGroup && parent <= kLastBuiltInGroup) row.group = parent;
    g = parent;
  }
}

void BuildSoundRows(ISoundSource& source, std::vector<SoundListRow>& music,
                    std::vector<SoundListRow>& sounds) {
  music.clear();
  sounds.clear();
  std::vector<int32_t> channels;
  for (const int32_t kind : {kMusicRow, kSoundRow}) {
    if (!source.Ready()) continue;
    source.Channels(kind, channels);
    std::vector<SoundListRow>& rows = kind == kMusicRow ? music : sounds;
    rows.reserve(channels.size());
    for (const int32_t channel : channels) {
      SoundListRow row;
      row.kind = kind;
      row.channel = channel;
      ISoundSource::Values values;
      // A channel that went meanwhile reads as zeros.
      if (!source.Ready() || !source.Read(kind, channel, values)) values = {};
      row.dataNumber = values.dataNumber;
      row.playing = values.playing;
      row.volume = values.volume;
      row.group = kind == kMusicRow ? kMusicGroup : values.group;
      BuildGroupChain(row, source);
      rows.push_back(std::move(row));
    }
  }
}

bool PassesGroupFilter(int32_t group, const GroupFlags& flags) {
  if (group < 0) return true;
  return flags[static_cast<size_t>(std::min(group, kLastBuiltInGroup + 1))];
}

void SortSoundRows(std::vector<SoundListRow>& rows, int32_t sortCode) {
  if (sortCode < 0 || sortCode >= 2 * kSoundColumnCount) return;
  const int32_t column = sortCode % kSoundColumnCount;
  // Channels break ties: an order that holds from one refresh to the next.
  std::sort(rows.begin(), rows.end(), [column](const SoundListRow& a, const SoundListRow& b) {
    return std::make_tuple(SortKey(a, column), a.channel) <
           std::make_tuple(SortKey(b, column), b.channel);
  });
  if (sortCode >= kSoundColumnCount) std::reverse(rows.begin(), rows.end());
}

void AppendSoundRow(const SoundListRow& row, std::string& out) {
  AppendFormatted(out, row.kind == kMusicRow ? msg::kSoundRowMusic : msg::kSoundRowSound,
                  row.channel);
  if (row.dataNumber < 1) {
    out += msg::kSoundRowDataError;
  } else {
    AppendFormatted(out, msg::kSoundRowData, row.dataNumber);
  }
  AppendFormatted(out, RowGroupFormat(row.group), row.group);
  out += row.playing ? msg::kSoundRowPlaying : msg::kSoundRowStopped;
  AppendFormatted(out, msg::kSoundRowVolume, row.volume);
  out += ' ';  // the line's end mark, drawn as a blank
}

std::string FormatSoundRow(const SoundListRow& row) {
  std::string out;
  AppendSoundRow(row, out);
  return out;
}

const std::array<std::string_view, kSoundColumnCount>& SoundCaptions() {
  static constexpr std::array<std::string_view, kSoundColumnCount> kCaptions{
      msg::kSoundCaptionChannel, msg::kSoundCaptionData, msg::kSoundCaptionGroup,
      msg::kSoundCaptionState, msg::kSoundCaptionVolume};
  return kCaptions;
}

std::string FormatGroupName(int32_t group) {
  static constexpr const char* kNames[] = {msg::kSoundGroup0, msg::kSoundGroup1, msg::kSoundGroup2,
                                           msg::kSoundGroup3, msg::kSoundGroup4, msg::kSoundGroup5};
  std::string out;
  AppendFormatted(
      out, group >= 0 && group <= kLastBuiltInGroup ? kNames[group] : msg::kSoundGroupOther, group);
  return out;
}

std::string FormatGroupChain(const std::vector<int32_t>& chain) {
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) out += msg::kSoundChainJoin;
    out += FormatGroupName(*it);
  }
  return out;
}

std::vector<std::string> VolumeComputationLines(const std::vector<SoundListRow>& rows,
                                                int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(rows.size())) return {};
  return {msg::kSoundVolumeHeading, " ", FormatGroupChain(rows[static_cast<size_t>(index)].chain)};
}

// ---- the list

void CSoundList::Refresh(ISoundSource& source, int32_t first, int32_t want) {
  if (++reloadCounter_ > reloadPeriod_) {
    reloadCounter_ = 0;
    BuildSoundRows(source, music_, sounds_);
    ++reads_;
  }
  SortSoundRows(music_, sortCode_);
  SortSoundRows(sounds_, sortCode_);
  merged_.clear();
  merged_.reserve(music_.size() + sounds_.size());
  merged_.insert(merged_.end(), music_.begin(), music_.end());
  merged_.insert(merged_.end(), sounds_.begin(), sounds_.end());
  lines_.clear();
  // From `first` on, hidden rows leave the merged rows until the lines are made;
  // rows above it stay, hidden or not, so the scroll position counts them.
  const size_t start = static_cast<size_t>(std::clamp<int64_t>(first, 0, merged_.size()));
  const size_t limit = static_cast<size_t>(
      std::clamp<int64_t>(int64_t{want}, 0, static_cast<int64_t>(merged_.size() - start)));
  size_t kept = start;
  size_t i = start;
  for (; i < merged_.size() && lines_.size() < limit; ++i) {
    if (!PassesGroupFilter(merged_[i].group, flags_)) continue;
    if (kept != i) merged_[kept] = std::move(merged_[i]);
    lines_.push_back(FormatSoundRow(merged_[kept]));
    ++kept;
  }
  if (kept != i) {
    std::move(merged_.begin() + static_cast<std::ptrdiff_t>(i), merged_.end(),
              merged_.begin() + static_cast<std::ptrdiff_t>(kept));
    merged_.resize(merged_.size() - (i - kept));
  }
}

void CSoundList::ClickCaption(int32_t caption) {
  if (caption < 0 || caption >= kSoundColumnCount) return;
  sortCode_ = sortCode_ == caption ? caption + kSoundColumnCount : caption;
  highlighted_ = caption;
}

// ---- settings

GroupFlags LoadSoundListFlags() {
  GroupFlags flags = kAllGroups;
  for (int32_t i = 0; i < kGroupFlagCount; ++i) {
    const auto value = ReadSoundDword(kGroupFlagNames[i]);
    if (value) flags[static_cast<size_t>(i)] = *value == 1;
  }
  return flags;
}

debugger::Placement LoadSoundListPlacement() {
  const debugger::Placement& d = kDefaultSoundListPlacement;
  debugger::Placement p{ReadSoundInt("CSoundListWindowWindowPosX", d.x),
                        ReadSoundInt("CSoundListWindowWindowPosY", d.y),
                        ReadSoundInt("CSoundListWindowwWindowWidth", d.width),
                        ReadSoundInt("CSoundListWindowWindowHeight", d.height)};
  p.width = std::clamp(p.width, 1, kMaxListSide);
  p.height = std::clamp(p.height, kMinListHeight, kMaxListSide);
  return p;
}

bool SaveSoundListSettings(const debugger::Placement& placement, const GroupFlags& flags) {
  const auto dword = [](int32_t v) { return platform::SettingValue(static_cast<uint32_t>(v)); };
  bool ok =
      platform::WriteSetting(kSoundSettingsKey, "CSoundListWindowWindowPosX", dword(placement.x)) &&
      platform::WriteSetting(kSoundSettingsKey, "CSoundListWindowWindowPosY", dword(placement.y)) &&
      platform::WriteSetting(kSoundSettingsKey, "CSoundListWindowwWindowWidth",
                             dword(placement.width)) &&
      platform::WriteSetting(kSoundSettingsKey, "CSoundListWindowWindowHeight",
                             dword(placement.height));
  for (int32_t i = 0; i < kGroupFlagCount && ok; ++i)
    ok = platform::WriteSetting(kSoundSettingsKey, kGroupFlagNames[i],
                                dword(flags[static_cast<size_t>(i)] ? 1 : 0));
  return ok;
}

}  // namespace dpsound
