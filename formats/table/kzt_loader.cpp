#include "formats/table/kzt_loader.h"

#include <utility>

#include "formats/table/kz2.h"
#include "formats/table/kzt_text.h"

namespace kzt {

int32_t CTable::GetDWORD(int32_t link, int32_t index) {
  if (link < 0 || static_cast<size_t>(link) >= links_.size() || index < 0 || index >= numofDWORD_)
    return 0;
  const auto& values = links_[static_cast<size_t>(link)].values;
  return static_cast<size_t>(index) < values.size() ? values[static_cast<size_t>(index)] : 0;
}

const char* CTable::GetString(int32_t link, int32_t index) {
  if (link < 0 || static_cast<size_t>(link) >= links_.size() || index < 0 ||
      index >= numofString_) {
    return nullptr;
  }
  const auto& strings = links_[static_cast<size_t>(link)].strings;
  return static_cast<size_t>(index) < strings.size() ? strings[static_cast<size_t>(index)].c_str()
                                                     : nullptr;
}

int32_t CTable::GetData(const char* name) {
  if (name == nullptr) return 0;
  const auto found = named_.find(name);
  return found != named_.end() ? found->second : 0;
}

void CTable::Clear() {
  version_ = -1;
  numofLink_ = 0;
  numofDWORD_ = 0;
  numofString_ = 0;
  links_.clear();
  named_.clear();
}

IKZTLoader* CreateKZTLoader(const common::GUID& guid, std::function<bool()> stop) {
  CTable* table = nullptr;
  if (guid == kTextLoaderGuid) table = new CApp();
  if (guid == kBinaryLoaderGuid) table = new CApp2();
  if (table != nullptr) table->SetStop(std::move(stop));
  return table;
}

}  // namespace kzt
