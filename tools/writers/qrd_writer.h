// Writer of QRD volume sets, for fixtures and fuzz seeds. It codes the layout
// from its description, independently of the reader, and can place the odd
// values a test needs (raw link records, free slots, header sizes).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools {

struct QrdEntry {
  std::string name;  // Shift-JIS; written with its NUL unless `noNul`
  std::vector<uint8_t> data;
  std::array<uint8_t, 8> stamp{};
  int32_t extraHeader = 0;  // bytes between the name and the data
  bool noNul = false;       // the name fills 256 bytes without a NUL
};

// One link record as stored: volume number (1 to 26, 0 none; any byte) and slot.
struct QrdLink {
  uint8_t volume = 0;
  uint16_t slot = 0;
};

// One kind of a set. Volume A's slot 0 holds the link map, so its entries begin
// at slot 1; other volumes begin at slot 0. Slots without an entry read 0.
class QrdKindWriter {
 public:
  // Adds an entry to volume 0 to 25 and answers its slot.
  uint16_t AddEntry(int volume, const QrdEntry& entry);
  // Adds an entry and points the next link at it; answers the link number.
  int32_t AddLinkedEntry(int volume, const QrdEntry& entry);
  // Link records for links 1, 2, ... in order (link k is links()[k - 1]).
  std::vector<QrdLink>& links() { return links_; }
  // Empty slots at the end of a volume's sector table.
  void SetSpareSlots(int volume, int count) { spare_[volume] = count; }

  bool HasVolume(int volume) const;
  // The bytes of one volume file.
  std::vector<uint8_t> BuildVolume(int volume) const;

 private:
  std::map<int, std::vector<QrdEntry>> volumes_;
  std::map<int, int> spare_;
  std::vector<QrdLink> links_;
};

// The link count a map of `records` link records gives the reader: the map fills
// whole sectors.
int32_t QrdLinkCountFor(size_t records);

// Writes base + kind letter + volume letter + ".QRD" for every volume of every
// kind with data into the host folder. `base` is UTF-8 (a host name).
bool WriteQrdSet(const std::string& hostFolder, const std::string& base,
                 const std::array<QrdKindWriter, 5>& kinds);

}  // namespace tools
