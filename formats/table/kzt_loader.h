// KZT tables: rows ("links") of 32-bit values and strings, plus values named by
// strings. The text form (kzt::CApp) and the binary "KZ2" form (kzt::CApp2) answer
// the same interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/interface.h"

// ORDER: the slot order is the interface contract.
class IKZTLoader : public IInterface {
 public:
  // Replaces the table by the file's; false on failure (the log says why).
  virtual bool Load(const char* path) = 0;
  virtual int32_t GetVersion() = 0;
  // The counts as the file stated them.
  virtual int32_t GetNumofLink() = 0;
  virtual int32_t GetNumofDWORD() = 0;
  virtual int32_t GetNumofString() = 0;
  // 0 for a link or an index the table does not hold.
  virtual int32_t GetDWORD(int32_t link, int32_t index) = 0;
  // Owned by the loader until its next Load; null for a link or index it does not hold.
  virtual const char* GetString(int32_t link, int32_t index) = 0;
  // 0 for an absent name.
  virtual int32_t GetData(const char* name) = 0;
  virtual int32_t Reserved10(void* unused) = 0;  // answers 0

 protected:
  ~IKZTLoader() = default;
};

namespace kzt {

inline constexpr common::GUID kTextLoaderGuid =
    common::MakeGuid("{614E22EE-F8C1-4389-B3DA-59CB21E62CEF}");
inline constexpr common::GUID kBinaryLoaderGuid =
    common::MakeGuid("{4C0B1008-FFB0-4F37-8163-101DC2582E8C}");

// Nothing in a file backs a link or a value by itself, so the counts a file may
// state are capped; a larger table is refused rather than allocated.
inline constexpr int64_t kMaxLinks = 1 << 18;
inline constexpr int64_t kMaxCells = 1 << 21;  // values (or strings) over all links

struct CLink {
  std::vector<int32_t> values;
  std::vector<std::string> strings;
};

// What both forms hold, and the getters over it.
class CTable : public common::CRefCounted<IKZTLoader> {
 public:
  int32_t GetVersion() override { return version_; }
  int32_t GetNumofLink() override { return numofLink_; }
  int32_t GetNumofDWORD() override { return numofDWORD_; }
  int32_t GetNumofString() override { return numofString_; }
  int32_t GetDWORD(int32_t link, int32_t index) override;
  const char* GetString(int32_t link, int32_t index) override;
  int32_t GetData(const char* name) override;
  int32_t Reserved10(void*) override { return 0; }

  const std::vector<CLink>& Links() const { return links_; }
  const std::map<std::string, int32_t>& NamedValues() const { return named_; }

  // Asked between the pieces of the file's read and every so many tokens or records
  // of its parse: once it answers true the load gives up as a failed one, with
  // nothing logged.
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }

 protected:
  void Clear();
  bool Stopped() const { return stop_ && stop_(); }

  int32_t version_ = -1;
  int32_t numofLink_ = 0;
  int32_t numofDWORD_ = 0;
  int32_t numofString_ = 0;
  std::vector<CLink> links_;
  std::map<std::string, int32_t> named_;  // std::string orders byte-wise
  std::function<bool()> stop_;
};

// A loader's records or tokens read between two asks of its stop.
inline constexpr uint32_t kRecordsPerAsk = 1u << 16;
inline constexpr char kGivenUp[] = "KZT: given up, the game is ending";

// A new loader (count 1, the caller's) for the text or the binary GUID; else null.
// `stop`: as for CTable::SetStop.
IKZTLoader* CreateKZTLoader(const common::GUID& guid, std::function<bool()> stop = {});

}  // namespace kzt
